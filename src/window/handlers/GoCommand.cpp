// The Go command: which site the typed text names, and the search.

#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

#include "window/Dialogs.h"
#include "window/Shell.h"
#include "sites/SiteRules.h"
#include "window/Unit1.h"

void TForm1::btn1Click() {
  if (!btn1->isEnabled()) {
    return;
  }
  // The site list shows what was found; setting it from here is no pick of
  // the user's, so the instructions stay as they are.
  const std::string typed = TypedText();
  cbb1->setCurrentIndex(SearchChoice);
  for (const SiteChoice site : {YouTubeChoice, MetacafeChoice, BreakChoice, FunnyorDieChoice}) {
    if (NamesSite(typed, site, settings_.Addresses)) {
      cbb1->setCurrentIndex(site);
    }
  }
  try {
    switch (cbb1->currentIndex()) {
      case YouTubeChoice:
        DownloadYouTube();
        break;
      case MetacafeChoice:
        DownloadMetacafe();
        break;
      case BreakChoice:
        DownloadBreak();
        break;
      case FunnyorDieChoice:
        DownloadFunnyorDie();
        break;
      default:
        Search();
        break;
    }
  } catch (const std::exception& error) {
    // A failure no step has reported, such as a job thread that cannot start.
    dialogs_.Error(QString::fromUtf8(error.what()));
    LeaveBusy();
  }
}

void TForm1::Search() {
  shell_.OpenAddress(QByteArray::fromStdString(SearchAddress(TypedText(), settings_.Addresses)));
}
