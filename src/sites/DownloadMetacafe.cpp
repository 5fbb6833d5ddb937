/*
 * Cuts a file name from the typed watch address, saves and reads back the page, and starts a job
 * for the item path found there.
 */
#include "platform/Dialogs.h"
#include "sites/SiteRules.h"
#include "sites/TextRules.h"
#include "window/Unit1.h"

void TForm1::DownloadMetacafe() {
  EnsureVideoFolder();
  const std::string typed = TypedText();
  if (!Contains(typed, "watch/")) {
    dialogs_.Message("Please type URL correctly");
    return;
  }
  // Taken before the fetch; the page supplies only the item path.
  const std::string name = MetacafeName(typed);
  EnterBusy();
  if (!CapturePage("google.0")) {
    return;
  }
  const std::optional<std::string> page = LoadPageText("google.0");
  if (!page) {
    return;
  }
  const std::optional<VideoLink> link = MetacafeLink(*page, name, settings_.Addresses);
  if (!link) {
    ReportNotFound("The Metacafe Video URL is not correct, Please Retype URL");
    return;
  }
  StartJob(link->Address, link->Name);
}
