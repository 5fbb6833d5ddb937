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
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sites/SiteRules.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"
#include "window/Instructions.h"
#include "window/WindowFixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The window's message after a failed page read. Box texts are compared character for character,
// so any change to the wording must also be made here.
const QString kDownloadError = "Download error, please check your internet connection and retry";
// The Break cases in the tables expect kBreakTypeCorrectly instead, which differs from this text
// only by the capital T in "Type".
const QString kTypeCorrectly = "Please type URL correctly";
const QString kBreakTypeCorrectly = "Please Type URL correctly";

// Builds a page whose swfArgs object holds the given video_id and fixed l, t and sk values. A page
// served from YouTubePage(id) should lead the handler to request YouTubeMedia(id).
std::string YouTubePage(const std::string& videoId) {
  return "<html><head>\r\n<script type=\"text/javascript\">\r\n"
         "var swfArgs = {\"video_id\": \"" +
         videoId +
         "\", \"l\": 212, \"t\": \"OEgsToPDskK\", \"sk\": \"vZ3mQ\", \"hl\": \"en\"};\r\n"
         "</script></head><body>player</body></html>\r\n";
}

// The handler is expected to copy video_id, l and t, and to send the page's "sk" value as "s". For
// example, YouTubeMedia("busy") asks for video_id=busy&l=212 plus the same t and sk values.
std::string YouTubeMedia(const std::string& videoId) {
  return "/get_video?video_id=" + videoId + "&l=212&t=OEgsToPDskK&s=vZ3mQ";
}

// An answer that comes only after a pause, so Go finds the page read running.
Reply SlowOk(const std::string& body, std::chrono::milliseconds delay) {
  // Content-Length is the body's byte count, and Connection: close ends the exchange after the
  // body, so only the pause sets the timing.
  return Reply().Pause(delay).Send("HTTP/1.1 200 OK\r\nContent-Length: " +
                                   std::to_string(body.size()) +
                                   "\r\nConnection: close\r\n\r\n" + body);
}

// The fixture's window, dialogs, shell and loopback server are shared by every case of a test, so
// each loop clears the recorded boxes or addresses it checks.
class SiteHandlerTest : public WindowFixture {
protected:
  // Rebuilds the window with default settings except the page time-out. The tests that hold an
  // answer back or stall call this before anything else.
  void MakeWindowWithPageTimeout(std::chrono::milliseconds pageTimeout) {
    TForm1::Settings settings = DefaultSettings();
    settings.PageTimeout = pageTimeout;
    MakeWindow(std::move(settings));
  }

  // Files anywhere but in the video folder or as a scratch file in the
  // current folder; both are writable, so nothing goes to the user's folders.
  std::vector<std::string> StrayFiles() const {
    // An entry counts as stray if it is not directly in here or its name is not one of the three
    // scratch names. A scratch name inside a subfolder is therefore still stray.
    std::vector<std::string> stray;
    for (const auto& entry : fs::recursive_directory_iterator(here)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().parent_path() != fs::path(here) ||
          (name != "youtube.0" && name != "google.0" && name != "break.0")) {
        stray.push_back(entry.path().string());
      }
    }
    // Only the video folder itself and its direct children pass. A file nested deeper below videos
    // is reported.
    for (const auto& entry : fs::recursive_directory_iterator(program.Path())) {
      if (entry.path() != fs::path(videos) && entry.path().parent_path() != fs::path(videos)) {
        stray.push_back(entry.path().string());
      }
    }
    // The user folder must stay empty altogether.
    for (const auto& entry : fs::recursive_directory_iterator(user.Path())) {
      stray.push_back(entry.path().string());
    }
    // Where a video named "../../evil:name" would land if its name were used as it is.
    const fs::path escaped = fs::path(program.Path()).parent_path() / "evil:name.flv";
    // This path lies outside every folder walked above, so it is checked on its own.
    if (fs::exists(escaped)) {
      stray.push_back(escaped.string());
    }
    return stray;
  }

  // An ASSERT failure here returns only from this helper, and the calling test goes on.
  void ExpectOneMessage(const QString& text) {
    ASSERT_EQ(dialogs.Boxes.size(), 1u);
    EXPECT_EQ(dialogs.Boxes[0].kind, RecordingDialogs::Kind::Message);
    EXPECT_EQ(dialogs.Boxes[0].text.toStdString(), text.toStdString());
  }

  // Checks the whole end state of a download: the saved name, and the single Yes/No box recorded
  // while the panel was shown and Go was disabled. It then checks the window restored afterwards,
  // the bytes on disk, and that no name with ".down" appended is left.
  void ExpectDownloadedAs(const std::string& name, const std::string& bytes) {
    const std::string saved = Join(videos, name);
    EXPECT_EQ(window->SavedFileName, saved);
    ASSERT_EQ(dialogs.Boxes.size(), 1u);
    const RecordingDialogs::Box& box = dialogs.Boxes[0];
    EXPECT_EQ(box.kind, RecordingDialogs::Kind::AskYesNo);
    EXPECT_EQ(box.caption, "Congratulation");
    EXPECT_EQ(box.text.toStdString(), "Download finished. The video is saved as " + saved +
                                          ". Do you want to open the folder to view the video?");
    EXPECT_TRUE(box.panelShown);
    EXPECT_FALSE(box.goEnabled);
    EXPECT_FALSE(window->pnl1->isVisible());
    EXPECT_TRUE(window->btn1->isEnabled());
    EXPECT_EQ(ReadFile(saved), bytes);
    EXPECT_FALSE(fs::exists(saved + ".down"));
  }
};

// Text naming no site opens a search. The typed text is sent percent-encoded after a fixed prefix,
// and nothing is read or written.
TEST_F(SiteHandlerTest, GoOpensASearchForTextNamingNoSite) {
  const std::string prefix = site + "/search/index.html?cx=engine-1&cof=FORID%3A11&q=";
  QString longText;
  std::string longQuery;
  // Each encoded repetition is 14 characters, so the expected query is 12800 × 14 = 179200
  // characters.
  for (int i = 0; i < 12800; ++i) {  // 102400 bytes
    longText += "cats \"v\"";
    longQuery += "cats%20%22v%22";
  }
  // Reserved marks are encoded with capital hex and unreserved marks stay as typed. Empty text
  // still opens the search, with an empty q.
  const struct Search {
    const char* name;
    QString typed;
    bool byKeys;  // typed with the keyboard, or set as a whole
    std::string query;
  } searches[] = {
      {.name = "words", .typed = "funny cat videos", .byKeys = true, .query = "funny%20cat%20videos"},
      {.name = "marks that change a query",
       .typed = "a\"b#c%d&e+f<g>h=i[j\\k]l^m{n|o}p`q",
       .byKeys = true,
       .query = "a%22b%23c%25d%26e%2Bf%3Cg%3Eh%3Di%5Bj%5Ck%5Dl%5Em%7Bn%7Co%7Dp%60q"},
      {.name = "marks kept as typed",
       .typed = "-._~:/?@!$'()*,;AZaz09",
       .byKeys = true,
       .query = "-._~:/?@!$'()*,;AZaz09"},
      {.name = "a domain without its site",
       .typed = "youtube.tst metacafe break funnyordie",
       .byKeys = true,
       .query = "youtube.tst%20metacafe%20break%20funnyordie"},
      {.name = "empty", .typed = "", .byKeys = true, .query = ""},
      {.name = "control bytes",
       .typed = QString::fromLatin1("a\tb\x01" "c\x7f" "d"),
       .byKeys = false,
       .query = "a%09b%01c%7Fd"},
      {.name = "bytes above 127",
       .typed = QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC"),
       .byKeys = false,
       .query = "caf%C3%A9%20%E2%82%AC"},
      {.name = "100 KB", .typed = longText, .byKeys = false, .query = longQuery},
  };
  // Captured before the loop, because a search must leave the instructions and their label as they
  // were.
  const std::string instructions = window->Instructions();
  const QString shown = window->lbl5->text();
  for (const Search& s : searches) {
    SCOPED_TRACE(s.name);
    shell.Addresses.clear();
    // Control bytes, bytes above 127 and the 100 KB text are set with GoWithText rather than typed
    // key by key.
    if (s.byKeys) {
      Go(s.typed.toStdString());
    } else {
      GoWithText(s.typed);
    }

    // Each search opens exactly one address, shows no box and switches the choice to SearchChoice
    // while keeping the text.
    ASSERT_EQ(shell.Addresses.size(), 1u);
    EXPECT_EQ(shell.Addresses[0].toStdString(), prefix + s.query);
    EXPECT_EQ(window->cbb1->currentIndex(), SearchChoice);
    EXPECT_TRUE(window->edt1->text() == s.typed);
    EXPECT_EQ(window->Instructions(), instructions);
    EXPECT_EQ(window->lbl5->text().toStdString(), shown.toStdString());
    EXPECT_TRUE(dialogs.Boxes.empty());
    ExpectIdleWithoutJob();
  }
  // After all searches: no folder opened, no request made and no file written.
  EXPECT_TRUE(shell.Folders.empty());
  EXPECT_TRUE(NewRequests().empty());
  EXPECT_TRUE(Listing(here).empty());
  EXPECT_TRUE(Listing(program.Path()).empty());
}

// Site choices the Go command shows, one after the other, and the handler
// that then runs; these texts lack what their handler needs, so each ends
// with its own message before anything is read.
TEST_F(SiteHandlerTest, GoRunsTheHandlerOfTheLastSiteTheTextNames) {
  // picked is the choice before Go, and shown is every choice the combo passes through during Go.
  // The last choice in shown is the site the text names last.
  const struct Command {
    const char* name;
    std::string typed;
    SiteChoice picked;  // by the user, before typing
    std::vector<SiteChoice> shown;
    QString message = {};  // empty: a search
  } commands[] = {
      {.name = "YouTube and Break",
       .typed = "youtube.test and break.test",
       .picked = FunnyorDieChoice,
       .shown = {SearchChoice, YouTubeChoice, BreakChoice},
       .message = kBreakTypeCorrectly},
      {.name = "Break and YouTube",
       .typed = "break.test youtube.test",
       .picked = SearchChoice,
       .shown = {YouTubeChoice, BreakChoice},
       .message = kBreakTypeCorrectly},
      {.name = "Metacafe and FunnyorDie",
       .typed = "funnyordie.test metacafe.test",
       .picked = YouTubeChoice,
       .shown = {SearchChoice, MetacafeChoice, FunnyorDieChoice},
       .message = kTypeCorrectly},
      {.name = "domain in capitals",
       .typed = "WWW.YOUTUBE.TEST/watch?v=a",
       .picked = SearchChoice,
       .shown = {YouTubeChoice},
       .message = kTypeCorrectly},
      {.name = "HTTP in capitals",
       .typed = "HTTP://www.YouTube.test/watch?v=a",
       .picked = BreakChoice,
       .shown = {SearchChoice, YouTubeChoice},
       .message = kTypeCorrectly},
      {.name = "Watch in capitals",
       .typed = "http://www.metacafe.test/Watch/1822215/clip/",
       .picked = MetacafeChoice,
       .shown = {SearchChoice, MetacafeChoice},
       .message = kTypeCorrectly},
      {.name = "Break without http",
       .typed = "www.Break.test/index/clip.html",
       .picked = YouTubeChoice,
       .shown = {SearchChoice, BreakChoice},
       .message = kBreakTypeCorrectly},
      {.name = "FunnyorDie without videos",
       .typed = "http://www.funnyordie.test/video/3f7",
       .picked = FunnyorDieChoice,
       .shown = {SearchChoice, FunnyorDieChoice},
       .message = kTypeCorrectly},
      {.name = "no site", .typed = "funny cats", .picked = MetacafeChoice, .shown = {SearchChoice}},
  };
  for (const Command& c : commands) {
    SCOPED_TRACE(c.name);
    dialogs.Boxes.clear();
    shell.Addresses.clear();
    fs::remove_all(videos);

    // Home followed by picked presses of Down selects index picked, as the assertion below
    // confirms.
    window->cbb1->setFocus();
    QTest::keyClick(window->cbb1, Qt::Key_Home);
    for (int i = 0; i < c.picked; ++i) {
      QTest::keyClick(window->cbb1, Qt::Key_Down);
    }
    ASSERT_EQ(window->cbb1->currentIndex(), c.picked);
    // The instructions follow the user's pick, and the checks below show that Go's own choices
    // leave them unchanged.
    ASSERT_EQ(window->Instructions(), InstructionText(c.picked, addresses));
    const QString shownInstructions = window->lbl5->text();

    std::vector<SiteChoice> shown;
    // Records the order of choices. For example, "youtube.test and break.test" with FunnyorDie
    // picked passes Search, YouTube, then Break.
    const auto watch = QObject::connect(window->cbb1, &QComboBox::currentIndexChanged, [&](int index) {
      shown.push_back(static_cast<SiteChoice>(index));
    });
    Go(c.typed);
    // Disconnected before the next case, since the lambda refers to this iteration's vector.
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
      // Go is still enabled while this box is up, so the handler stopped before disabling it.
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

// Runs each site's handler end to end against pages shaped like the site's. It checks the requests
// sent, the scratch copy of the page and the saved video.
TEST_F(SiteHandlerTest, EachSiteSavesItsVideo) {
  const std::string metacafeValue = "20Paper_Illusion.flv?__gda__=1213_4f2c";
  // The value after "%5D%" is what the expected media target appends to
  // "/ItemFiles/%5BFrom%20www.metacafe.test%5D%".
  const std::string metacafePage =
      "<html>\r\n<script>\r\nvar flashVars = {\"mediaData\":\"{\\\"mediaURL\\\":\\\"www.metacafe.test%5D%" +
      metacafeValue + "\",\"gdaKey\":\"k9\"}\";\r\n</script>\r\n</html>\r\n";
  // The expected media target is videoPath, then the content path, a slash, the file name and
  // ".flv": "/media/2008/4/Awareness_Test.flv".
  const std::string breakPage =
      "<html><script>\r\nvar sGlobalFileName='Awareness_Test';\r\n"
      "var sGlobalContentFilePath='2008/4';\r\n"
      "so.addVariable('videoPath', '" + site + "/media/');\r\n</script></html>\r\n";
  const struct Download {
    const char* name;
    SiteChoice siteChoice;
    std::string typed;
    Press press;
    std::string pageTarget = {};  // empty: the handler reads no page
    std::string page = {};
    std::string scratch = {};
    std::string mediaTarget;
    std::string saved;
  } downloads[] = {
      {.name = "FunnyorDie, key in its own case",
       .siteChoice = FunnyorDieChoice,
       .typed = site + "/www.FunnyOrDie.test/Videos/3f716FFebe",
       .press = Press::Enter,
       .mediaTarget = "/o16/3f716FFebe.flv",
       .saved = "3f716FFebe.flv"},
      {.name = "YouTube",
       .siteChoice = YouTubeChoice,
       .typed = site + "/youtube.test/watch?v=7tL4ENF1XAI",
       .press = Press::Click,
       .pageTarget = "/youtube.test/watch?v=7tL4ENF1XAI",
       .page = YouTubePage("7tL4ENF1XAI"),
       .scratch = "youtube.0",
       .mediaTarget = YouTubeMedia("7tL4ENF1XAI"),
       .saved = "7tL4ENF1XAI.flv"},
      {.name = "Metacafe",
       .siteChoice = MetacafeChoice,
       .typed = site + "/metacafe.test/watch/1822215/paper_illusion/",
       .press = Press::Enter,
       .pageTarget = "/metacafe.test/watch/1822215/paper_illusion/",
       .page = metacafePage,
       .scratch = "google.0",
       .mediaTarget = "/ItemFiles/%5BFrom%20www.metacafe.test%5D%" + metacafeValue,
       .saved = "paper_illusion.flv"},
      {.name = "Break",
       .siteChoice = BreakChoice,
       .typed = site + "/www.break.test/index/awareness-test.html",
       .press = Press::Click,
       .pageTarget = "/www.break.test/index/awareness-test.html",
       .page = breakPage,
       .scratch = "break.0",
       .mediaTarget = "/media/2008/4/Awareness_Test.flv",
       .saved = "Awareness_Test.flv"},
  };
  // Sizes grow by 1000 per case, 71000 then 72000 and so on. This gives every video a different
  // length, so a file left by an earlier case cannot pass for this one.
  std::uint64_t size = 70000;
  std::vector<std::string> saved;
  for (const Download& d : downloads) {
    SCOPED_TRACE(d.name);
    dialogs.Boxes.clear();
    const std::string video = PatternBytes(size += 1000);
    Serve(d.mediaTarget, Reply::Ok(video));
    // FunnyorDie reads no page: its media target comes straight from the key, which keeps its
    // case.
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
      // The scratch file was 20000 bytes before the run, so equality proves the handler replaced
      // its contents rather than writing over the start.
      EXPECT_EQ(ReadFile(Scratch(d.scratch)), d.page);
    }
    ExpectDownloadedAs(d.saved, video);
    EXPECT_EQ(window->cbb1->currentIndex(), d.siteChoice);
    saved.push_back(d.saved);
  }
  // Listing is compared against the saved names in sorted order.
  std::sort(saved.begin(), saved.end());
  EXPECT_EQ(Listing(videos), saved);
  EXPECT_TRUE(StrayFiles().empty());
  EXPECT_TRUE(shell.Addresses.empty());
}

// Each way of failing to read the page must end in the download error, with an emptied scratch
// file and no video.
TEST_F(SiteHandlerTest, AFailedPageReadIsADownloadError) {
  // ClosedPort gives a port nothing listens on, so the connection is refused.
  const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort());
  const struct Failure {
    const char* name;
    std::string typed;
    std::optional<Reply> page = {};  // served at the typed address
    std::string scratch;
  } failures[] = {
      {.name = "connection refused", .typed = refused + "/youtube.test/watch?v=a", .scratch = "youtube.0"},
      {.name = "404 with a body",
       .typed = site + "/metacafe.test/watch/1/clip/",
       .page = Reply::Status(404, YouTubePage("a") + "www.metacafe.test%5D%20a.flv\",\"gdaKey"),
       .scratch = "google.0"},
      {.name = "stalled past the time-out",
       .typed = site + "/break.test/stalled",
       .page = Reply().Stall(),
       .scratch = "break.0"},
      {.name = "https",
       .typed = "https" + site.substr(4) + "/youtube.test/watch?v=a",
       .scratch = "youtube.0"},
  };
  // In the https case, substr(4) drops "http" and keeps "://host:port". The plain loopback server
  // then records no request target.
  for (const Failure& f : failures) {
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
  // A stalled or refused read must not leave a connection open once its case ends.
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.OpenConnections() == 0; }, kLimit));
}

// A page read that succeeds but lacks what the handler looks for ends in the site's own message.
// The marker matches are case-sensitive, as the "swfargs" and "gdakey" cases show.
TEST_F(SiteHandlerTest, APageWithoutTheVideoIsReportedNotFound) {
  const QString youTube = "The YouTube URL is not correct, Please Retype URL";
  const QString metacafe = "The Metacafe Video URL is not correct, Please Retype URL";
  const QString breakSite = "The Break URL is not correct, Please Retype URL";
  const struct Page {
    const char* name;
    std::string target;
    std::optional<std::string> page;  // nothing: the page redirects to itself
    std::string scratch;
    QString message;
  } pages[] = {
      {.name = "YouTube without player arguments",
       .target = "/youtube.test/watch?v=a",
       .page = "<html>var swfargs = {\"video_id\": \"a\", \"l\": 1, \"t\": \"T\", \"sk\": \"S\"};</html>",
       .scratch = "youtube.0",
       .message = youTube},
      {.name = "YouTube arguments never closed",
       .target = "/youtube.test/watch?v=b",
       .page = "var swfArgs = {\"video_id\": \"b\", \"l\": 1, \"t\": \"T\", \"sk\": \"S\"}",
       .scratch = "youtube.0",
       .message = youTube},
      {.name = "YouTube redirecting to itself",
       .target = "/youtube.test/loop",
       .page = std::nullopt,
       .scratch = "youtube.0",
       .message = youTube},
      {.name = "Metacafe without the key marker",
       .target = "/metacafe.test/watch/1/clip/",
       .page = "<html>www.metacafe.test%5D%20clip.flv\",\"gdakey\":\"k\"</html>",
       .scratch = "google.0",
       .message = metacafe},
      {.name = "Metacafe with an empty value",
       .target = "/metacafe.test/watch/2/clip/",
       .page = "www.metacafe.test%5D%\",\"gdaKey\":\"k\"",
       .scratch = "google.0",
       .message = metacafe},
      {.name = "Break without a file name",
       .target = "/break.test/a",
       .page = "sGlobalContentFilePath='2008/4'; so.addVariable('videoPath', '" + site + "/media/');",
       .scratch = "break.0",
       .message = breakSite},
      {.name = "Break with an empty file name",
       .target = "/break.test/b",
       .page = "sGlobalFileName=''; sGlobalContentFilePath='2008/4'; so.addVariable('videoPath', '" +
               site + "/media/');",
       .scratch = "break.0",
       .message = breakSite},
  };
  for (const Page& p : pages) {
    SCOPED_TRACE(p.name);
    dialogs.Boxes.clear();
    // With no page given, the target redirects to its own address.
    Serve(p.target, p.page ? Reply::Ok(*p.page) : Reply::Redirect(server.Url(p.target)));

    Go(site + p.target);

    ExpectOneMessage(p.message);
    ExpectIdleWithoutJob();
    // The scratch file holds the page as read, and holds nothing for the redirect loop.
    EXPECT_EQ(ReadFile(Scratch(p.scratch)), p.page.value_or(""));
    // A page read makes at most 15 requests, the first one included.
    EXPECT_EQ(Targets(NewRequests()), std::vector<std::string>(p.page ? 1 : 15, p.target));
    EXPECT_TRUE(Listing(videos).empty());
  }
}

// A folder at the scratch path makes creating the file fail. The Error box then names the path and
// gives a reason ending with a full stop, and no request goes out.
TEST_F(SiteHandlerTest, AScratchFileThatCannotBeCreatedIsAnError) {
  const struct Handler {
    std::string typed;
    std::string scratch;
  } handlers[] = {
      {.typed = site + "/youtube.test/watch?v=a", .scratch = "youtube.0"},
      {.typed = site + "/metacafe.test/watch/1/clip/", .scratch = "google.0"},
      {.typed = site + "/break.test/a", .scratch = "break.0"},
  };
  for (const Handler& h : handlers) {
    SCOPED_TRACE(h.scratch);
    dialogs.Boxes.clear();
    fs::create_directory(Scratch(h.scratch));

    Go(h.typed, Press::Click);

    ASSERT_EQ(dialogs.Boxes.size(), 1u);
    EXPECT_EQ(dialogs.Boxes[0].kind, RecordingDialogs::Kind::Error);
    const std::string text = dialogs.Boxes[0].text.toStdString();
    const std::string start = "Cannot create file \"" + Scratch(h.scratch) + "\". ";
    EXPECT_EQ(text.substr(0, start.size()), start);
    // Beyond the fixed start there must be at least two characters: some reason and its final full
    // stop.
    EXPECT_GT(text.size(), start.size() + 1);
    EXPECT_EQ(text.back(), '.');
    ExpectIdleWithoutJob();
    EXPECT_TRUE(fs::is_directory(Scratch(h.scratch)));
    EXPECT_TRUE(NewRequests().empty());
  }
}

// While the page read runs, every way of pressing Go is ignored, yet the site choice can still
// change.
TEST_F(SiteHandlerTest, GoIsIgnoredWhileThePageIsReadAndTheWindowGoesOn) {
  MakeWindowWithPageTimeout(5s);
  const std::string target = "/youtube.test/watch?v=busy";
  const std::string video = PatternBytes(40000);
  // The answer waits one second, well inside the five-second time-out, so the read is still
  // running when the presses arrive.
  Serve(target, SlowOk(YouTubePage("busy"), 1s));
  Serve(YouTubeMedia("busy"), Reply::Ok(video));

  // Acts as soon as the page request has reached the server, which holds
  // its answer back for a second.
  bool readRunning = false;
  std::string instructionsAfterPick;
  QTimer poll;
  poll.setInterval(5);
  // Polls every 5 ms until the server has seen the request, then stops polling so the presses are
  // sent only once.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (server.Requests().empty()) {
      return;
    }
    poll.stop();
    // Go disabled with nothing saved yet marks the page read as running.
    readRunning = !window->btn1->isEnabled() && window->SavedFileName.empty();
    // Return and keypad Enter in the box, then a mouse click and a programmatic click on Go: none
    // may start a second Go.
    QTest::keyClick(window->edt1, Qt::Key_Return);
    QTest::keyClick(window->edt1, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::mouseClick(window->btn1, Qt::LeftButton);
    window->btn1->click();
    window->cbb1->setFocus();
    // End picks the last choice, FunnyorDie, which the instructions must follow.
    QTest::keyClick(window->cbb1, Qt::Key_End);
    instructionsAfterPick = window->Instructions();
  });
  poll.start();

  Go(site + target);

  EXPECT_TRUE(readRunning);
  EXPECT_EQ(instructionsAfterPick, InstructionText(FunnyorDieChoice, addresses));
  ASSERT_TRUE(DownloadEnded());
  // Only the page and the media were requested, so the extra presses made no requests.
  EXPECT_EQ(Targets(NewRequests()), (std::vector<std::string>{target, YouTubeMedia("busy")}));
  ExpectDownloadedAs("busy.flv", video);
  EXPECT_EQ(window->Instructions(), InstructionText(FunnyorDieChoice, addresses));
}

// Closing the window while a read stalls must end the handler without a box, a saved file or a
// live page read.
TEST_F(SiteHandlerTest, ClosingTheWindowDuringAPageReadEndsTheHandlerQuietly) {
  // The time-out is 30 s while the limit below is 15 s, so the close, not the time-out, must end
  // Go.
  MakeWindowWithPageTimeout(30s);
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

  // Destroying the window and flushing deferred deletes shows that no box appears late and no
  // request or connection is left.
  window.reset();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialogs.Boxes.empty());
  EXPECT_EQ(Targets(NewRequests()), std::vector<std::string>{target});
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.OpenConnections() == 0; }, kLimit));
  EXPECT_TRUE(Listing(videos).empty());
}

// Hostile addresses and page values must end in exactly one message or one download, with no file
// outside the video folder.
TEST_F(SiteHandlerTest, HostileInputsEndInAMessageOrADownload) {
  // Wraps the given arguments in a swfArgs object closed the way the handler expects.
  const auto page = [](const std::string& args) {
    return "<script>var swfArgs = {" + args + ", \"hl\": \"en\"};</script>";
  };
  // Each ends either in a message box or in a download saved under a name.
  const struct Input {
    const char* name;
    QString typed;
    std::vector<std::pair<std::string, std::string>> pages = {};  // target, body
    QString message = {};
    std::string saved = {};
    std::vector<std::string> targets = {};  // what the server saw
  } inputs[] = {
      {.name = "control characters and a site",
       .typed = QString::fromStdString(site + "/youtube.test/a\r\nX-Evil: 1"),
       .message = kDownloadError},
      {.name = "control characters and a site, no http",
       .typed = QString::fromLatin1("youtube.test\x01\x1b[2J\x7f"),
       .message = kTypeCorrectly},
      {.name = "a file name no file system holds",
       .typed = QString::fromStdString(site + "/youtube.test/watch?v=evil"),
       .pages = {{"/youtube.test/watch?v=evil",
                  page("\"video_id\": \"../../evil:name\", \"l\": 7, \"t\": \"T\", \"sk\": \"S\"")}},
       .saved = ".._.._evil_name.flv",
       .targets = {"/youtube.test/watch?v=evil", "/get_video?video_id=../../evil:name&l=7&t=T&s=S"}},
      {.name = "blanks and bytes above 127 in a value",
       .typed = QString::fromStdString(site + "/youtube.test/watch?v=latin"),
       .pages = {{"/youtube.test/watch?v=latin",
                  page("\"video_id\": \"vid\xE9o clip\", \"l\": 7, \"t\": \"T\", \"sk\": \"S\"")}},
       // Not UTF-8: the name holds a replacement character instead.
       .saved = "vid\xEF\xBF\xBDo clip.flv",
       .targets = {"/youtube.test/watch?v=latin", "/get_video?video_id=vid%E9o%20clip&l=7&t=T&s=S"}},
      {.name = "markers split across lines",
       .typed = QString::fromStdString(site + "/youtube.test/watch?v=split"),
       .pages = {{"/youtube.test/watch?v=split",
                  "<script>\r\nvar swf\r\nArgs = {\"video_id\": \"spl\r\nit\", \"l\"\n: 3\r4, "
                  "\"t\": \"T\",\r\n \"sk\": \"S\", \"hl\": \"en\"}\r\n;</script>"}},
       .saved = "split.flv",
       .targets = {"/youtube.test/watch?v=split", "/get_video?video_id=split&l=34&t=T&s=S"}},
      {.name = "bytes above 127 in the address",
       .typed = QString::fromStdString(site) + QString::fromUtf8("/youtube.test/caf\xC3\xA9 \xE2\x82\xAC"),
       .pages = {{"/youtube.test/caf%C3%A9%20%E2%82%AC",
                  page("\"video_id\": \"cafe\", \"l\": 7, \"t\": \"T\", \"sk\": \"S\"")}},
       .saved = "cafe.flv",
       .targets = {"/youtube.test/caf%C3%A9%20%E2%82%AC", "/get_video?video_id=cafe&l=7&t=T&s=S"}},
      {.name = "bytes above 127 and a Break domain, no http",
       .typed = QString::fromUtf8("www.break.test/\xC3\xA9\xE2\x82\xAC"),
       .message = kBreakTypeCorrectly},
      {.name = "bytes above 127 in a FunnyorDie key",
       .typed = QString::fromStdString(site) + QString::fromUtf8("/funnyordie.test/videos/k\xC3\xA9y"),
       .saved = "k\xC3\xA9y.flv",
       .targets = {"/o16/k%C3%A9y.flv"}},
  };
  // Sizes grow by 100 per case, 30100 then 30200 and so on, so each case's video is unique.
  std::uint64_t size = 30000;
  for (const Input& in : inputs) {
    SCOPED_TRACE(in.name);
    // Checks the table itself: exactly one of message and saved must be set.
    ASSERT_NE(in.message.isEmpty(), in.saved.empty()) << "exactly one outcome";
    dialogs.Boxes.clear();
    const std::string video = PatternBytes(size += 100);
    for (const auto& [target, body] : in.pages) {
      Serve(target, Reply::Ok(body));
    }
    // The media is served at the last expected target, which is where the handler should fetch the
    // video.
    if (!in.saved.empty()) {
      Serve(in.targets.back(), Reply::Ok(video));
    }

    // The CRLF case reaches the server with no target at all, and ends in the download error. In
    // the "evil" case, '/' and ':' in the saved name become '_' while the request keeps the raw
    // value. In the split case, CR and LF are dropped inside markers and values, so "3\r4" becomes
    // 34.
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
    // On failure the message lists the stray paths found.
    EXPECT_TRUE(StrayFiles().empty()) << ::testing::PrintToString(StrayFiles());
  }
  // No hostile input opened a search.
  EXPECT_TRUE(shell.Addresses.empty());
}

}  // namespace
