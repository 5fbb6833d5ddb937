#include "sites/SiteRules.h"
#include "sites/TextRules.h"
#include "window/Dialogs.h"
#include "window/Messages.h"
#include "window/Unit1.h"

void TForm1::DownloadMetacafe() {
  if (!EnsureVideoFolder()) {
    return;
  }
  const std::string typed = TypedText();
  if (!Contains(typed, "watch/")) {
    dialogs_.Message(Messages::TypeUrlCorrectly);
    return;
  }
  const std::string name = MetacafeName(typed);
  DownloadFromPage(
      "google.0",
      [this, &name](const std::string& page) { return MetacafeLink(page, name, settings_.Addresses); },
      Messages::MetacafeNotFound);
}
