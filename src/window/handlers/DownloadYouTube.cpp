#include "sites/SiteRules.h"
#include "sites/TextRules.h"
#include "window/Dialogs.h"
#include "window/Messages.h"
#include "window/Unit1.h"

void TForm1::DownloadYouTube() {
  if (!EnsureVideoFolder()) {
    return;
  }
  if (!Contains(TypedText(), "http")) {
    dialogs_.Message(Messages::TypeUrlCorrectly);
    return;
  }
  DownloadFromPage(
      "youtube.0", [this](const std::string& page) { return YouTubeLink(page, settings_.Addresses); },
      Messages::YouTubeNotFound);
}
