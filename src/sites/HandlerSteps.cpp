// The steps that every site handler of the window is made of.

#include <QEventLoop>
#include <QFrame>
#include <QLineEdit>
#include <QToolButton>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/HttpClient.h"
#include "sites/TextRules.h"
#include "window/TGauge.h"
#include "window/Unit1.h"

namespace {

const char* const kDownloadError = "Download error, please check your internet connection and retry";

std::string FullPath(const std::string& name) {
  std::error_code ignored;
  const std::filesystem::path full = std::filesystem::absolute(name, ignored);
  return full.empty() ? name : full.string();
}

}  // namespace

std::string TForm1::TypedText() const { return edt1->text().toLocal8Bit().toStdString(); }

void TForm1::EnsureVideoFolder() {
  // A folder that cannot be made shows later, as a download that fails.
  std::error_code ignored;
  std::filesystem::create_directory(VideoFolder(), ignored);
}

void TForm1::EnterBusy() {
  StopRequested = false;
  g1->SetProgress(0);
  btn1->setEnabled(false);
}

bool TForm1::CapturePage(const std::string& ScratchName) {
  std::unique_ptr<ExclusiveFile> scratch;
  try {
    scratch = ExclusiveFile::Create(ScratchName);
  } catch (const FileError& error) {
    ReportFileFailure("Cannot create file ", ScratchName, error);
    return false;
  }
  const bool fetched = FetchWithoutFreezing(TypedText(), *scratch);
  if (!fetched && !closing_) {
    dialogs_.Message(kDownloadError);
    btn1->setEnabled(true);
  }
  try {
    scratch->Close();
  } catch (const FileError& error) {
    if (fetched) {
      ReportFileFailure("Cannot create file ", ScratchName, error);
      return false;
    }
  }
  return fetched && !closing_;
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
  std::ifstream file(ScratchName, std::ios::binary);
  if (!file) {
    const std::error_code error(errno, std::generic_category());
    ReportFileFailure("Cannot open file ", ScratchName, FileError(ScratchName, error.message()));
    return std::nullopt;
  }
  const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  return PageText(content);
}

void TForm1::ReportNotFound(const std::string& Message) {
  dialogs_.Message(QString::fromLocal8Bit(Message.c_str()));
  btn1->setEnabled(true);
  pnl1->hide();
}

void TForm1::ReportFileFailure(const char* what, const std::string& path, const FileError& error) {
  const std::string text = what + ("\"" + FullPath(path) + "\". ") + error.Description() + ".";
  dialogs_.Error(QString::fromLocal8Bit(text.c_str()));
  btn1->setEnabled(true);
}
