// The steps that every site handler of the window is made of.

#include <QEventLoop>
#include <QFrame>
#include <QLineEdit>
#include <QToolButton>
#include <thread>

#include "platform/Files.h"
#include "platform/HttpClient.h"
#include "sites/TextRules.h"
#include "window/Dialogs.h"
#include "window/Folders.h"
#include "window/Messages.h"
#include "window/TGauge.h"
#include "window/Unit1.h"

std::string TForm1::TypedText() const { return edt1->text().toUtf8().toStdString(); }

bool TForm1::EnsureVideoFolder() {
  if (const std::optional<std::string> reason = MakeFolderForFiles(videoFolder_)) {
    ReportFileFailure(Messages::CannotCreateFolder, videoFolder_, *reason);
    return false;
  }
  return true;
}

void TForm1::EnterBusy() {
  StopRequested = false;
  g1->SetProgress(0);
  btn1->setEnabled(false);
}

void TForm1::LeaveBusy() {
  pnl1->hide();
  btn1->setEnabled(true);
}

void TForm1::DownloadFromPage(const std::string& ScratchName, const PageRule& rule,
                              const char* NotFound) {
  EnterBusy();
  if (!CapturePage(ScratchName)) {
    return;
  }
  const std::optional<std::string> page = LoadPageText(ScratchName);
  if (!page) {
    return;
  }
  const std::optional<VideoLink> link = rule(*page);
  if (!link) {
    ReportNotFound(NotFound);
    return;
  }
  StartJob(link->Address, link->Name);
}

bool TForm1::CapturePage(const std::string& ScratchName) {
  const std::string path = ScratchPath(ScratchName);
  std::unique_ptr<ExclusiveFile> scratch;
  try {
    scratch = ExclusiveFile::Create(path);
  } catch (const FileError& error) {
    ReportFileFailure(Messages::CannotCreateFile, path, error.Description());
    return false;
  }

  const bool fetched = FetchWithoutFreezing(TypedText(), *scratch);
  std::optional<std::string> closeFailure;
  try {
    scratch->Close();
  } catch (const FileError& error) {
    closeFailure = error.Description();
  }

  if (closing_) {
    return false;
  }
  if (!fetched) {
    dialogs_.Message(Messages::DownloadError);
    LeaveBusy();
    return false;
  }
  if (closeFailure) {
    ReportFileFailure(Messages::CannotCreateFile, path, *closeFailure);
    return false;
  }
  return true;
}

// The page is read on a helper thread while this thread goes on handling the
// window's events in a nested loop: the window repaints, moves and answers
// the mouse and the keyboard, and Go stays disabled meanwhile.
bool TForm1::FetchWithoutFreezing(const std::string& address, ByteSink& sink) {
  bool fetched = false;
  QEventLoop waiting;
  std::thread reader([&] {
    try {
      idhtp1->Get(address, sink);
      fetched = true;
    } catch (const HttpRedirectLimit&) {
      // Too many redirects leave an empty page, which the handler then
      // reports as not found.
      fetched = true;
    } catch (const std::exception&) {
      fetched = false;
    }
    QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
  });
  waiting.exec();
  // The loop also ends when the program quits; the close has disconnected
  // the client by then, so the reader is about to finish.
  reader.join();
  return fetched;
}

std::optional<std::string> TForm1::LoadPageText(const std::string& ScratchName) {
  const std::string path = ScratchPath(ScratchName);
  try {
    return PageText(ReadWholeFile(path));
  } catch (const FileError& error) {
    ReportFileFailure(Messages::CannotOpenFile, path, error.Description());
    return std::nullopt;
  }
}

void TForm1::ReportNotFound(const std::string& Message) {
  dialogs_.Message(QString::fromUtf8(Message));
  LeaveBusy();
}

void TForm1::ReportFileFailure(const char* what, const std::string& path, const std::string& reason) {
  const std::string text = what + ("\"" + FullPath(path) + "\". ") + reason + ".";
  dialogs_.Error(QString::fromUtf8(text));
  LeaveBusy();
}
