// The window itself: its looks, its keys, the site list and its
// instructions, the links, and the download job as the window shows it.

#include "window/Unit1.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "job/Notices.h"
#include "sites/SiteRules.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"
#include "window/ClickLabel.h"
#include "window/Instructions.h"
#include "window/JobMailbox.h"
#include "window/TGauge.h"
#include "window/WindowFixture.h"

using namespace std::chrono_literals;

namespace {

// Turns instruction text into what the label shows. Each CR LF pair becomes one newline first,
// then any lone CR does. The order matters: replacing CR first would turn "a\r\nb" into "a\n\nb".
// Done this way, both "a\r\nb" and "a\rb" become "a\nb".
QString Shown(const std::string& text) {
  QString shown = QString::fromStdString(text);
  shown.replace("\r\n", "\n").replace('\r', '\n');
  return shown;
}

// Tall enough for the two lines of the instructions, and no more.
bool FitsTwoLines(const QLabel& label) {
  // Passes when the height is at least two font lines and under three. With a 15-pixel line,
  // heights from 30 to 44 pass.
  const int line = QFontMetrics(label.font()).height();
  return label.height() >= 2 * line && label.height() < 3 * line;
}

// Notes the gauge's value at every event the window receives, so each step
// the job reports is seen as it reaches the window.
class GaugeWatcher : public QObject {
public:
  // Watches the window object itself, so the watcher must be destroyed before the window and its
  // gauge.
  explicit GaugeWatcher(TForm1& window) : gauge_(*window.g1) { window.installEventFilter(this); }

  // Records a value only when it differs from the last one kept, so runs of equal readings
  // collapse. For example, 0, 0, 50, 50, 100 is kept as {0, 50, 100}.
  void Note() {
    const int value = gauge_.Progress();
    if (Seen.empty() || Seen.back() != value) {
      Seen.push_back(value);
    }
  }
  // Reads the gauge before the event is handled, so a step set by one event is recorded at the
  // next event. Returning false lets every event reach the window.
  bool eventFilter(QObject*, QEvent*) override {
    Note();
    return false;
  }

  // Distinct consecutive gauge readings, in the order they were seen.
  std::vector<int> Seen;

private:
  TGauge& gauge_;
};

// Counts the job's reports and end notices that reach the window.
class JobEventCounter : public QObject {
public:
  // Counting starts only once the filter is installed, so earlier reports are never included.
  explicit JobEventCounter(QObject& window) { window.installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    const int type = event->type();
    // Only the job's progress reports and its two end notices are counted; every other event type
    // is ignored.
    if (type == ProgressEvent::EventType || type == WM_DOWNLOAD_OK || type == WM_DOWNLOAD_FAIL) {
      ++Count;
    }
    return false;
  }
  int Count = 0;
};

class WindowTest : public WindowFixture {
protected:
  // What a site handler does before it starts a download.
  void StartDownload(const std::string& address) {
    // The folder must exist before the window goes busy and the job starts. The job is named
    // "clip", which is why the target is clip.flv. A failed ASSERT here ends only this helper, not
    // the calling test.
    ASSERT_TRUE(window->EnsureVideoFolder());
    window->EnterBusy();
    window->StartJob(address, "clip");
  }

  // The instructions of each site choice, written out with the window's
  // addresses; each site's example is on its own address.
  const std::map<SiteChoice, std::string> instructions{
      {SearchChoice,
       "Type any keywords into the text field above and click Go.\r"
       "For example: 50 cents music, make money, funny video, etc"},
      {YouTubeChoice,
       "Paste YouTube URL into the text field above and click Go.\r"
       "For example: " + addresses.YouTubeSite + "/watch?v=7tL4ENF1XAI"},
      {MetacafeChoice,
       "Paste Metacafe video URL into the text field above and click Go.\r"
       "For example: " + addresses.MetacafeSite + "/watch/1822215/paper_illusion/"},
      {BreakChoice,
       "Paste Break.test video URL into the text field above and click Go.\r"
       "For example: " + addresses.BreakSite + "/index/awareness-test.html"},
      {FunnyorDieChoice,
       "Paste funnyordie.test video URL into the text field above and click Go.\r"
       "For example: " + addresses.FunnyorDieSite + "/videos/3f716ffebe"},
  };
  // Where a finished download named "clip" lands. Tests compare the saved file name and the file's
  // contents against this path.
  std::string target = Join(videos, "clip.flv");
};

// A reply that announces 1000000 bytes, sends half of them and then waits.
Reply HalfThenStall() {
  // The header promises 1000000 bytes but only 500000 follow, so the gauge settles at 50 and the
  // connection stays open. Tests can then act in the middle of a transfer.
  return Reply()
      .Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n")
      .SendPattern(500000)
      .Stall();
}

TEST_F(WindowTest, WindowHasItsDesignedFrame) {
  EXPECT_EQ(window->windowTitle(), "Vantorel ");
  EXPECT_EQ(window->size(), QSize(587, 328));
  EXPECT_EQ(window->minimumSize(), QSize(587, 328));
  EXPECT_EQ(window->maximumSize(), QSize(587, 328));
  EXPECT_EQ(window->pos(), QPoint(177, 143));
  // Opacity is a fraction. Scaled to 0–255 and rounded it must give 225, about 0.88.
  EXPECT_EQ(qRound(window->windowOpacity() * 255), 225);

  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(window->isWindow());
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

  // These points are meant to lie outside every control, so a white pixel shows that the window's
  // own background is white.
  const QImage image = window->grab().toImage();
  for (const QPoint free : {QPoint(3, 3), QPoint(580, 100), QPoint(20, 300), QPoint(300, 320)}) {
    EXPECT_EQ(image.pixelColor(free), QColor(Qt::white)) << free.x() << "," << free.y();
  }
}

TEST_F(WindowTest, ControlsSitWhereTheyWereDesigned) {
  // Positions of g1, lbl2 and btn2 are relative to pnl1. lbl2 spans 0–74, g1 spans 74–361, and
  // btn2 starts 8 pixels later at 369, ending at the panel's 420-pixel width.
  const struct Control {
    const char* name;
    QWidget* control;
    QWidget* parent;
    QRect geometry;  // an empty size: only the position is fixed
  } controls[] = {
      {.name = "img1", .control = window->img1, .parent = window.get(), .geometry = {62, 5, 400, 153}},
      {.name = "btn1", .control = window->btn1, .parent = window.get(), .geometry = {498, 192, 59, 26}},
      {.name = "lbl3", .control = window->lbl3, .parent = window.get(), .geometry = {198, 281, 0, 0}},
      {.name = "lbl4", .control = window->lbl4, .parent = window.get(), .geometry = {257, 281, 0, 0}},
      {.name = "Image1", .control = window->Image1, .parent = window.get(), .geometry = {454, 281, 110, 23}},
      {.name = "lbl5", .control = window->lbl5, .parent = window.get(), .geometry = {56, 224, 0, 0}},
      {.name = "edt1", .control = window->edt1, .parent = window.get(), .geometry = {55, 190, 264, 21}},
      {.name = "pnl1", .control = window->pnl1, .parent = window.get(), .geometry = {55, 164, 420, 20}},
      {.name = "g1", .control = window->g1, .parent = window->pnl1, .geometry = {74, 0, 287, 20}},
      {.name = "lbl2", .control = window->lbl2, .parent = window->pnl1, .geometry = {0, 0, 74, 20}},
      {.name = "btn2", .control = window->btn2, .parent = window->pnl1, .geometry = {369, 0, 51, 20}},
      {.name = "cbb1", .control = window->cbb1, .parent = window.get(), .geometry = {339, 191, 140, 21}},
  };
  // Each failure is labelled with its control's name. The position is always checked, but the size
  // only when the table gives one.
  for (const Control& c : controls) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.control->parentWidget(), c.parent);
    EXPECT_EQ(c.control->pos(), c.geometry.topLeft());
    if (!c.geometry.isEmpty()) {
      EXPECT_EQ(c.control->size(), c.geometry.size());
    }
  }
}

TEST_F(WindowTest, ControlsShowTheirDesignedLooks) {
  EXPECT_EQ(window->img1->pixmap().size(), QSize(400, 153));
  EXPECT_EQ(window->Image1->pixmap().size(), QSize(110, 23));

  EXPECT_EQ(window->btn1->text(), "&Go");
  EXPECT_EQ(window->btn1->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(window->btn2->text(), "Stop");
  EXPECT_EQ(window->lbl2->text(), "Downloading... ");
  // The gauge starts at 50 before any download; each download resets it.
  EXPECT_EQ(window->g1->Progress(), 50);
  // The panel holding the gauge and Stop stays hidden until a download runs.
  EXPECT_TRUE(window->pnl1->isHidden());
  EXPECT_EQ(window->pnl1->frameShape(), QFrame::NoFrame);

  EXPECT_EQ(window->lbl4->text(), "maker.test");
  EXPECT_EQ(window->lbl4->palette().color(QPalette::WindowText), QColor(Qt::blue));
  EXPECT_TRUE(window->lbl4->font().underline());
  EXPECT_EQ(window->lbl4->font().pixelSize(), 12);
  EXPECT_EQ(window->lbl4->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(window->lbl4->toolTip(), "Video search engine. Enjoy it.");
  EXPECT_EQ(window->Image1->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(window->Image1->toolTip(),
            "If you think this software is useful, pls make a donation to support us. Thanks.");

  EXPECT_FALSE(window->cbb1->isEditable());
  for (int row = 0; row < window->cbb1->count(); ++row) {
    // Every popup row must be exactly 13 pixels tall.
    EXPECT_EQ(window->cbb1->view()->sizeHintForRow(row), 13) << row;
  }
  QStringList items;
  for (int i = 0; i < window->cbb1->count(); ++i) {
    items << window->cbb1->itemText(i);
  }
  EXPECT_EQ(items, QStringList({"Search Any Videos", "YouTube", "Metacafe", "Break.test", "FunnyorDie"}));
  // SiteChoice values double as combo indices, so their order must match the order of the items
  // listed above.
  EXPECT_EQ(window->cbb1->currentIndex(), YouTubeChoice);
}

TEST_F(WindowTest, StartsEmptyAndFocusedWithTheYouTubeInstructions) {
  // The designed text joins its lines with CR LF, while a site picked later uses a lone CR. Shown
  // makes both into one newline on the label.
  const std::string designed = "Paste YouTube URL into the text field above and click Go.\r\n"
                               "For example: " + addresses.YouTubeSite + "/watch?v=7tL4ENF1XAI";
  EXPECT_TRUE(window->edt1->text().isEmpty());
  EXPECT_EQ(QApplication::focusWidget(), window->edt1);
  EXPECT_EQ(window->Instructions(), designed);
  EXPECT_EQ(window->Instructions(), DesignedInstructions(addresses));
  EXPECT_EQ(window->lbl5->text(), Shown(designed));
  EXPECT_EQ(window->lbl5->text().count('\n'), 1);
  EXPECT_TRUE(FitsTwoLines(*window->lbl5));
  // An expired GetPage means no job is held.
  EXPECT_TRUE(window->GetPage.expired());
  EXPECT_TRUE(window->SavedFileName.empty());
  EXPECT_FALSE(StopRequested);
}

TEST_F(WindowTest, TabGoesFromTheAddressToStopToTheSiteChoice) {
  // Stop is hidden until a download runs, so Tab passes over it.
  QTest::keyClick(window->edt1, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), window->cbb1);

  // Once the panel is shown, Stop joins the tab order between the address and the site choice.
  window->pnl1->show();
  window->edt1->setFocus();
  QTest::keyClick(window->edt1, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), window->btn2);
  QTest::keyClick(window->btn2, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), window->cbb1);
}

TEST_F(WindowTest, PickingASiteWithKeysEmptiesTheAddressAndShowsItsInstructions) {
  // Keys below go to whichever widget has focus, so the site list must hold focus first.
  QTest::keyClick(window->edt1, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), window->cbb1);
  // The list starts at the second item. Up reaches the first, Home and End jump to either end, and
  // Up from the last item lands on the one before it.
  const struct Pick {
    Qt::Key key;
    SiteChoice choice;  // the one shown after the key
  } picks[] = {
      {.key = Qt::Key_Up, .choice = SearchChoice},
      {.key = Qt::Key_Down, .choice = YouTubeChoice},
      {.key = Qt::Key_Down, .choice = MetacafeChoice},
      {.key = Qt::Key_Down, .choice = BreakChoice},
      {.key = Qt::Key_Down, .choice = FunnyorDieChoice},
      {.key = Qt::Key_Home, .choice = SearchChoice},
      {.key = Qt::Key_End, .choice = FunnyorDieChoice},
      {.key = Qt::Key_Up, .choice = BreakChoice},
  };
  for (const Pick& pick : picks) {
    SCOPED_TRACE(window->cbb1->itemText(pick.choice).toStdString());
    // The address is refilled before every key, so each pick has to empty it again.
    window->edt1->setText("typed before the pick");
    QTest::keyClick(window->cbb1, pick.key);

    ASSERT_EQ(window->cbb1->currentIndex(), pick.choice);
    EXPECT_TRUE(window->edt1->text().isEmpty());
    EXPECT_EQ(window->Instructions(), instructions.at(pick.choice));
    // The local table and the window's own InstructionText must give the same text for every site.
    EXPECT_EQ(window->Instructions(), InstructionText(pick.choice, addresses));
    EXPECT_EQ(window->lbl5->text(), Shown(instructions.at(pick.choice)));
    EXPECT_EQ(window->lbl5->text().count('\n'), 1);
    EXPECT_TRUE(FitsTwoLines(*window->lbl5));
  }
}

TEST_F(WindowTest, PickingASiteFromThePopupDoesTheSame) {
  window->edt1->setText("typed before the pick");
  window->cbb1->showPopup();
  QAbstractItemView* list = window->cbb1->view();
  // The popup does not become visible at once, so the test waits for it before clicking, and again
  // for it to close.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, kLimit));
  const QPoint item = list->visualRect(list->model()->index(BreakChoice, 0)).center();
  QTest::mouseMove(list->viewport(), item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, kLimit));

  EXPECT_EQ(window->cbb1->currentIndex(), BreakChoice);
  EXPECT_TRUE(window->edt1->text().isEmpty());
  EXPECT_EQ(window->Instructions(), instructions.at(BreakChoice));
  EXPECT_EQ(window->lbl5->text(), Shown(instructions.at(BreakChoice)));
}

TEST_F(WindowTest, ChoosingASiteFromCodeChangesNothingElse) {
  const std::string designed = window->Instructions();
  window->edt1->setText("typed");
  for (const SiteChoice choice : {SearchChoice, FunnyorDieChoice, YouTubeChoice}) {
    // Only a pick made by the user clears the address and changes the instructions; setting the
    // index from code must change neither.
    window->cbb1->setCurrentIndex(choice);
    // Lets any queued reaction to the change run before the checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->edt1->text(), "typed");
    EXPECT_EQ(window->Instructions(), designed);
    EXPECT_EQ(window->lbl5->text(), Shown(designed));
  }
}

TEST_F(WindowTest, EnterInTheAddressRequestsGoOnlyWhileGoIsEnabled) {
  int clicks = 0;
  QObject::connect(window->btn1, &QToolButton::clicked, [&] { ++clicks; });
  const struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    bool autoRepeat = false;
    bool requestsGo;  // while Go is enabled; no key does while it is disabled
  } keys[] = {
      {.name = "Return", .key = Qt::Key_Return, .requestsGo = true},
      {.name = "keypad Enter", .key = Qt::Key_Enter, .modifiers = Qt::KeypadModifier, .requestsGo = true},
      {.name = "Shift+Return", .key = Qt::Key_Return, .modifiers = Qt::ShiftModifier, .requestsGo = true},
      {.name = "Ctrl+Return", .key = Qt::Key_Return, .modifiers = Qt::ControlModifier, .requestsGo = true},
      {.name = "Alt+Return", .key = Qt::Key_Return, .modifiers = Qt::AltModifier, .requestsGo = true},
      {.name = "Ctrl+keypad Enter",
       .key = Qt::Key_Enter,
       .modifiers = Qt::KeypadModifier | Qt::ControlModifier,
       .requestsGo = true},
      {.name = "repeated Return", .key = Qt::Key_Return, .autoRepeat = true, .requestsGo = true},
      {.name = "repeated keypad Enter",
       .key = Qt::Key_Enter,
       .modifiers = Qt::KeypadModifier,
       .autoRepeat = true,
       .requestsGo = true},
      {.name = "Space", .key = Qt::Key_Space, .requestsGo = false},
      {.name = "G", .key = Qt::Key_G, .requestsGo = false},
  };
  for (const bool enabled : {true, false}) {
    window->btn1->setEnabled(enabled);
    for (const Key& k : keys) {
      SCOPED_TRACE(std::string(k.name) + (enabled ? ", Go enabled" : ", Go disabled"));
      clicks = 0;
      if (k.autoRepeat) {
        // keyClick offers no auto-repeat flag, so a raw press marked as repeated is sent instead,
        // with no matching release.
        QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers, "\r", true);
        QApplication::sendEvent(window->edt1, &press);
      } else {
        QTest::keyClick(window->edt1, k.key, k.modifiers);
      }
      // A click queued by the key press is counted before the check.
      QCoreApplication::processEvents();
      EXPECT_EQ(clicks, enabled && k.requestsGo ? 1 : 0);
      // Clearing the address keeps each key's case independent of the one before.
      window->edt1->clear();
    }
  }
}

TEST_F(WindowTest, AltGClicksGoOnlyWhileEnabled) {
  int clicks = 0;
  QObject::connect(window->btn1, &QToolButton::clicked, [&] { ++clicks; });

  window->btn1->setEnabled(false);
  // "&Go" makes Alt+G the button's shortcut. While the button is disabled, the shortcut must
  // neither press it nor click it.
  QTest::keyClick(window->edt1, Qt::Key_G, Qt::AltModifier);
  EXPECT_FALSE(window->btn1->isDown());
  QCoreApplication::processEvents();
  EXPECT_EQ(clicks, 0);

  window->btn1->setEnabled(true);
  QTest::keyClick(window->edt1, Qt::Key_G, Qt::AltModifier);
  // Once enabled, the click may arrive after keyClick returns, so the test waits for it.
  // Processing events afterwards confirms that no second click follows.
  EXPECT_TRUE(QTest::qWaitFor([&] { return clicks > 0; }, kLimit));
  QCoreApplication::processEvents();
  EXPECT_EQ(clicks, 1);
}

TEST_F(WindowTest, DownloadSavesTheVideoAndOffersTheFolder) {
  // The body comes in two pieces, so the gauge has a step between them.
  Serve("/video.flv", Reply()
                          .Send("HTTP/1.1 200 OK\r\nContent-Length: 300000\r\nConnection: close\r\n\r\n")
                          .SendPattern(150000)
                          .Pause(200ms)
                          .SendPattern(150000));
  // The expected contents are the two pieces exactly as they were sent.
  const std::string body = PatternBytes(150000) + PatternBytes(150000);

  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "answered Yes" : "answered No");
    dialogs.Boxes.clear();
    shell.Folders.clear();
    dialogs.YesAnswer = yes;
    std::optional<int> gaugeAtBox;
    // Samples the gauge at the moment the box appears; it must already read 100.
    dialogs.OnBox = [&](const RecordingDialogs::Box&) { gaugeAtBox = window->g1->Progress(); };

    StartDownload(server.Url("/video.flv"));
    // Created after the start, so Note at once records the gauge's starting value, 0.
    GaugeWatcher gauge(*window);
    gauge.Note();
    EXPECT_EQ(window->SavedFileName, target);
    EXPECT_TRUE(window->pnl1->isVisible());

    ASSERT_TRUE(DownloadEnded());

    ASSERT_EQ(dialogs.Boxes.size(), 1u);
    const RecordingDialogs::Box& box = dialogs.Boxes[0];
    EXPECT_EQ(box.kind, RecordingDialogs::Kind::AskYesNo);
    EXPECT_EQ(box.caption, "Congratulation");
    EXPECT_EQ(box.text.toStdString(), "Download finished. The video is saved as " +
                                          window->SavedFileName +
                                          ". Do you want to open the folder to view the video?");
    // The box appears while the panel is still shown and Go is still disabled. The window leaves
    // the busy state only after the box is answered.
    EXPECT_TRUE(box.panelShown);
    EXPECT_FALSE(box.goEnabled);
    EXPECT_EQ(gaugeAtBox, 100);

    EXPECT_FALSE(window->pnl1->isVisible());
    EXPECT_TRUE(window->btn1->isEnabled());
    if (yes) {
      // Only a Yes answer opens the videos folder, exactly once.
      EXPECT_EQ(shell.Folders, std::vector<QString>{QString::fromStdString(Join(videos, ""))});
    } else {
      EXPECT_TRUE(shell.Folders.empty());
    }
    EXPECT_TRUE(shell.Addresses.empty());
    EXPECT_EQ(ReadFile(target), body);
    // Only the finished file remains, with no partial file beside it.
    EXPECT_EQ(Listing(videos), std::vector<std::string>{"clip.flv"});

    const std::vector<int>& seen = gauge.Seen;
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // The 200 ms pause between the halves gives at least one step strictly between 0 and 100, near
    // 50 since 150000 of 300000 bytes have arrived.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int v) { return v > 0 && v < 100; }));
  }
  dialogs.OnBox = nullptr;
}

TEST_F(WindowTest, TheGaugeTellsHowMuchHasArrivedAndHowFast) {
  Reply reply = Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: 300000\r\nConnection: close\r\n\r\n");
  // Fifteen pieces of 20000 bytes match the 300000 announced. The 100 ms pauses spread the
  // transfer over about 1.5 s, so a rate can be measured.
  for (int i = 0; i < 15; ++i) {
    reply.Pause(100ms).SendPattern(20000);
  }
  Serve("/video.flv", reply);
  window->g1->setToolTip("left from an earlier download");

  StartDownload(server.Url("/video.flv"));
  // A tooltip left by an earlier download must be cleared as soon as a new one starts.
  EXPECT_TRUE(window->g1->toolTip().isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->g1->toolTip().isEmpty(); }, kLimit));
  const QString tip = window->g1->toolTip();
  ASSERT_TRUE(DownloadEnded());

  // "300.0 KB" for 300000 bytes shows that a KB here is 1000 bytes. The rate uses B, KB or MB per
  // second, and a time left may follow.
  const QRegularExpression figures(R"(^\d+\.\d KB of 300\.0 KB, \d+(\.\d)? [KM]?B/s(, about \d+ s left)?$)");
  EXPECT_TRUE(figures.match(tip).hasMatch()) << tip.toStdString();
}

TEST_F(WindowTest, FailedDownloadReportsTheErrorAndLeavesNoFile) {
  // The server knows no such video.
  StartDownload(server.Url("/video.flv"));
  ASSERT_TRUE(DownloadEnded());

  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_EQ(dialogs.Boxes[0].kind, RecordingDialogs::Kind::Message);
  EXPECT_EQ(dialogs.Boxes[0].text, "Download error, please check your internet connection and retry");
  EXPECT_TRUE(dialogs.Boxes[0].panelShown);
  EXPECT_FALSE(window->pnl1->isVisible());
  EXPECT_TRUE(window->btn1->isEnabled());
  // No partial or finished file remains after the failure.
  EXPECT_TRUE(Listing(videos).empty());
  EXPECT_TRUE(shell.Folders.empty());
}

TEST_F(WindowTest, StopDuringATransferEndsItQuietly) {
  Serve("/video.flv", HalfThenStall());
  StartDownload(server.Url("/video.flv"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->g1->Progress() == 50; }, kLimit));
  // During a transfer, the data goes to a file with a ".down" suffix.
  EXPECT_EQ(Listing(videos), std::vector<std::string>{"clip.flv.down"});

  for (int i = 0; i < 3; ++i) {
    // Repeated Stop clicks during one transfer must do no more than a single click.
    QTest::mouseClick(window->btn2, Qt::LeftButton);
  }
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->GetPage.expired() && !window->pnl1->isVisible(); }, kLimit));
  QCoreApplication::processEvents();

  EXPECT_TRUE(StopRequested);
  EXPECT_TRUE(dialogs.Boxes.empty());
  EXPECT_TRUE(window->btn1->isEnabled());
  // The stopped job removes its partial file and shows no box.
  EXPECT_TRUE(Listing(videos).empty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.OpenConnections() == 0; }, kLimit));
}

TEST_F(WindowTest, StopAfterTheJobEndedStillShowsTheSuccess) {
  // With nothing running, Stop does nothing but note the request, which the
  // site handler clears when it gets busy.
  window->btn2->click();
  window->btn2->click();

  const std::string body = PatternBytes(50000);
  Serve("/video.flv", Reply::Ok(body));
  StartDownload(server.Url("/video.flv"));
  // Getting busy clears a Stop request made while the window was idle.
  ASSERT_FALSE(StopRequested);
  // The plain wait leaves the end notice waiting in the event queue.
  ASSERT_TRUE(WaitFor([&] { return window->GetPage.expired(); }, 10s));

  window->btn2->click();
  for (int i = 0; i < 3; ++i) {
    QTest::mouseClick(window->btn2, Qt::LeftButton);
  }
  // The end notice is still queued, so no box has been shown yet, even though Stop was clicked
  // after the job ended.
  ASSERT_TRUE(dialogs.Boxes.empty());
  EXPECT_TRUE(StopRequested);

  ASSERT_TRUE(DownloadEnded());
  for (int i = 0; i < 3; ++i) {
    // Stop clicks after the end notice has been handled change nothing, and only the success box
    // appears.
    window->btn2->click();
  }
  QCoreApplication::processEvents();

  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_EQ(dialogs.Boxes[0].kind, RecordingDialogs::Kind::AskYesNo);
  EXPECT_EQ(dialogs.Boxes[0].caption, "Congratulation");
  EXPECT_TRUE(dialogs.Boxes[0].panelShown);
  EXPECT_FALSE(window->pnl1->isVisible());
  EXPECT_TRUE(window->btn1->isEnabled());
  EXPECT_EQ(ReadFile(target), body);
}

TEST_F(WindowTest, LinksOpenTheMakerSiteAndTheDonationPage) {
  const QByteArray maker = QByteArray::fromStdString(addresses.MakerSite + "/");
  // The donation address must match exactly, query string included, with its percent-encoded
  // values.
  const QByteArray donation = QByteArray::fromStdString(
      addresses.DonationPage +
      "/cgi-bin/webscr?cmd=_xclick&business=someone%40maker.test"
      "&item_name=Make%20A%20Donation&item_number=Thank%20you%20for%20support"
      "&no_shipping=0&no_note=1&tax=0&currency_code=USD&lc=US&bn=PP%2dDonationsBF"
      "&charset=UTF%2d8");
  const struct Click {
    const char* name;
    ClickLabel* link;
    Qt::MouseButton button;
    std::vector<QByteArray> opened;
  } clicks[] = {
      {.name = "maker", .link = window->lbl4, .button = Qt::LeftButton, .opened = {maker}},
      {.name = "donation", .link = window->Image1, .button = Qt::LeftButton, .opened = {donation}},
      {.name = "maker, right button", .link = window->lbl4, .button = Qt::RightButton, .opened = {}},
      {.name = "donation, right button", .link = window->Image1, .button = Qt::RightButton, .opened = {}},
  };
  for (const Click& c : clicks) {
    SCOPED_TRACE(c.name);
    shell.Addresses.clear();
    QTest::mouseClick(c.link, c.button);
    // A right click opens nothing; a left click opens its address once.
    EXPECT_EQ(shell.Addresses, c.opened);
  }
  // Neither link opens a folder or shows a box.
  EXPECT_TRUE(shell.Folders.empty());
  EXPECT_TRUE(dialogs.Boxes.empty());
}

TEST_F(WindowTest, ClosingDuringADownloadStopsItAtOnce) {
  Serve("/video.flv", HalfThenStall());
  StartDownload(server.Url("/video.flv"));
  // Every report of the bytes that came has reached the window.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->g1->Progress() == 50; }, kLimit));
  // Installed only after every report has arrived, so anything it counts must have reached the
  // window after the close.
  JobEventCounter afterClose(*window);

  const auto start = std::chrono::steady_clock::now();
  window->close();
  // The server stalls, so close must not wait for the transfer to finish.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  EXPECT_TRUE(window->GetPage.expired());
  // By the time close returns, the job is gone and its partial file is removed.
  EXPECT_TRUE(Listing(videos).empty());
  QCoreApplication::processEvents();
  EXPECT_EQ(afterClose.Count, 0);

  window.reset();
  QCoreApplication::processEvents();
  // Objects scheduled for deletion are destroyed here, so any box shown late would be recorded
  // before the check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialogs.Boxes.empty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.OpenConnections() == 0; }, kLimit));
}

TEST_F(WindowTest, ClosingWithAnEndNoticeStillQueuedShowsNothing) {
  Serve("/video.flv", Reply::Ok(PatternBytes(50000)));
  StartDownload(server.Url("/video.flv"));
  // The plain wait leaves the progress and the end notice in the event queue.
  ASSERT_TRUE(WaitFor([&] { return window->GetPage.expired(); }, 10s));

  window->close();
  // The progress report and end notice that were still queued get handled after the close.
  QCoreApplication::processEvents();

  EXPECT_TRUE(dialogs.Boxes.empty());
  EXPECT_TRUE(shell.Folders.empty());
  // The finished file is kept even though no success box was shown.
  EXPECT_EQ(ReadFile(target), PatternBytes(50000));
}

}  // namespace
