/*
 * Builds and runs the program's main window: it lays out fixed-position controls, picks the video
 * and scratch folders, and starts a TGetPage job for each download. The job talks back only
 * through the shared JobMailbox. Its events reach event() on the window's thread and drive the
 * gauge, its tooltip and the closing dialogs. On closing, the window detaches the mailbox, breaks
 * the job's connection and waits briefly for the job to go.
 */
#include "window/Unit1.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QThread>
#include <QToolButton>
#include <chrono>
#include <limits>

#include "window/Dialogs.h"
#include "platform/HttpClient.h"
#include "window/Shell.h"
#include "sites/SafeFileName.h"
#include "sites/SiteRules.h"
#include "window/ClickLabel.h"
#include "window/Folders.h"
#include "window/Instructions.h"
#include "window/JobMailbox.h"
#include "window/Messages.h"
#include "window/TGauge.h"

namespace {

// How long a closing window waits for a running job to clean up after itself.
constexpr std::chrono::milliseconds kCleanUpLimit{3000};

QString FromUtf8(const std::string& text) {
  // The length is passed explicitly, so embedded zero bytes are kept rather than ending the text.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Bytes that are not UTF-8 (a page in another encoding) become replacement
// characters, so a file name stays readable and means the same everywhere.
std::string ValidUtf8(const std::string& text) { return FromUtf8(text).toUtf8().toStdString(); }

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// Fonts the window was laid out with; where they are missing, the nearest
// sans-serif stands in at the same pixel height.
QFont DesignFont(int pixelHeight) {
  QFont font;
  // The families are tried in order, and the style hint picks a sans-serif when none of them is
  // installed.
  font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "DejaVu Sans", "Liberation Sans"});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelHeight);
  return font;
}

// The site list's items keep the height they were designed with, whatever
// the style would make of them.
class FixedHeightItems : public QStyledItemDelegate {
public:
  FixedHeightItems(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
  }

private:
  int height_;
};

template <typename Control>
Control* Place(Control* control, int left, int top, int width, int height) {
  control->setGeometry(left, top, width, height);
  return control;
}

}  // namespace

TForm1::TForm1(Settings settings, Dialogs& dialogs, Shell& shell, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      settings_(std::move(settings)),
      dialogs_(dialogs),
      shell_(shell),
      mailbox_(std::make_shared<JobMailbox>(this)) {
  setObjectName("Form1");
  setWindowTitle("Vantorel ");
  setFixedSize(587, 328);
  move(177, 143);
  setWindowOpacity(225.0 / 255.0);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);
  setFont(DesignFont(10));
  setWindowIcon(QIcon(":/vantorel.ico"));
  setAcceptDrops(true);
  CreateControls();

  // Decided once, before any download, and ChooseVideoFolder may briefly create and remove a
  // folder beside the program.
  videoFolder_ = ChooseVideoFolder(settings_.ProgramFolder, settings_.UserVideosFolder);
  // Page copies are kept in the current folder; a launcher may start the
  // program in one the user cannot write.
  if (!settings_.UserCacheFolder.empty() && CannotWriteIn(Utf8(QDir::currentPath()))) {
    scratchFolder_ = settings_.UserCacheFolder;
    QDir().mkpath(FromUtf8(scratchFolder_));
  }

  // Pages are read directly, never through a proxy, over plain HTTP; cookies
  // are kept for the window's life.
  idhtp1 = std::make_unique<HttpClient>();
  idhtp1->ReadTimeout = settings_.PageTimeout;
  idhtp1->ConnectTimeout = settings_.PageTimeout;
  idhtp1->HandleRedirects = true;
  idhtp1->RedirectMaximum = 15;
  // Lets the client stop once the window starts closing, because AbandonRunningJob sets closing_
  // before anything else.
  idhtp1->ShouldStop = [this] { return closing_.load(); };

  FormCreate();
}

TForm1::~TForm1() { AbandonRunningJob(); }

TForm1::Settings TForm1::SystemSettings() {
  const auto folder = [](const QString& path) { return Utf8(QDir::toNativeSeparators(path)); };
  Settings settings;
  // The trailing slash keeps ProgramFolder ending in a separator, as ChooseVideoFolder needs; for
  // example "/opt/vantorel" becomes "/opt/vantorel/", with backslashes on Windows.
  settings.ProgramFolder = folder(QCoreApplication::applicationDirPath() + '/');
  settings.UserVideosFolder = folder(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
  settings.UserCacheFolder = folder(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
  return settings;
}

void TForm1::CreateControls() {
  img1 = Place(new QLabel(this), 62, 5, 400, 153);
  img1->setPixmap(QPixmap(":/banner.bmp"));
  img1->adjustSize();

  btn1 = Place(new QToolButton(this), 498, 192, 59, 26);
  btn1->setText("&Go");
  btn1->setFocusPolicy(Qt::NoFocus);

  lbl3 = Place(new QLabel("Visit us:", this), 198, 281, 47, 13);

  lbl4 = Place(new ClickLabel(FromUtf8(settings_.Addresses.MakerSiteText), this), 257, 281, 88, 13);
  QFont linkFont = DesignFont(12);
  linkFont.setUnderline(true);
  lbl4->setFont(linkFont);
  QPalette blue = lbl4->palette();
  blue.setColor(QPalette::WindowText, Qt::blue);
  lbl4->setPalette(blue);
  lbl4->setCursor(Qt::PointingHandCursor);
  lbl4->setToolTip("Video search engine. Enjoy it.");
  lbl4->adjustSize();

  Image1 = Place(new ClickLabel(this), 454, 281, 110, 23);
  Image1->setPixmap(QPixmap(":/donate.bmp"));
  Image1->adjustSize();
  Image1->setCursor(Qt::PointingHandCursor);
  Image1->setToolTip(
      "If you think this software is useful, pls make a donation to support us. Thanks.");

  lbl5 = Place(new QLabel(this), 56, 224, 299, 26);
  SetInstructions(DesignedInstructions(settings_.Addresses));

  edt1 = Place(new QLineEdit(this), 55, 190, 264, 21);
  // No limit of its own: a pasted text arrives whole.
  edt1->setMaxLength(std::numeric_limits<int>::max());
  // A link dropped on the box replaces its text, as anywhere on the window.
  edt1->setAcceptDrops(false);
  // Key presses in the box pass through eventFilter first, which turns Return and Enter into Go
  // clicks.
  edt1->installEventFilter(this);

  pnl1 = Place(new QFrame(this), 55, 164, 420, 20);
  pnl1->setFrameShape(QFrame::NoFrame);

  g1 = Place(new TGauge(pnl1), 74, 0, 287, 20);
  // Half full only as laid out; the panel is hidden until StartJob shows it.
  g1->SetProgress(50);

  lbl2 = Place(new QLabel("Downloading... ", pnl1), 0, 0, 74, 20);
  QPalette highlightText = lbl2->palette();
  highlightText.setColor(QPalette::Window, highlightText.color(QPalette::HighlightedText));
  lbl2->setPalette(highlightText);
  lbl2->setAutoFillBackground(true);

  btn2 = Place(new QPushButton("Stop", pnl1), 369, 0, 51, 20);

  cbb1 = Place(new QComboBox(this), 339, 191, 140, 21);
  cbb1->setItemDelegate(new FixedHeightItems(13, cbb1));
  // Added in enum order, so an item's index is its SiteChoice value, which cbb1Select and
  // FormCreate rely on.
  for (const SiteChoice choice :
       {SearchChoice, YouTubeChoice, MetacafeChoice, BreakChoice, FunnyorDieChoice}) {
    cbb1->addItem(FromUtf8(SiteChoiceText(choice, settings_.Addresses)));
  }

  setTabOrder(edt1, btn2);
  setTabOrder(btn2, cbb1);
  edt1->setFocus();

  // activated comes only from a user's pick, never from setCurrentIndex.
  connect(cbb1, &QComboBox::activated, this, &TForm1::cbb1Select);
  connect(btn1, &QToolButton::clicked, this, &TForm1::btn1Click);
  connect(btn2, &QPushButton::clicked, this, &TForm1::btn2Click);
  connect(lbl4, &ClickLabel::clicked, this, &TForm1::lbl4Click);
  connect(Image1, &ClickLabel::clicked, this, &TForm1::Image1Click);
}

void TForm1::FormCreate() {
  pnl1->hide();
  // The window therefore starts with the designed CR LF instructions, not InstructionText's.
  cbb1->setCurrentIndex(YouTubeChoice);
}

std::string TForm1::ScratchPath(const std::string& ScratchName) const {
  // With no scratch folder the bare name is returned, so the file lands in the current folder.
  return scratchFolder_.empty() ? ScratchName : scratchFolder_ + kPathSeparator + ScratchName;
}

void TForm1::SetInstructions(const std::string& text) {
  // The raw text is kept with its CR or CR LF separators, and only the shown copy is changed.
  instructions_ = text;
  QString shown = FromUtf8(text);
  // CR LF must be replaced before a lone CR, or "A\r\nB" would show an empty line between A and B.
  shown.replace("\r\n", "\n");
  shown.replace('\r', '\n');
  lbl5->setText(shown);
  lbl5->adjustSize();
}

void TForm1::StartJob(const std::string& Address, const std::string& Name) {
  // The job gets the shared mailbox, and the window keeps only a weak reference in GetPage, so
  // lock and expired later tell whether the job still exists.
  const std::shared_ptr<TGetPage> job = TGetPage::Create(mailbox_);
  GetPage = job;
  job->Url = Address;
  // The name passes through SafeFileName and then ValidUtf8 before ".flv" is added, and
  // SavedFileName is kept for the success message.
  SavedFileName = VideoFolder() + kPathSeparator + ValidUtf8(SafeFileName(Name)) + ".flv";
  job->FileName = SavedFileName;
  // A fresh meter restarts at time 0, so the speed of an earlier download does not carry over.
  meter_ = TransferMeter();
  g1->setToolTip({});
  job->Resume();
  pnl1->show();
}

void TForm1::TakeLink(const QString& link) {
  if (isMinimized()) {
    showNormal();
  }
  raise();
  activateWindow();
  edt1->setText(link);
  btn1->click();
}

namespace {

// The link a drag carries: its first address, else its plain text.
std::optional<QString> DraggedLink(const QMimeData& data) {
  if (data.hasUrls() && !data.urls().isEmpty()) {
    return data.urls().front().toString(QUrl::FullyEncoded);
  }
  if (data.hasText()) {
    return data.text();
  }
  return std::nullopt;
}

}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (DraggedLink(*event->mimeData())) {
    event->acceptProposedAction();
  }
}

void TForm1::dropEvent(QDropEvent* event) {
  const std::optional<QString> link = DraggedLink(*event->mimeData());
  if (!link) {
    return;
  }
  event->acceptProposedAction();
  edt1->setText(*link);
  // Dropping onto Go also starts the download, while a drop elsewhere only fills the box; both
  // positions are in this window's coordinates.
  if (btn1->geometry().contains(event->position().toPoint())) {
    btn1->click();
  }
}

void TForm1::cbb1Select(int index) {
  edt1->clear();
  // The site list's index maps straight to SiteChoice, and the new instructions use lone CR
  // separators.
  SetInstructions(InstructionText(static_cast<SiteChoice>(index), settings_.Addresses));
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edt1 && event->type() == QEvent::KeyPress) {
    edt1KeyDown(static_cast<QKeyEvent*>(event));
  }
  // The base call returns false, so the key press still reaches the line edit.
  return QWidget::eventFilter(watched, event);
}

void TForm1::edt1KeyDown(QKeyEvent* key) {
  // Modifiers are not looked at, and auto-repeat counts. Every Go request
  // goes through the button, which ignores it while disabled.
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    btn1->click();
  }
}

void TForm1::btn2Click() {
  // Set before the connection is broken, so the failure notice that follows shows no error box.
  StopRequested = true;
  if (const std::shared_ptr<TGetPage> job = GetPage.lock()) {
    job->BreakConnection();
  }
}

void TForm1::lbl4Click() { shell_.OpenAddress(QByteArray::fromStdString(settings_.Addresses.MakerSite + "/")); }

void TForm1::Image1Click() {
  const BuiltInAddresses& addresses = settings_.Addresses;
  // The query is already percent-encoded, so OpenAddress receives it as encoded bytes;
  // DonationPayee is inserted as it stands.
  const std::string address = addresses.DonationPage + "/cgi-bin/webscr?cmd=_xclick&business=" +
                              addresses.DonationPayee +
                              "&item_name=Make%20A%20Donation"
                              "&item_number=Thank%20you%20for%20support"
                              "&no_shipping=0&no_note=1&tax=0&currency_code=USD&lc=US"
                              "&bn=PP%2dDonationsBF&charset=UTF%2d8";
  shell_.OpenAddress(QByteArray::fromStdString(address));
}

bool TForm1::event(QEvent* event) {
  const bool fromJob = event->type() == ProgressEvent::EventType ||
                       event->type() == TransferEvent::EventType ||
                       event->type() == static_cast<QEvent::Type>(WM_DOWNLOAD_OK) ||
                       event->type() == static_cast<QEvent::Type>(WM_DOWNLOAD_FAIL);
  // Job events still queued when closing began are swallowed here, before any handler runs.
  if (fromJob && closing_) {
    // Posted before the window closed; a closed window reports nothing.
    return true;
  }
  if (event->type() == ProgressEvent::EventType) {
    g1->SetProgress(static_cast<ProgressEvent*>(event)->Percent);
    return true;
  }
  if (event->type() == TransferEvent::EventType) {
    ShowTransfer(*static_cast<TransferEvent*>(event));
    return true;
  }
  if (event->type() == static_cast<QEvent::Type>(WM_DOWNLOAD_OK)) {
    DownloadSucceeded();
    return true;
  }
  if (event->type() == static_cast<QEvent::Type>(WM_DOWNLOAD_FAIL)) {
    DownloadFailed();
    return true;
  }
  return QWidget::event(event);
}

void TForm1::ShowTransfer(const TransferEvent& transfer) {
  // The sample is added before the speed is read, so the tooltip includes this report.
  meter_.Add(transfer.Elapsed, transfer.Received);
  g1->setToolTip(FromUtf8(TransferText(transfer.Received, transfer.Total, meter_.BytesPerSecond())));
}

void TForm1::DownloadSucceeded() {
  const QString text = Messages::SuccessStart + FromUtf8(SavedFileName) + Messages::SuccessEnd;
  // The folder opens only on a yes, and the busy state is left either way.
  if (dialogs_.AskYesNo(Messages::SuccessCaption, text)) {
    shell_.OpenFolder(FromUtf8(VideoFolder() + kPathSeparator));
  }
  LeaveBusy();
}

void TForm1::DownloadFailed() {
  // No box after Stop, because btn2Click and AbandonRunningJob set StopRequested before breaking
  // the connection.
  if (!StopRequested) {
    dialogs_.Message(Messages::DownloadError);
  }
  LeaveBusy();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Stops the job before Qt closes the window, and the destructor runs the same steps again.
  AbandonRunningJob();
  QWidget::closeEvent(event);
}

// A page read or a download still running when the window closes is stopped;
// the download removes its partial file and reports nothing, since the window
// is going.
void TForm1::AbandonRunningJob() {
  closing_ = true;
  idhtp1->Disconnect();
  // Detached before the job is broken, so the failure the job then reports is never posted.
  mailbox_->Detach();
  if (const std::shared_ptr<TGetPage> job = GetPage.lock()) {
    StopRequested = true;
    job->BreakConnection();
  }
  const auto limit = std::chrono::steady_clock::now() + kCleanUpLimit;
  // Polls every 5 ms until the job is gone, for at most 3 s; the loop sleeps on the window's
  // thread, so no events are handled meanwhile.
  while (!GetPage.expired() && std::chrono::steady_clock::now() < limit) {
    QThread::msleep(5);
  }
}
