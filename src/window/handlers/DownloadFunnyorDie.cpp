#include "sites/SiteRules.h"
#include "window/Dialogs.h"
#include "window/Messages.h"
#include "window/Unit1.h"

// Needs no page: the video key is in the typed address.
void TForm1::DownloadFunnyorDie() {
  if (!EnsureVideoFolder()) {
    return;
  }
  const std::optional<std::string> key = FunnyorDieKey(TypedText(), settings_.Addresses);
  if (!key) {
    dialogs_.Message(Messages::TypeUrlCorrectly);
    return;
  }
  EnterBusy();
  const VideoLink link = FunnyorDieLink(*key, settings_.Addresses);
  StartJob(link.Address, link.Name);
}
