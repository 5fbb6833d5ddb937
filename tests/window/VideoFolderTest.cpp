// Where the videos and the page copies go: beside the program when the user
// can write there, otherwise in the user's own folders.

#include <QDir>
#include <QStandardPaths>

#include <filesystem>

#include "window/Folders.h"
#include "window/Messages.h"
#include "window/WindowFixture.h"

namespace fs = std::filesystem;

namespace {

// Builds the text of the box that reports a saved file, which names its full path.
std::string SuccessText(const std::string& saved) {
  return std::string(Messages::SuccessStart) + saved + Messages::SuccessEnd;
}

class VideoFolderTest : public WindowFixture {
protected:
  // Saves a FunnyorDie video, which needs no page, and answers Yes.
  void DownloadClip(const std::string& body) {
    Serve("/o16/clip.flv", Reply::Ok(body));
    Go(site + "/funnyordie.test/videos/clip");
    ASSERT_TRUE(DownloadEnded());
  }
};

TEST_F(VideoFolderTest, ChoosesTheFirstFolderTheUserCanFill) {
  const struct Case {
    const char* name;
    std::string programFolder;
    std::string blockBesideProgram = {};  // a file where "My Videos" would go, if any
    std::string expected;
  } cases[] = {
      {.name = "a writable program folder",
       .programFolder = Join(program.Path(), ""),
       .expected = Join(program.Path(), "My Videos")},
      {.name = "a program folder that is a file",
       .programFolder = Join(program.File("program"), ""),
       .expected = Join(userVideos, "My Videos")},
      {.name = "a file named My Videos beside the program",
       .programFolder = Join(program.Path(), ""),
       .blockBesideProgram = program.File("My Videos"),
       .expected = Join(userVideos, "My Videos")},
  };
  // The file named program makes Join(program.File("program"), "") a folder path that runs through
  // a file, so no folder can be made under it.
  WriteFile(program.File("program"), "an executable");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One fixture serves all the cases, so the recorders and both video folders are reset before
    // each one.
    dialogs.Boxes.clear();
    shell.Folders.clear();
    fs::remove_all(userVideos);
    fs::remove_all(videos);
    // A plain file named My Videos beside the program keeps that folder from being made there.
    if (!c.blockBesideProgram.empty()) {
      WriteFile(c.blockBesideProgram, "not a folder");
    }
    const std::vector<std::string> programBefore = Listing(program.Path());

    TForm1::Settings settings = DefaultSettings();
    settings.ProgramFolder = c.programFolder;
    MakeWindow(settings);
    // The folder is chosen when the window is made, but it is not created yet.
    EXPECT_EQ(window->VideoFolder(), c.expected);
    // Trying leaves nothing behind; the folder comes with the first download.
    EXPECT_EQ(Listing(program.Path()), programBefore);
    EXPECT_FALSE(fs::exists(userVideos));

    const std::string body = PatternBytes(20000);
    DownloadClip(body);

    const std::string saved = Join(c.expected, "clip.flv");
    ASSERT_EQ(dialogs.Boxes.size(), 1u);
    EXPECT_EQ(dialogs.Boxes[0].text.toStdString(), SuccessText(saved));
    EXPECT_EQ(window->SavedFileName, saved);
    EXPECT_EQ(ReadFile(saved), body);
    // The new folder holds the clip and nothing else.
    EXPECT_EQ(Listing(c.expected), std::vector<std::string>{"clip.flv"});
    // The shell was asked to open the folder once, with a trailing separator.
    EXPECT_EQ(shell.Folders, std::vector<QString>{QString::fromStdString(Join(c.expected, ""))});
    // When the program folder is used, it gains My Videos, so its listing is compared only in the
    // fallback cases.
    if (c.expected != videos) {
      EXPECT_EQ(Listing(program.Path()), programBefore);
    }
    if (!c.blockBesideProgram.empty()) {
      // Removing the blocker leaves the program folder as the next case expects it.
      fs::remove(c.blockBesideProgram);
    }
  }
}

TEST_F(VideoFolderTest, NoFolderAtAllIsReportedWithThePathAndTheReason) {
  const struct Case {
    const char* name;
    std::string fileInTheWay;
    std::string videoFolder;
  } cases[] = {
      {.name = "the user's videos folder is a file",
       .fileInTheWay = userVideos,
       .videoFolder = Join(userVideos, "My Videos")},
      {.name = "My Videos in it is a file",
       .fileInTheWay = Join(userVideos, "My Videos"),
       .videoFolder = Join(userVideos, "My Videos")},
  };
  WriteFile(program.File("program"), "an executable");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.Boxes.clear();
    fs::remove_all(userVideos);
    // Creates the parent so the blocking file can be written; in the first case the parent is the
    // user's folder itself.
    fs::create_directories(fs::path(c.fileInTheWay).parent_path());
    WriteFile(c.fileInTheWay, "not a folder");
    TForm1::Settings settings = DefaultSettings();
    // A program folder that runs through a file forces the fallback to the user's videos folder,
    // where the blocking file then stops it.
    settings.ProgramFolder = Join(program.File("program"), "");
    MakeWindow(settings);
    // Served only so that any request for the clip would show up in NewRequests.
    Serve("/o16/clip.flv", Reply::Ok("never asked for"));

    Go(site + "/funnyordie.test/videos/clip");

    ASSERT_EQ(dialogs.Boxes.size(), 1u);
    EXPECT_EQ(dialogs.Boxes[0].kind, RecordingDialogs::Kind::Error);
    const std::string text = dialogs.Boxes[0].text.toStdString();
    // The text must begin with the folder's path in quotes, then give some reason, and end with a
    // period.
    const std::string start = "Cannot create folder \"" + c.videoFolder + "\". ";
    EXPECT_EQ(text.substr(0, start.size()), start);
    EXPECT_GT(text.size(), start.size() + 1) << "no reason given";
    EXPECT_EQ(text.back(), '.');
    ExpectIdleWithoutJob();
    // Nothing was fetched, so the folder is checked before the page or the clip is requested.
    EXPECT_TRUE(NewRequests().empty());
    EXPECT_EQ(ReadFile(c.fileInTheWay), "not a folder");
    // Nothing was written to the current folder either.
    EXPECT_TRUE(Listing(here).empty());
  }
}

TEST_F(VideoFolderTest, PageCopiesGoToTheCacheWhenTheCurrentFolderCannotBeWritten) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows does not let the current folder be removed";
#endif
  // Entering a folder and then removing it leaves the process in a current folder that no longer
  // exists, so nothing can be written there.
  const std::string gone = work.File("gone");
  fs::create_directory(gone);
  fs::current_path(gone);
  fs::remove(gone);
  MakeWindow(DefaultSettings());

  // A watch page whose swfArgs carry the video's arguments; the get_video target served below is
  // built from them, with sk sent as s.
  const std::string page =
      "<script>var swfArgs = {\"video_id\": \"vid\", \"l\": 1, \"t\": \"T\", \"sk\": \"S\", \"hl\": \"en\"};</script>";
  const std::string body = PatternBytes(30000);
  Serve("/youtube.test/watch?v=vid", Reply::Ok(page));
  Serve("/get_video?video_id=vid&l=1&t=T&s=S", Reply::Ok(body));

  Go(site + "/youtube.test/watch?v=vid");
  ASSERT_TRUE(DownloadEnded());

  EXPECT_EQ(Targets(NewRequests()),
            (std::vector<std::string>{"/youtube.test/watch?v=vid", "/get_video?video_id=vid&l=1&t=T&s=S"}));
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  // The only box is a yes/no question; its text is printed if the kind differs.
  EXPECT_EQ(dialogs.Boxes[0].kind, RecordingDialogs::Kind::AskYesNo) << dialogs.Boxes[0].text.toStdString();
  // The page copy lands in the user's cache folder as youtube.0, while the video still goes beside
  // the program.
  EXPECT_EQ(ReadFile(userCache + "/youtube.0"), page);
  EXPECT_EQ(ReadFile(videos + "/vid.flv"), body);
}

// The real folder rule for the running test program: its own folder, and the
// user's videos folder as the system names it (HOME, and XDG_VIDEOS_DIR in
// the user's user-dirs.dirs). The
// package check runs these as an ordinary user, once from a folder the user
// owns and once from one the user cannot write.
class VideoFolderEndToEnd : public VideoFolderTest {
protected:
  void SetUp() override {
    VideoFolderTest::SetUp();
    // Uses the folders the system reports for the running program, with loopback addresses and a
    // longer page time-out.
    TForm1::Settings settings = TForm1::SystemSettings();
    settings.Addresses = addresses;
    settings.PageTimeout = std::chrono::milliseconds(2000);
    programFolder = settings.ProgramFolder;
    // Replaces the window that the base SetUp made with default settings.
    MakeWindow(settings);
  }

  // Removes what the test made, and only that.
  void TearDown() override {
    VideoFolderTest::TearDown();
    if (!savedFile.empty()) {
      fs::remove(savedFile);
      std::error_code notEmpty;
      // The error_code form of remove fails quietly when the folder still holds other files, so
      // only a folder the test left empty is removed.
      fs::remove(fs::path(savedFile).parent_path(), notEmpty);
    }
  }

  // Saves a clip through the window and checks that it landed at `expected`
  // and that the success text names that path.
  void ExpectClipSavedAs(const std::string& expected) {
    // A clip left by an earlier run would let the checks pass without this run having written it.
    ASSERT_FALSE(fs::exists(expected)) << "left by an earlier run";
    const std::string body = PatternBytes(40000);
    Serve("/o16/clip-e2e.flv", Reply::Ok(body));

    Go(site + "/funnyordie.test/videos/clip-e2e");
    ASSERT_TRUE(DownloadEnded());
    // Kept before the checks so TearDown removes the file even when one of them fails.
    savedFile = window->SavedFileName;

    EXPECT_EQ(savedFile, expected);
    EXPECT_EQ(ReadFile(expected), body);
    ASSERT_EQ(dialogs.Boxes.size(), 1u);
    EXPECT_EQ(dialogs.Boxes[0].text.toStdString(), SuccessText(expected));
  }

  std::string programFolder;
  std::string savedFile;
};

TEST_F(VideoFolderEndToEnd, SavesBesideAWritableProgram) {
  // Which case applies depends on where the test program is installed, so each of the two tests
  // skips where the other runs.
  if (CannotWriteIn(programFolder)) {
    GTEST_SKIP() << "the program's folder is not writable here";
  }
  ExpectClipSavedAs(Join(programFolder + "My Videos", "clip-e2e.flv"));
}

TEST_F(VideoFolderEndToEnd, SavesInTheUsersVideosBesideAReadOnlyProgram) {
  if (!CannotWriteIn(programFolder)) {
    GTEST_SKIP() << "the program's folder is writable here";
  }
  const std::vector<std::string> besideProgram = Listing(programFolder);
  // The user's videos folder as Qt reports it, with native separators so it matches the saved
  // path.
  const std::string userFolder =
      QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation))
          .toStdString();
  ExpectClipSavedAs(Join(Join(userFolder, "My Videos"), "clip-e2e.flv"));
  // The read-only program folder is left exactly as it was.
  EXPECT_EQ(Listing(programFolder), besideProgram);
}

}  // namespace
