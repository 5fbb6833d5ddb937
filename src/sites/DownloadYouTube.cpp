/*
 * Saves the typed page to a scratch file, reads it back as text, and starts a job built from its
 * player arguments.
 */
#include "platform/Dialogs.h"
#include "sites/SiteRules.h"
#include "sites/TextRules.h"
#include "window/Unit1.h"

void TForm1::DownloadYouTube() {
  EnsureVideoFolder();
  if (!Contains(TypedText(), "http")) {
    dialogs_.Message("Please type URL correctly");
    return;
  }
  EnterBusy();
  if (!CapturePage("youtube.0")) {
    return;
  }
  const std::optional<std::string> page = LoadPageText("youtube.0");
  if (!page) {
    return;
  }
  // Values missing from the section come back empty; the link is still built.
  const std::optional<VideoLink> link = YouTubeLink(*page, settings_.Addresses);
  if (!link) {
    ReportNotFound("The YouTube URL is not correct, Please Retype URL");
    return;
  }
  StartJob(link->Address, link->Name);
}
