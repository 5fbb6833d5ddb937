#include "platform/Files.h"

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "support/FileErrorFrom.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

void WriteText(ExclusiveFile& file, std::string_view text) { file.Write(text.data(), text.size()); }

TEST(ExclusiveFileTest, CreateStartsEmptyWhetherOrNotTheFileExisted) {
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "existing file" : "new file");
    TempDir dir;
    const std::string path = dir.File("video.flv.down");
    if (existed) {
      WriteFile(path, "old content that is longer");
    }
    auto file = ExclusiveFile::Create(path);
    EXPECT_EQ(file->Path(), path);
    WriteText(*file, "new");
    file->Close();
    // Read only once closed: on Windows no one else can open it before.
    EXPECT_EQ(ReadFile(path), "new");
  }
}

TEST(ExclusiveFileTest, WritesArriveWholeAndInOrder) {
  TempDir dir;
  const std::string path = dir.File("data.bin");
  std::string expected;
  for (int value = 0; value < 256; ++value) {
    expected.push_back(static_cast<char>(value));
  }
  expected += std::string(1 << 20, 'z') + "\r\nend";

  auto file = ExclusiveFile::Create(path);
  for (std::size_t at = 0; at < expected.size(); at += 40000) {
    const auto part = std::string_view(expected).substr(at, 40000);
    file->Write(part.data(), part.size());
  }
  file->Close();
  file->Close();  // a second Close has nothing left to do

  EXPECT_EQ(ReadFile(path), expected);
}

TEST(ExclusiveFileTest, HeldFileCannotBeCreatedAgainUntilReleased) {
  TempDir dir;
  const std::string path = dir.File("held.flv");
  auto held = ExclusiveFile::Create(path);
  WriteText(*held, "held data");

  EXPECT_THROW(ExclusiveFile::Create(path), FileError);
  held->Close();
  EXPECT_EQ(ReadFile(path), "held data");

  auto second = ExclusiveFile::Create(path);
  EXPECT_THROW(ExclusiveFile::Create(path), FileError);
  second.reset();  // destruction releases the file as Close does
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_NO_THROW(ExclusiveFile::Create(path));
}

TEST(ExclusiveFileTest, CreateInMissingFolderThrowsWithTheCause) {
  TempDir dir;
  const std::string path = dir.File("missing/video.flv");
  const std::optional<FileError> error = FileErrorFrom([&] { ExclusiveFile::Create(path); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->Path(), path);
  EXPECT_FALSE(error->Description().empty());
  EXPECT_NE(error->Description().back(), '.');
  EXPECT_FALSE(fs::exists(dir.File("missing")));
}

TEST(MoveFileOntoTest, PutsTheSourceInPlaceOfTheTarget) {
  for (const bool targetExists : {true, false}) {
    SCOPED_TRACE(targetExists ? "target exists" : "no target");
    TempDir dir;
    const std::string from = dir.File("video.flv.down");
    const std::string to = dir.File("video.flv");
    WriteFile(from, "downloaded");
    if (targetExists) {
      WriteFile(to, "an older download");
    }

    MoveFileOnto(from, to);

    EXPECT_EQ(ReadFile(to), "downloaded");
    EXPECT_FALSE(fs::exists(from));
  }
}

TEST(MoveFileOntoTest, NonEmptyFolderInTheWayThrowsAndChangesNothing) {
  TempDir dir;
  const std::string from = dir.File("video.flv.down");
  const std::string to = dir.File("video.flv");
  WriteFile(from, "downloaded");
  fs::create_directory(to);
  WriteFile(to + "/inside", "kept");

  EXPECT_THROW(MoveFileOnto(from, to), FileError);

  EXPECT_EQ(ReadFile(from), "downloaded");
  EXPECT_TRUE(fs::is_directory(to));
  EXPECT_EQ(ReadFile(to + "/inside"), "kept");
}

TEST(ReadWholeFileTest, ReturnsEveryByte) {
  TempDir dir;
  const std::string path = dir.File("youtube.0");
  std::string content(200000, 'p');
  for (int value = 0; value < 256; ++value) {
    content.push_back(static_cast<char>(value));
  }
  WriteFile(path, content);

  EXPECT_EQ(ReadWholeFile(path), content);
}

TEST(ReadWholeFileTest, MissingFileThrowsWithTheCause) {
  TempDir dir;
  const std::string path = dir.File("missing.0");
  const std::optional<FileError> error = FileErrorFrom([&] { ReadWholeFile(path); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->Path(), path);
  EXPECT_FALSE(error->Description().empty());
  EXPECT_NE(error->Description().back(), '.');
}

TEST(DeleteFileQuietlyTest, RemovesAFileAndIgnoresAMissingOne) {
  TempDir dir;
  const std::string doomed = dir.File("partial.down");
  const std::string other = dir.File("other");
  WriteFile(doomed, "x");
  WriteFile(other, "y");

  DeleteFileQuietly(doomed);
  DeleteFileQuietly(doomed);
  DeleteFileQuietly(dir.File("missing/never"));

  EXPECT_FALSE(fs::exists(doomed));
  EXPECT_EQ(ReadFile(other), "y");
}

}  // namespace
