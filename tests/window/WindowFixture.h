#pragma once

// The window as the program makes it, with loopback addresses for every site
// and seam: a scripted server that plays the sites, recorders for the boxes
// and the shell, and temporary folders for the program, the user and the
// current folder.

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "job/Notices.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"
#include "window/Recorders.h"
#include "window/Unit1.h"

// A path as the program writes it: joined with the system's own separator.
inline std::string Join(const std::string& folder, const std::string& name) {
  return folder + static_cast<char>(std::filesystem::path::preferred_separator) + name;
}

inline constexpr int kLimit = 10000;  // ms; for waits on jobs and events

// Every site, the search page and the links point at one loopback server.
// The domains differ from the real ones, and each site's address differs
// from the others', so a text shows which of these it came from. YouTube's
// is the server itself, which also serves its videos.
inline BuiltInAddresses LoopbackAddresses(const LoopbackServer& server) {
  BuiltInAddresses a;
  a.YouTubeDomain = "youtube.test";
  a.MetacafeDomain = "metacafe.test";
  a.BreakDomain = "break.test";
  a.FunnyorDieDomain = "funnyordie.test";
  a.YouTubeSite = server.Url("");
  a.MetacafeSite = server.Url("/metacafe.test");
  a.BreakSite = server.Url("/break.test");
  a.FunnyorDieSite = server.Url("/funnyordie.test");
  a.MetacafeHost = "www.metacafe.test";
  a.MetacafeMedia = server.Url("");
  a.FunnyorDieMedia = server.Url("");
  a.SearchPage = server.Url("/search");
  a.SearchEngineId = "engine-1";
  a.MakerSite = server.Url("/maker");
  a.MakerSiteText = "maker.test";
  a.DonationPage = server.Url("/donate");
  a.DonationPayee = "someone%40maker.test";
  return a;
}

inline std::vector<std::string> Targets(const std::vector<ReceivedRequest>& requests) {
  std::vector<std::string> targets;
  for (const ReceivedRequest& request : requests) {
    targets.push_back(request.Target());
  }
  return targets;
}

// The names in a folder, sorted; empty when it does not exist.
inline std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class WindowFixture : public ::testing::Test {
protected:
  enum class Press { Enter, Click };

  void SetUp() override {
    StopRequested = false;
    environment.UnsetProxies();
    previousFolder = std::filesystem::current_path();
    std::filesystem::current_path(work.Path());
    here = std::filesystem::current_path().string();
    MakeWindow(DefaultSettings());
  }

  void TearDown() override {
    // A job still running is stopped by the window before its folder goes.
    window.reset();
    QCoreApplication::processEvents();
    std::filesystem::current_path(previousFolder);
    StopRequested = false;
  }

  // A short page time-out, so a stalled page read fails quickly.
  TForm1::Settings DefaultSettings() const {
    TForm1::Settings settings;
    settings.Addresses = addresses;
    settings.ProgramFolder = Join(program.Path(), "");
    settings.PageTimeout = std::chrono::milliseconds(300);
    settings.UserVideosFolder = userVideos;
    settings.UserCacheFolder = userCache;
    return settings;
  }

  void MakeWindow(TForm1::Settings settings) {
    window.reset();
    window = std::make_unique<TForm1>(std::move(settings), dialogs, shell);
    dialogs.Window = window.get();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  // Answers requests for `target` with `reply` from now on; anything else
  // gets a 404.
  void Serve(const std::string& target, Reply reply) {
    std::lock_guard lock(routesMutex);
    routes.insert_or_assign(target, std::move(reply));
  }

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

  // The job started last has ended and its box is up (or answered).
  bool DownloadEnded(std::size_t boxes = 1) {
    const bool ended = QTest::qWaitFor(
        [&] { return dialogs.Boxes.size() >= boxes && window->GetPage.expired(); }, kLimit);
    QCoreApplication::processEvents();
    return ended;
  }

  std::string Scratch(const std::string& name) const { return Join(here, name); }

  // The window is back where it started a command: nothing running, Go usable.
  void ExpectIdleWithoutJob() {
    EXPECT_TRUE(window->btn1->isEnabled());
    EXPECT_FALSE(window->pnl1->isVisible());
    EXPECT_TRUE(window->GetPage.expired());
    EXPECT_TRUE(window->SavedFileName.empty());
  }

  ScopedEnvironment environment;
  TempDir work;     // the current folder while a test runs
  TempDir program;  // the folder the program runs from
  TempDir user;     // the user's own folders
  std::filesystem::path previousFolder;
  std::string here;
  std::string videos = Join(program.Path(), "My Videos");
  std::string userVideos = Join(user.Path(), "Videos");
  std::string userCache = Join(user.Path(), "cache");

  std::mutex routesMutex;
  std::map<std::string, Reply> routes;
  LoopbackServer server{[this](const ReceivedRequest& request) {
    std::lock_guard lock(routesMutex);
    const auto route = routes.find(request.Target());
    return route == routes.end() ? Reply::Status(404, "<html>no such page</html>") : route->second;
  }};
  std::size_t seenRequests = 0;

  BuiltInAddresses addresses = LoopbackAddresses(server);
  std::string site = server.Url("");
  RecordingDialogs dialogs;
  RecordingShell shell;
  std::unique_ptr<TForm1> window;
};
