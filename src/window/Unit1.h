#pragma once

#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "job/TGetPage.h"
#include "sites/BuiltInAddresses.h"
#include "sites/SiteRules.h"
#include "window/TransferText.h"

class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class ByteSink;
class ClickLabel;
class HttpClient;
class Dialogs;
class JobMailbox;
class Shell;
class TGauge;
class TransferEvent;

// The program's one window: the address box, the site choice, Go, the
// progress panel with Stop, and the two links.
class TForm1 : public QWidget {
  Q_OBJECT

public:
  // Paths are UTF-8.
  struct Settings {
    BuiltInAddresses Addresses;
    // The executable's folder, ending with a path separator. The videos go
    // into "My Videos" inside it when the user can create that folder there.
    std::string ProgramFolder;
    // The page client's limits for connecting and for each wait for data.
    std::chrono::milliseconds PageTimeout{10000};
    // The user's own videos folder, which takes "My Videos" when the
    // program's folder cannot (an installed program); empty when there is none.
    std::string UserVideosFolder;
    // Where the page copies go when the current folder cannot be written.
    std::string UserCacheFolder;
  };

  // The settings of the running program: its own folder and the user's
  // folders as the system names them.
  static Settings SystemSettings();

  // Dialogs and shell must outlive the window.
  TForm1(Settings settings, Dialogs& dialogs, Shell& shell, QWidget* parent = nullptr);
  ~TForm1() override;

  // The controls, owned by the window through Qt's parent ownership.
  QLabel* img1;
  QLineEdit* edt1;
  QToolButton* btn1;
  TGauge* g1;
  QFrame* pnl1;
  QLabel* lbl2;
  QLabel* lbl3;
  ClickLabel* lbl4;
  ClickLabel* Image1;
  QComboBox* cbb1;
  QLabel* lbl5;
  QPushButton* btn2;

  // Reads the video pages, on a helper thread while the window goes on.
  std::unique_ptr<HttpClient> idhtp1;

  // The job started last; it may have ended and freed itself.
  std::weak_ptr<TGetPage> GetPage;
  // The full path of the file that the job started last saves.
  std::string SavedFileName;

  void FormCreate();

  // A link handed in from outside (the command line, a second start): the
  // window comes to the front with the link in the address box, and Go runs
  // when the window is Idle. Nothing interrupts a page read or a download.
  void TakeLink(const QString& link);

  // The Go command: a search, or the handler of the site the text names.
  void btn1Click();
  void DownloadYouTube();
  void DownloadMetacafe();
  void DownloadBreak();
  void DownloadFunnyorDie();

  // Steps the site handlers are made of.
  // False when the video folder cannot be made; the user has been told why.
  bool EnsureVideoFolder();
  void EnterBusy();
  void LeaveBusy();
  // False when the handler must stop; the user has been told why.
  bool CapturePage(const std::string& ScratchName);
  // Nothing when the file cannot be read back; the user has been told why.
  std::optional<std::string> LoadPageText(const std::string& ScratchName);
  void ReportNotFound(const std::string& Message);

  // Starts a download of Address into the video folder under Name.
  void StartJob(const std::string& Address, const std::string& Name);

  // The video folder chosen at start-up, without a final separator.
  const std::string& VideoFolder() const { return videoFolder_; }
  // Where a page copy of that name is kept.
  std::string ScratchPath(const std::string& ScratchName) const;

  // Sets the instructions below the address box, CR and CR LF as line breaks.
  void SetInstructions(const std::string& text);
  // The instructions as set, with their original line breaks.
  const std::string& Instructions() const { return instructions_; }

protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // A link dragged onto the window goes into the address box; dropped on Go,
  // it also runs Go.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  // From page text to the video's link; nothing when the page holds none.
  using PageRule = std::function<std::optional<VideoLink>(const std::string& pageText)>;

  void CreateControls();
  std::string TypedText() const;
  void Search();
  // The outline of a handler that reads a page, from Busy to the job.
  void DownloadFromPage(const std::string& ScratchName, const PageRule& rule, const char* NotFound);
  bool FetchWithoutFreezing(const std::string& address, ByteSink& sink);
  void ReportFileFailure(const char* what, const std::string& path, const std::string& reason);
  void cbb1Select(int index);
  void edt1KeyDown(QKeyEvent* key);
  void btn2Click();
  void lbl4Click();
  void Image1Click();
  void ShowTransfer(const TransferEvent& transfer);
  void DownloadSucceeded();
  void DownloadFailed();
  void AbandonRunningJob();

  Settings settings_;
  Dialogs& dialogs_;
  Shell& shell_;
  std::shared_ptr<JobMailbox> mailbox_;
  TransferMeter meter_;  // of the job started last
  std::string videoFolder_;
  std::string scratchFolder_;  // empty: the current folder
  std::string instructions_;
  std::atomic<bool> closing_{false};  // read by the page reader's thread
};
