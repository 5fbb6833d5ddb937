// The Go command and the four site handlers, through the real window: real
// key and mouse events, the real page client and download jobs against a
// loopback server that plays the sites, and real files.

#include "window/Unit1.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "job/Notices.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"
#include "window/Instructions.h"
#include "window/Recorders.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kLimit = 10000;  // ms; for waits on jobs and events
const QString kDownloadError = "Download error, please check your internet connection and retry";
const QString kTypeCorrectly = "Please type URL correctly";
const QString kBreakTypeCorrectly = "Please Type URL correctly";

std::string YouTubePage(const std::string& videoId) {
  return "<html><head>\r\n<script type=\"text/javascript\">\r\n"
         "var swfArgs = {\"video_id\": \"" +
         videoId +
         "\", \"l\": 212, \"t\": \"OEgsToPDskK\", \"sk\": \"vZ3mQ\", \"hl\": \"en\"};\r\n"
         "</script></head><body>player</body></html>\r\n";
}

std::string YouTubeMedia(const std::string& videoId) {
  return "/get_video?video_id=" + videoId + "&l=212&t=OEgsToPDskK&s=vZ3mQ";
}

// An answer that comes only after a pause, so Go finds the page read running.
Reply SlowOk(const std::string& body, std::chrono::milliseconds delay) {
  return Reply().Pause(delay).Send("HTTP/1.1 200 OK\r\nContent-Length: " +
                                   std::to_string(body.size()) +
                                   "\r\nConnection: close\r\n\r\n" + body);
}

std::vector<std::string> Targets(const std::vector<ReceivedRequest>& requests) {
  std::vector<std::string> targets;
  for (const ReceivedRequest& request : requests) {
    targets.push_back(request.Target());
  }
  return targets;
}

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(folder, missing)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class SiteHandlerTest : public ::testing::Test {
protected:
  void SetUp() override {
    StopRequested = false;
    environment.UnsetProxies();
    previousFolder = fs::current_path();
    fs::current_path(work.Path());
    here = fs::current_path().string();
    MakeWindow(300ms);
  }

  void TearDown() override {
    // A job still running is stopped by the window before its folder goes.
    window.reset();
    QCoreApplication::processEvents();
    fs::current_path(previousFolder);
    StopRequested = false;
  }

  void MakeWindow(std::chrono::milliseconds pageTimeout) {
    window.reset();
    window = std::make_unique<TForm1>(
        TForm1::Settings{addresses, program.Path() + "/", pageTimeout}, dialogs, shell);
    dialogs.Window = window.get();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  BuiltInAddresses LoopbackAddresses() const {
    BuiltInAddresses a;
    a.YouTubeDomain = "youtube.test";
    a.MetacafeDomain = "metacafe.test";
    a.BreakDomain = "break.test";
    a.FunnyorDieDomain = "funnyordie.test";
    a.YouTubeSite = server.Url("");
    a.MetacafeSite = server.Url("");
    a.BreakSite = server.Url("");
    a.FunnyorDieSite = server.Url("");
    a.MetacafeHost = "www.metacafe.test";
    a.MetacafeMedia = server.Url("");
    a.FunnyorDieMedia = server.Url("");
    a.SearchPage = server.Url("/search");
    a.SearchEngineId = "engine-1";
    a.MakerSite = server.Url("/maker");
    a.MakerSiteText = "maker.test";
    a.DonationPage = server.Url("/donate");
    return a;
  }

  void Serve(const std::string& target, Reply reply) {
    std::lock_guard lock(routesMutex);
    routes.insert_or_assign(target, std::move(reply));
  }

  Reply Answer(const ReceivedRequest& request) {
    std::lock_guard lock(routesMutex);
    const auto route = routes.find(request.Target());
    return route == routes.end() ? Reply::Status(404, "<html>no such page</html>") : route->second;
  }

  enum class Press { Enter, Click };

  // Types the text into the address box with the keyboard and presses Go.
  void Go(const std::string& text, Press press = Press::Enter) {
    window->edt1->clear();
    QTest::keyClicks(window->edt1, QString::fromStdString(text));
    ASSERT_EQ(window->edt1->text().toStdString(), text);
    PressGo(press);
  }

  // For text no keyboard types: control bytes, other scripts, great lengths.
  void GoWithText(const QString& text) {
    window->edt1->setText(text);
    ASSERT_EQ(window->edt1->text().size(), text.size()) << "the address box cut the text";
    ASSERT_TRUE(window->edt1->text() == text);
    PressGo(Press::Enter);
  }

  void PressGo(Press press) {
    if (press == Press::Enter) {
      QTest::keyClick(window->edt1, Qt::Key_Return);
    } else {
      QTest::mouseClick(window->btn1, Qt::LeftButton);
    }
  }

  // The requests the server received since the last call.
  std::vector<ReceivedRequest> NewRequests() {
    std::vector<ReceivedRequest> all = server.Requests();
    std::vector<ReceivedRequest> fresh(all.begin() + static_cast<std::ptrdiff_t>(seenRequests), all.end());
    seenRequests = all.size();
    return fresh;
  }

  bool DownloadEnded() {
    const bool ended = QTest::qWaitFor(
        [&] { return !dialogs.Boxes.empty() && window->GetPage.expired(); }, kLimit);
    QCoreApplication::processEvents();
    return ended;
  }

  std::string Scratch(const std::string& name) const { return here + "/" + name; }

  // Files anywhere but in the video folder or as a scratch file in the
  // current folder.
  std::vector<std::string> StrayFiles() const {
    std::vector<std::string> stray;
    for (const auto& entry : fs::recursive_directory_iterator(here)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().parent_path() != fs::path(here) ||
          (name != "youtube.0" && name != "google.0" && name != "break.0")) {
        stray.push_back(entry.path().string());
      }
    }
    for (const auto& entry : fs::recursive_directory_iterator(program.Path())) {
      if (entry.path() != fs::path(videos) && entry.path().parent_path() != fs::path(videos)) {
        stray.push_back(entry.path().string());
      }
    }
    // Where a video named "../../evil:name" would land if its name were used as it is.
    const fs::path escaped = fs::path(program.Path()).parent_path() / "evil:name.flv";
    if (fs::exists(escaped)) {
      stray.push_back(escaped.string());
    }
    return stray;
  }

  // The window is back where it started a command: nothing running, Go usable.
  void ExpectIdleWithoutJob() {
    EXPECT_TRUE(window->btn1->isEnabled());
    EXPECT_FALSE(window->pnl1->isVisible());
    EXPECT_TRUE(window->GetPage.expired());
    EXPECT_TRUE(window->SavedFileName.empty());
  }

  void ExpectOneMessage(const QString& text) {
    ASSERT_EQ(dialogs.Boxes.size(), 1u);
    EXPECT_EQ(dialogs.Boxes[0].kind, RecordingDialogs::Kind::Message);
    EXPECT_EQ(dialogs.Boxes[0].text.toStdString(), text.toStdString());
  }

  void ExpectDownloadedAs(const std::string& name, const std::string& bytes) {
    EXPECT_EQ(window->SavedFileName, videos + "/" + name);
    ASSERT_EQ(dialogs.Boxes.size(), 1u);
    const RecordingDialogs::Box& box = dialogs.Boxes[0];
    EXPECT_EQ(box.kind, RecordingDialogs::Kind::AskYesNo);
    EXPECT_EQ(box.caption, "Congratulation");
    EXPECT_TRUE(box.text.contains(QString::fromLocal8Bit(window->SavedFileName.c_str())))
        << box.text.toStdString();
    EXPECT_TRUE(box.panelShown);
    EXPECT_FALSE(box.goEnabled);
    EXPECT_FALSE(window->pnl1->isVisible());
    EXPECT_TRUE(window->btn1->isEnabled());
    EXPECT_EQ(ReadFile(videos + "/" + name), bytes);
    EXPECT_FALSE(fs::exists(videos + "/" + name + ".down"));
  }

  ScopedEnvironment environment;
  TempDir work;     // the current folder while a test runs
  TempDir program;  // the folder the program runs from
  fs::path previousFolder;
  std::string here;
  std::string videos = program.Path() + "/My Videos";

  std::mutex routesMutex;
  std::map<std::string, Reply> routes;
  LoopbackServer server{[this](const ReceivedRequest& request) { return Answer(request); }};
  std::size_t seenRequests = 0;

  BuiltInAddresses addresses = LoopbackAddresses();
  std::string site = server.Url("");
  RecordingDialogs dialogs;
  RecordingShell shell;
  std::unique_ptr<TForm1> window;
};

TEST_F(SiteHandlerTest, GoOpensASearchForTextNamingNoSite) {
  const std::string prefix = site + "/search/index.html?cx=engine-1&cof=FORID%3A11&q=";
  QString longText;
  std::string longQuery;
  for (int i = 0; i < 12800; ++i) {  // 102400 bytes
    longText += "cats \"v\"";
    longQuery += "cats%20%22v%22";
  }
  const struct {
    const char* name;
    QString typed;
    bool byKeys;
    std::string query;
  } searches[] = {
      {"words", "funny cat videos", true, "funny%20cat%20videos"},
      {"marks that change a query", "a\"b#c%d&e+f<g>h=i[j\\k]l^m{n|o}p`q", true,
       "a%22b%23c%25d%26e%2Bf%3Cg%3Eh%3Di%5Bj%5Ck%5Dl%5Em%7Bn%7Co%7Dp%60q"},
      {"marks kept as typed", "-._~:/?@!$'()*,;AZaz09", true, "-._~:/?@!$'()*,;AZaz09"},
      {"a domain without its site", "youtube.tst metacafe break funnyordie", true,
       "youtube.tst%20metacafe%20break%20funnyordie"},
      {"empty", "", true, ""},
      {"control bytes", QString::fromLatin1("a\tb\x01" "c\x7f" "d"), false, "a%09b%01c%7Fd"},
      {"bytes above 127", QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC"), false,
       "caf%C3%A9%20%E2%82%AC"},
      {"100 KB", longText, false, longQuery},
  };
  const std::string instructions = window->Instructions();
  const QString shown = window->lbl5->text();
  for (const auto& s : searches) {
    SCOPED_TRACE(s.name);
    shell.Addresses.clear();
    if (s.byKeys) {
      Go(s.typed.toStdString());
    } else {
      GoWithText(s.typed);
    }

    ASSERT_EQ(shell.Addresses.size(), 1u);
    EXPECT_EQ(shell.Addresses[0].toStdString(), prefix + s.query);
    EXPECT_EQ(window->cbb1->currentIndex(), 0);
    EXPECT_TRUE(window->edt1->text() == s.typed);
    EXPECT_EQ(window->Instructions(), instructions);
    EXPECT_EQ(window->lbl5->text().toStdString(), shown.toStdString());
    EXPECT_TRUE(dialogs.Boxes.empty());
    ExpectIdleWithoutJob();
  }
  EXPECT_TRUE(shell.Folders.empty());
  EXPECT_TRUE(NewRequests().empty());
  EXPECT_TRUE(Listing(here).empty());
  EXPECT_TRUE(Listing(program.Path()).empty());
}

// Site choices the Go command shows, one after the other, and the handler
// that then runs; these texts lack what their handler needs, so each ends
// with its own message before anything is read.
TEST_F(SiteHandlerTest, GoRunsTheHandlerOfTheLastSiteTheTextNames) {
  const struct {
    const char* name;
    std::string typed;
    int picked;  // by the user, before typing
    std::vector<int> shown;
    QString message;  // empty: a search
  } commands[] = {
      {"YouTube and Break", "youtube.test and break.test", 4, {0, 1, 3}, kBreakTypeCorrectly},
      {"Break and YouTube", "break.test youtube.test", 0, {1, 3}, kBreakTypeCorrectly},
      {"Metacafe and FunnyorDie", "funnyordie.test metacafe.test", 1, {0, 2, 4}, kTypeCorrectly},
      {"domain in capitals", "WWW.YOUTUBE.TEST/watch?v=a", 0, {1}, kTypeCorrectly},
      {"HTTP in capitals", "HTTP://www.YouTube.test/watch?v=a", 3, {0, 1}, kTypeCorrectly},
      {"Watch in capitals", "http://www.metacafe.test/Watch/1822215/clip/", 2, {0, 2}, kTypeCorrectly},
      {"Break without http", "www.Break.test/index/clip.html", 1, {0, 3}, kBreakTypeCorrectly},
      {"FunnyorDie without videos", "http://www.funnyordie.test/video/3f7", 4, {0, 4}, kTypeCorrectly},
      {"no site", "funny cats", 2, {0}, {}},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    dialogs.Boxes.clear();
    shell.Addresses.clear();
    fs::remove_all(videos);

    window->cbb1->setFocus();
    QTest::keyClick(window->cbb1, Qt::Key_Home);
    for (int i = 0; i < c.picked; ++i) {
      QTest::keyClick(window->cbb1, Qt::Key_Down);
    }
    ASSERT_EQ(window->cbb1->currentIndex(), c.picked);
    ASSERT_EQ(window->Instructions(), InstructionText(c.picked, addresses));
    const QString shownInstructions = window->lbl5->text();

    std::vector<int> shown;
    const auto watch = QObject::connect(window->cbb1, &QComboBox::currentIndexChanged,
                                        [&](int index) { shown.push_back(index); });
    Go(c.typed);
    QObject::disconnect(watch);

    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(window->cbb1->currentIndex(), c.shown.back());
    EXPECT_EQ(window->edt1->text().toStdString(), c.typed);
    EXPECT_EQ(window->Instructions(), InstructionText(c.picked, addresses));
    EXPECT_EQ(window->lbl5->text().toStdString(), shownInstructions.toStdString());
    if (c.message.isEmpty()) {
      EXPECT_EQ(shell.Addresses.size(), 1u);
      EXPECT_TRUE(dialogs.Boxes.empty());
    } else {
      ExpectOneMessage(c.message);
      EXPECT_TRUE(dialogs.Boxes[0].goEnabled);
      EXPECT_TRUE(shell.Addresses.empty());
      EXPECT_TRUE(fs::is_directory(videos));
    }
    ExpectIdleWithoutJob();
    EXPECT_TRUE(NewRequests().empty());
    EXPECT_TRUE(Listing(here).empty());
  }
}

TEST_F(SiteHandlerTest, EachSiteSavesItsVideo) {
  const std::string metacafeValue = "20Paper_Illusion.flv?__gda__=1213_4f2c";
  const std::string metacafePage =
      "<html>\r\n<script>\r\nvar flashVars = {\"mediaData\":\"{\\\"mediaURL\\\":\\\"www.metacafe.test%5D%" +
      metacafeValue + "\",\"gdaKey\":\"k9\"}\";\r\n</script>\r\n</html>\r\n";
  const std::string breakPage =
      "<html><script>\r\nvar sGlobalFileName='Awareness_Test';\r\n"
      "var sGlobalContentFilePath='2008/4';\r\n"
      "so.addVariable('videoPath', '" + site + "/media/');\r\n</script></html>\r\n";
  const struct {
    const char* name;
    int siteChoice;
    std::string typed;
    Press press;
    std::string pageTarget;  // empty: the handler reads no page
    std::string page;
    std::string scratch;
    std::string mediaTarget;
    std::string saved;
  } downloads[] = {
      {"FunnyorDie, key in its own case", 4, site + "/www.FunnyOrDie.test/Videos/3f716FFebe", Press::Enter,
       "", "", "", "/o16/3f716FFebe.flv", "3f716FFebe.flv"},
      {"YouTube", 1, site + "/youtube.test/watch?v=7tL4ENF1XAI", Press::Click,
       "/youtube.test/watch?v=7tL4ENF1XAI", YouTubePage("7tL4ENF1XAI"), "youtube.0",
       YouTubeMedia("7tL4ENF1XAI"), "7tL4ENF1XAI.flv"},
      {"Metacafe", 2, site + "/metacafe.test/watch/1822215/paper_illusion/", Press::Enter,
       "/metacafe.test/watch/1822215/paper_illusion/", metacafePage, "google.0",
       "/ItemFiles/%5BFrom%20www.metacafe.test%5D%" + metacafeValue, "paper_illusion.flv"},
      {"Break", 3, site + "/www.break.test/index/awareness-test.html", Press::Click,
       "/www.break.test/index/awareness-test.html", breakPage, "break.0",
       "/media/2008/4/Awareness_Test.flv", "Awareness_Test.flv"},
  };
  std::uint64_t size = 70000;
  std::vector<std::string> saved;
  for (const auto& d : downloads) {
    SCOPED_TRACE(d.name);
    dialogs.Boxes.clear();
    const std::string video = PatternBytes(size += 1000);
    Serve(d.mediaTarget, Reply::Ok(video));
    if (!d.pageTarget.empty()) {
      Serve(d.pageTarget, Reply::Ok(d.page));
      // Left by an earlier run, and longer than the page.
      WriteFile(Scratch(d.scratch), std::string(20000, 's'));
    }

    Go(d.typed, d.press);
    ASSERT_TRUE(DownloadEnded());

    const std::vector<ReceivedRequest> requests = NewRequests();
    if (d.pageTarget.empty()) {
      EXPECT_EQ(Targets(requests), std::vector<std::string>{d.mediaTarget});
      EXPECT_TRUE(Listing(here).empty());
    } else {
      ASSERT_EQ(Targets(requests), (std::vector<std::string>{d.pageTarget, d.mediaTarget}));
      const ReceivedRequest& page = requests[0];
      EXPECT_EQ(page.RequestLine(), "GET " + d.pageTarget + " HTTP/1.1");
      EXPECT_EQ(page.Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)");
      EXPECT_EQ(page.Header("Accept"), "text/html, */*");
      EXPECT_EQ(page.Header("Content-Type"), "text/html");
      EXPECT_EQ(ReadFile(Scratch(d.scratch)), d.page);
    }
    ExpectDownloadedAs(d.saved, video);
    EXPECT_EQ(window->cbb1->currentIndex(), d.siteChoice);
    saved.push_back(d.saved);
  }
  std::sort(saved.begin(), saved.end());
  EXPECT_EQ(Listing(videos), saved);
  EXPECT_TRUE(StrayFiles().empty());
  EXPECT_TRUE(shell.Addresses.empty());
}

TEST_F(SiteHandlerTest, AFailedPageReadIsADownloadError) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort());
  const struct {
    const char* name;
    std::string typed;
    std::optional<Reply> page;  // served at the typed address
    std::string scratch;
  } failures[] = {
      {"connection refused", refused + "/youtube.test/watch?v=a", {}, "youtube.0"},
      {"404 with a body", site + "/metacafe.test/watch/1/clip/",
       Reply::Status(404, YouTubePage("a") + "www.metacafe.test%5D%20a.flv\",\"gdaKey"), "google.0"},
      {"stalled past the time-out", site + "/break.test/stalled", Reply().Stall(), "break.0"},
      {"https", "https" + site.substr(4) + "/youtube.test/watch?v=a", {}, "youtube.0"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    dialogs.Boxes.clear();
    if (f.page) {
      Serve(f.typed.substr(site.size()), *f.page);
    }
    WriteFile(Scratch(f.scratch), "left by an earlier run");

    Go(f.typed);

    ExpectOneMessage(kDownloadError);
    ExpectIdleWithoutJob();
    EXPECT_EQ(Targets(NewRequests()),
              f.page ? std::vector<std::string>{f.typed.substr(site.size())} : std::vector<std::string>{});
    ASSERT_TRUE(fs::exists(Scratch(f.scratch)));
    EXPECT_EQ(ReadFile(Scratch(f.scratch)), "");
    EXPECT_TRUE(Listing(videos).empty());
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.OpenConnections() == 0; }, kLimit));
}

TEST_F(SiteHandlerTest, APageWithoutTheVideoIsReportedNotFound) {
  const QString youTube = "The YouTube URL is not correct, Please Retype URL";
  const QString metacafe = "The Metacafe Video URL is not correct, Please Retype URL";
  const QString breakSite = "The Break URL is not correct, Please Retype URL";
  const struct {
    const char* name;
    std::string target;
    std::optional<std::string> page;  // nothing: the page redirects to itself
    std::string scratch;
    QString message;
  } pages[] = {
      {"YouTube without player arguments", "/youtube.test/watch?v=a",
       "<html>var swfargs = {\"video_id\": \"a\", \"l\": 1, \"t\": \"T\", \"sk\": \"S\"};</html>",
       "youtube.0", youTube},
      {"YouTube arguments never closed", "/youtube.test/watch?v=b",
       "var swfArgs = {\"video_id\": \"b\", \"l\": 1, \"t\": \"T\", \"sk\": \"S\"}", "youtube.0", youTube},
      {"YouTube redirecting to itself", "/youtube.test/loop", std::nullopt, "youtube.0", youTube},
      {"Metacafe without the key marker", "/metacafe.test/watch/1/clip/",
       "<html>www.metacafe.test%5D%20clip.flv\",\"gdakey\":\"k\"</html>", "google.0", metacafe},
      {"Metacafe with an empty value", "/metacafe.test/watch/2/clip/",
       "www.metacafe.test%5D%\",\"gdaKey\":\"k\"", "google.0", metacafe},
      {"Break without a file name", "/break.test/a",
       "sGlobalContentFilePath='2008/4'; so.addVariable('videoPath', '" + site + "/media/');",
       "break.0", breakSite},
      {"Break with an empty file name", "/break.test/b",
       "sGlobalFileName=''; sGlobalContentFilePath='2008/4'; so.addVariable('videoPath', '" + site +
           "/media/');",
       "break.0", breakSite},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.name);
    dialogs.Boxes.clear();
    Serve(p.target, p.page ? Reply::Ok(*p.page) : Reply::Redirect(server.Url(p.target)));

    Go(site + p.target);

    ExpectOneMessage(p.message);
    ExpectIdleWithoutJob();
    EXPECT_EQ(ReadFile(Scratch(p.scratch)), p.page.value_or(""));
    const std::vector<std::string> targets = Targets(NewRequests());
    EXPECT_GE(targets.size(), p.page ? 1u : 2u);
    EXPECT_TRUE(std::all_of(targets.begin(), targets.end(),
                            [&](const std::string& t) { return t == p.target; }));
    EXPECT_TRUE(Listing(videos).empty());
  }
}

TEST_F(SiteHandlerTest, AScratchFileThatCannotBeCreatedIsAnError) {
  const struct {
    std::string typed;
    std::string scratch;
  } handlers[] = {
      {site + "/youtube.test/watch?v=a", "youtube.0"},
      {site + "/metacafe.test/watch/1/clip/", "google.0"},
      {site + "/break.test/a", "break.0"},
  };
  for (const auto& h : handlers) {
    SCOPED_TRACE(h.scratch);
    dialogs.Boxes.clear();
    fs::create_directory(Scratch(h.scratch));

    Go(h.typed, Press::Click);

    ASSERT_EQ(dialogs.Boxes.size(), 1u);
    EXPECT_EQ(dialogs.Boxes[0].kind, RecordingDialogs::Kind::Error);
    const std::string text = dialogs.Boxes[0].text.toStdString();
    const std::string start = "Cannot create file \"" + Scratch(h.scratch) + "\". ";
    EXPECT_EQ(text.substr(0, start.size()), start);
    EXPECT_GT(text.size(), start.size() + 1);
    EXPECT_EQ(text.back(), '.');
    ExpectIdleWithoutJob();
    EXPECT_TRUE(fs::is_directory(Scratch(h.scratch)));
    EXPECT_TRUE(NewRequests().empty());
  }
}

TEST_F(SiteHandlerTest, GoIsIgnoredWhileThePageIsReadAndTheWindowGoesOn) {
  MakeWindow(5s);
  const std::string target = "/youtube.test/watch?v=busy";
  const std::string video = PatternBytes(40000);
  Serve(target, SlowOk(YouTubePage("busy"), 1s));
  Serve(YouTubeMedia("busy"), Reply::Ok(video));

  // Acts as soon as the page request has reached the server, which holds
  // its answer back for a second.
  bool readRunning = false;
  std::string instructionsAfterPick;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (server.Requests().empty()) {
      return;
    }
    poll.stop();
    readRunning = !window->btn1->isEnabled() && window->SavedFileName.empty();
    QTest::keyClick(window->edt1, Qt::Key_Return);
    QTest::keyClick(window->edt1, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::mouseClick(window->btn1, Qt::LeftButton);
    window->btn1->click();
    window->cbb1->setFocus();
    QTest::keyClick(window->cbb1, Qt::Key_End);
    instructionsAfterPick = window->Instructions();
  });
  poll.start();

  Go(site + target);

  EXPECT_TRUE(readRunning);
  EXPECT_EQ(instructionsAfterPick, InstructionText(4, addresses));
  ASSERT_TRUE(DownloadEnded());
  EXPECT_EQ(Targets(NewRequests()), (std::vector<std::string>{target, YouTubeMedia("busy")}));
  ExpectDownloadedAs("busy.flv", video);
  EXPECT_EQ(window->Instructions(), InstructionText(4, addresses));
}

TEST_F(SiteHandlerTest, ClosingTheWindowDuringAPageReadEndsTheHandlerQuietly) {
  MakeWindow(30s);
  const std::string target = "/youtube.test/watch?v=stalled";
  Serve(target, Reply().Stall());
  bool closed = false;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!server.Requests().empty()) {
      poll.stop();
      closed = window->close();
    }
  });
  poll.start();

  const auto start = std::chrono::steady_clock::now();
  Go(site + target);
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_TRUE(closed);
  EXPECT_LT(took, 15s);
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(dialogs.Boxes.empty());
  EXPECT_TRUE(window->SavedFileName.empty());
  EXPECT_TRUE(window->GetPage.expired());

  window.reset();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialogs.Boxes.empty());
  EXPECT_EQ(Targets(NewRequests()), std::vector<std::string>{target});
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.OpenConnections() == 0; }, kLimit));
  EXPECT_TRUE(Listing(videos).empty());
}

TEST_F(SiteHandlerTest, HostileInputsEndInAMessageOrADownload) {
  const auto page = [](const std::string& args) {
    return "<script>var swfArgs = {" + args + ", \"hl\": \"en\"};</script>";
  };
  const struct {
    const char* name;
    QString typed;
    std::vector<std::pair<std::string, std::string>> pages;  // target, body
    QString message;    // a box, or
    std::string saved;  // a download saved under this name
    std::vector<std::string> targets;  // what the server saw
  } inputs[] = {
      {"control characters and a site",
       QString::fromStdString(site + "/youtube.test/a\r\nX-Evil: 1"), {}, kDownloadError, "", {}},
      {"control characters and a site, no http", QString::fromLatin1("youtube.test\x01\x1b[2J\x7f"), {},
       kTypeCorrectly, "", {}},
      {"a file name no file system holds",
       QString::fromStdString(site + "/youtube.test/watch?v=evil"),
       {{"/youtube.test/watch?v=evil",
         page("\"video_id\": \"../../evil:name\", \"l\": 7, \"t\": \"T\", \"sk\": \"S\"")}},
       {}, ".._.._evil_name.flv",
       {"/youtube.test/watch?v=evil", "/get_video?video_id=../../evil:name&l=7&t=T&s=S"}},
      {"blanks and bytes above 127 in a value",
       QString::fromStdString(site + "/youtube.test/watch?v=latin"),
       {{"/youtube.test/watch?v=latin",
         page("\"video_id\": \"vid\xE9o clip\", \"l\": 7, \"t\": \"T\", \"sk\": \"S\"")}},
       // Not UTF-8: the name holds a replacement character instead.
       {}, "vid\xEF\xBF\xBDo clip.flv",
       {"/youtube.test/watch?v=latin", "/get_video?video_id=vid%E9o%20clip&l=7&t=T&s=S"}},
      {"markers split across lines", QString::fromStdString(site + "/youtube.test/watch?v=split"),
       {{"/youtube.test/watch?v=split",
         "<script>\r\nvar swf\r\nArgs = {\"video_id\": \"spl\r\nit\", \"l\"\n: 3\r4, \"t\": \"T\",\r\n"
         " \"sk\": \"S\", \"hl\": \"en\"}\r\n;</script>"}},
       {}, "split.flv",
       {"/youtube.test/watch?v=split", "/get_video?video_id=split&l=34&t=T&s=S"}},
      {"bytes above 127 in the address",
       QString::fromStdString(site) + QString::fromUtf8("/youtube.test/caf\xC3\xA9 \xE2\x82\xAC"),
       {{"/youtube.test/caf%C3%A9%20%E2%82%AC",
         page("\"video_id\": \"cafe\", \"l\": 7, \"t\": \"T\", \"sk\": \"S\"")}},
       {}, "cafe.flv",
       {"/youtube.test/caf%C3%A9%20%E2%82%AC", "/get_video?video_id=cafe&l=7&t=T&s=S"}},
      {"bytes above 127 and a Break domain, no http",
       QString::fromUtf8("www.break.test/\xC3\xA9\xE2\x82\xAC"), {}, kBreakTypeCorrectly, "", {}},
      {"bytes above 127 in a FunnyorDie key",
       QString::fromStdString(site) + QString::fromUtf8("/funnyordie.test/videos/k\xC3\xA9y"),
       {}, {}, "k\xC3\xA9y.flv", {"/o16/k%C3%A9y.flv"}},
  };
  std::uint64_t size = 30000;
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.name);
    dialogs.Boxes.clear();
    const std::string video = PatternBytes(size += 100);
    for (const auto& [target, body] : in.pages) {
      Serve(target, Reply::Ok(body));
    }
    if (!in.saved.empty()) {
      Serve(in.targets.back(), Reply::Ok(video));
    }

    GoWithText(in.typed);

    if (in.saved.empty()) {
      ExpectOneMessage(in.message);
      EXPECT_TRUE(window->btn1->isEnabled());
      EXPECT_FALSE(window->pnl1->isVisible());
    } else {
      ASSERT_TRUE(DownloadEnded());
      ExpectDownloadedAs(in.saved, video);
    }
    EXPECT_EQ(Targets(NewRequests()), in.targets);
    EXPECT_TRUE(StrayFiles().empty()) << ::testing::PrintToString(StrayFiles());
  }
  EXPECT_TRUE(shell.Addresses.empty());
}

}  // namespace
