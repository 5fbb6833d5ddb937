// Links handed in from outside: the command line, a second start of the
// program, and a drag onto the window.

#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QLocalSocket>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstring>
#include <thread>

#include "window/CommandLine.h"
#include "window/LinkChannel.h"
#include "window/TGauge.h"
#include "window/WindowFixture.h"

namespace {

struct CommandCase {
  const char* name;
  QStringList arguments;
  CommandLine::Action what = CommandLine::Action::Start;
  QString address = {};
  bool misused = false;
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class CommandLineTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLineTest, TellsWhatToDo) {
  const CommandLine command = ParseCommandLine(GetParam().arguments);
  EXPECT_EQ(command.What, GetParam().what);
  EXPECT_EQ(command.Address.toStdString(), GetParam().address.toStdString());
  EXPECT_EQ(command.Misused, GetParam().misused);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        CommandCase{.name = "nothing", .arguments = {}},
        CommandCase{.name = "an_address",
                    .arguments = {"http://www.youtube.com/watch?v=7tL4ENF1XAI"},
                    .address = "http://www.youtube.com/watch?v=7tL4ENF1XAI"},
        CommandCase{.name = "keywords_with_blanks", .arguments = {"funny cats"}, .address = "funny cats"},
        CommandCase{.name = "a_file_link", .arguments = {"file:///etc/passwd"}, .address = "file:///etc/passwd"},
        CommandCase{.name = "help", .arguments = {"--help"}, .what = CommandLine::Action::Help},
        CommandCase{.name = "short_help", .arguments = {"-h"}, .what = CommandLine::Action::Help},
        CommandCase{.name = "version", .arguments = {"--version"}, .what = CommandLine::Action::Version},
        CommandCase{.name = "unknown_option", .arguments = {"--verbose"}, .misused = true},
        CommandCase{.name = "a_typo_of_an_option", .arguments = {"-version"}, .misused = true},
        CommandCase{.name = "two_addresses", .arguments = {"http://a.test/", "http://b.test/"}, .misused = true},
        CommandCase{.name = "help_and_more", .arguments = {"--help", "http://a.test/"}, .misused = true}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

QString ProgramFile() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(VANTOREL_EXECUTABLE);
}

// The program's own binary, started as a user would start it a second time.
// This test's window goes on meanwhile: a Windows pipe connects only while
// the listening side runs its event loop.
int RunProgram(const QStringList& arguments) {
  QProcess program;
  program.start(ProgramFile(), arguments);
  if (!QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, kLimit)) {
    program.kill();
    program.waitForFinished();
    return -1;
  }
  return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
}

class LinkTest : public WindowFixture {
protected:
  void SetUp() override {
#ifdef _WIN32
    // The channel is a pipe named after the user; a user name of its own
    // keeps this test's pipe apart from those of tests running beside it.
    const std::string user = std::filesystem::path(runtime.Path()).filename().string();
    environment.Set("USERNAME", user);
    const std::string expected = "vantorel-link-" + user;
#else
    // The user's private runtime folder, where the channel lives.
    environment.Set("XDG_RUNTIME_DIR", runtime.Path());
    const std::string expected = runtime.Path() + "/vantorel-link";
#endif
    WindowFixture::SetUp();
    channel = UserLinkChannel();
    ASSERT_EQ(channel.toStdString(), expected);
    QObject::connect(&receiver, &LinkReceiver::Received, window.get(), &TForm1::TakeLink);
    ASSERT_TRUE(receiver.Listen(channel));
  }

  // Sends raw bytes from another thread, as a program that is not this one
  // might, while this thread's window goes on.
  void SendBytes(const QByteArray& bytes) {
    std::atomic<bool> done{false};
    std::thread sender([&] {
      QLocalSocket socket;
      socket.connectToServer(channel);
      if (socket.waitForConnected(kLimit)) {
        socket.write(bytes);
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kLimit)) {
        }
        socket.disconnectFromServer();
      }
      done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, kLimit));
    sender.join();
    // Time for the window to take what came, if anything.
    QTest::qWait(200);
  }

  static QByteArray Framed(const QByteArray& text, qsizetype length) {
    QByteArray prefix(4, '\0');
    for (int i = 3; i >= 0; --i) {
      prefix[i] = static_cast<char>(length & 0xFF);
      length >>= 8;
    }
    return prefix + text;
  }

  TempDir runtime;
  QString channel;
  LinkReceiver receiver;
};

TEST_F(LinkTest, ASecondStartHandsItsLinkToTheIdleWindowWhichRunsGo) {
  Serve("/o16/handed.flv", Reply::Ok(PatternBytes(20000)));
  const std::string link = site + "/funnyordie.test/videos/handed";

  EXPECT_EQ(RunProgram({QString::fromStdString(link)}), 0);

  ASSERT_TRUE(DownloadEnded());
  EXPECT_EQ(window->edt1->text().toStdString(), link);
  EXPECT_EQ(Targets(NewRequests()), std::vector<std::string>{"/o16/handed.flv"});
  EXPECT_EQ(ReadFile(videos + "/handed.flv"), PatternBytes(20000));
}

TEST_F(LinkTest, ABusyWindowOnlyTakesTheLinkIntoTheBox) {
  Serve("/o16/slow.flv", Reply()
                             .Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n")
                             .SendPattern(50000)
                             .Stall());
  Go(site + "/funnyordie.test/videos/slow");
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->g1->Progress() == 50; }, kLimit));

  const std::string second = site + "/funnyordie.test/videos/second";
  QProcess program;
  program.start(ProgramFile(), {QString::fromStdString(second)});
  ASSERT_TRUE(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, kLimit));
  EXPECT_EQ(program.exitCode(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->edt1->text().toStdString() == second; }, kLimit));

  EXPECT_TRUE(window->pnl1->isVisible());
  EXPECT_FALSE(window->GetPage.expired());
  EXPECT_TRUE(dialogs.Boxes.empty());
  window->btn2->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->GetPage.expired() && window->btn1->isEnabled(); }, kLimit));
  EXPECT_EQ(Targets(NewRequests()), std::vector<std::string>{"/o16/slow.flv"});
}

TEST_F(LinkTest, MessagesThatAreNoLinkAreDropped) {
  const struct {
    const char* name;
    QByteArray bytes;
  } messages[] = {
      {.name = "nothing", .bytes = ""},
      {.name = "empty", .bytes = Framed("", 0)},
      {.name = "not UTF-8", .bytes = Framed("http://a.test/\xC3\x28", 16)},
      {.name = "cut short", .bytes = Framed("http://a.test/", 40)},
      {.name = "longer than announced", .bytes = Framed("http://a.test/and-more", 14)},
      {.name = "longer than an address can be",
       .bytes = Framed(QByteArray(LinkReceiver::MaximumLink + 1, 'a'), LinkReceiver::MaximumLink + 1)},
      {.name = "announced longer than an address can be",
       .bytes = Framed("http://a.test/", LinkReceiver::MaximumLink + 1)},
  };
  window->edt1->setText("typed by the user");
  for (const auto& m : messages) {
    SCOPED_TRACE(m.name);
    SendBytes(m.bytes);
    EXPECT_EQ(window->edt1->text(), "typed by the user");
  }
  // Text that is hostile but valid arrives as if typed: here, a search.
  const QString hostile = QString::fromUtf8("file:///etc/passwd\r\n\x01 caf\xC3\xA9");
  SendBytes(Framed(hostile.toUtf8(), hostile.toUtf8().size()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shell.Addresses.empty(); }, kLimit));
  EXPECT_TRUE(window->edt1->text() == hostile);
  EXPECT_EQ(shell.Addresses.size(), 1u);
  EXPECT_TRUE(NewRequests().empty());
}

// On Windows the channel is a named pipe, which leaves no file behind and is
// guarded by Qt's access list rather than file modes.
#ifndef _WIN32
TEST_F(LinkTest, OnlyTheUserCanReachTheChannel) {
  struct stat status{};
  ASSERT_EQ(::stat(channel.toLocal8Bit().constData(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_mode & 077, 0u) << std::oct << status.st_mode;
  ASSERT_EQ(::stat(runtime.Path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 077, 0u) << std::oct << status.st_mode;
}

TEST_F(LinkTest, AChannelLeftByACrashIsCleanedUpAndOneInUseIsLeftAlone) {
  // One in use: this window's.
  LinkReceiver second;
  EXPECT_FALSE(second.Listen(channel));

  // A socket file that nothing listens on, as a crash leaves it.
  const std::string stalePath = runtime.Path() + "/stale-link";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, stalePath.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
  const QString stale = QString::fromStdString(stalePath);
  EXPECT_FALSE(HandOverLink(stale, "obeyed by no one"));

  LinkReceiver revived;
  std::vector<QString> received;
  QObject::connect(&revived, &LinkReceiver::Received, [&](const QString& link) { received.push_back(link); });
  ASSERT_TRUE(revived.Listen(stale));
  EXPECT_TRUE(HandOverLink(stale, "http://a.test/"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, kLimit));
  EXPECT_EQ(received, std::vector<QString>{"http://a.test/"});
}
#endif

TEST_F(LinkTest, TheProgramAnswersHelpAndVersionAndRefusesNonsense) {
  EXPECT_EQ(RunProgram({"--version"}), 0);
  EXPECT_EQ(RunProgram({"--help"}), 0);
  // Misused: a usage line, and a window that starts empty, which the window's
  // own close ends here; the running window of this test hears nothing.
  QProcess program;
  program.start(ProgramFile(), {"--no-such-option"});
  ASSERT_TRUE(program.waitForStarted(kLimit));
  QTest::qWait(1000);
  EXPECT_EQ(program.state(), QProcess::Running);
#ifdef _WIN32
  // Windows closes a program by a message to its windows, and offscreen it
  // has none.
  program.kill();
#else
  program.terminate();
#endif
  ASSERT_TRUE(program.waitForFinished(kLimit));
  EXPECT_EQ(program.readAllStandardError().count("Usage: vantorel"), 1);
  EXPECT_TRUE(window->edt1->text().isEmpty());
  EXPECT_TRUE(shell.Addresses.empty());
}

class DropTest : public WindowFixture {
protected:
  void Drop(QMimeData& data, QWidget* onto) {
    const QPoint at = onto->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
  }
};

TEST_F(DropTest, ALinkDroppedPutsItInTheBoxAndOnGoRunsGo) {
  const struct {
    const char* name;
    bool asUrl;
    bool onGo;
  } drops[] = {
      {.name = "a link on the box", .asUrl = true, .onGo = false},
      {.name = "text on the box", .asUrl = false, .onGo = false},
      {.name = "a link on Go", .asUrl = true, .onGo = true},
      {.name = "text on Go", .asUrl = false, .onGo = true},
  };
  EXPECT_FALSE(window->edt1->acceptDrops());
  for (const auto& d : drops) {
    SCOPED_TRACE(d.name);
    shell.Addresses.clear();
    window->edt1->setText("typed before");
    QMimeData data;
    if (d.asUrl) {
      data.setUrls({QUrl("http://nosite.test/some%20clip?a=1")});
    } else {
      data.setText("http://nosite.test/some%20clip?a=1");
    }
    Drop(data, d.onGo ? static_cast<QWidget*>(window->btn1) : window->edt1);

    EXPECT_EQ(window->edt1->text(), "http://nosite.test/some%20clip?a=1");
    EXPECT_EQ(shell.Addresses.size(), d.onGo ? 1u : 0u);
  }
}

}  // namespace
