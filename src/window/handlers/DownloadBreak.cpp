#include "sites/SiteRules.h"
#include "sites/TextRules.h"
#include "window/Dialogs.h"
#include "window/Messages.h"
#include "window/Unit1.h"

void TForm1::DownloadBreak() {
  if (!EnsureVideoFolder()) {
    return;
  }
  if (!Contains(TypedText(), "http")) {
    dialogs_.Message(Messages::BreakTypeUrlCorrectly);
    return;
  }
  DownloadFromPage("break.0", BreakLink, Messages::BreakNotFound);
}
