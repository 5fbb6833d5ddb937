/*
 * Saves the typed page to a scratch file, reads it back as text, and starts a job for the video
 * link found there.
 */
#include "platform/Dialogs.h"
#include "sites/SiteRules.h"
#include "sites/TextRules.h"
#include "window/Unit1.h"

void TForm1::DownloadBreak() {
  EnsureVideoFolder();
  if (!Contains(TypedText(), "http")) {
    dialogs_.Message("Please Type URL correctly");
    return;
  }
  EnterBusy();
  // A false result was already reported, or the window is closing.
  if (!CapturePage("break.0")) {
    return;
  }
  const std::optional<std::string> page = LoadPageText("break.0");
  if (!page) {
    return;
  }
  const std::optional<VideoLink> link = BreakLink(*page);
  if (!link) {
    ReportNotFound("The Break URL is not correct, Please Retype URL");
    return;
  }
  StartJob(link->Address, link->Name);
}
