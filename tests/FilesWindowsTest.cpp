// Files on Windows: UTF-8 names reach the disk as the same characters in
// UTF-16, and a target another program holds open still receives a download.
#include "platform/Files.h"

#include <windows.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/FileErrorFrom.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The names in the folder exactly as the system lists them, in UTF-16.
std::set<std::wstring> NamesOnDisk(const std::string& folder) {
  std::set<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(SystemPath(folder))) {
    names.insert(entry.path().filename().native());
  }
  return names;
}

void WriteText(ExclusiveFile& file, std::string_view text) { file.Write(text.data(), text.size()); }

// Opens a file as a player does through the C runtime: reading, with read
// and write sharing, so others may still write it but not replace it.
class HeldFile {
public:
  HeldFile(const std::string& path, DWORD sharing)
      : handle_(CreateFileW(SystemPath(path).c_str(), GENERIC_READ, sharing, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldFile() {
    if (Held()) {
      CloseHandle(handle_);
    }
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
  HANDLE handle_;
};

struct NameCase {
  const char* name;
  std::string utf8;      // the name as the program holds it
  std::wstring onDisk;   // what the system must list
};

void PrintTo(const NameCase& testCase, std::ostream* out) { *out << testCase.name; }

class UnicodeFileNameTest : public testing::TestWithParam<NameCase> {};

// Created, written, committed onto an older file of the same name, read back
// and deleted, all under the one name.
TEST_P(UnicodeFileNameTest, KeepsTheNameThroughEveryFileCall) {
  const NameCase& testCase = GetParam();
  TempDir dir;
  const std::string target = dir.File(testCase.utf8);
  const std::string partial = target + ".down";
  {
    auto older = ExclusiveFile::Create(target);
    WriteText(*older, "an older download");
    older->Close();
  }
  auto file = ExclusiveFile::Create(partial);
  WriteText(*file, "the new download");
  file->Close();
  EXPECT_EQ(NamesOnDisk(dir.Path()),
            (std::set<std::wstring>{testCase.onDisk, testCase.onDisk + L".down"}));

  MoveFileOnto(partial, target);
  EXPECT_EQ(NamesOnDisk(dir.Path()), std::set<std::wstring>{testCase.onDisk});
  EXPECT_EQ(ReadWholeFile(target), "the new download");

  DeleteFileQuietly(target);
  EXPECT_TRUE(NamesOnDisk(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, UnicodeFileNameTest,
    testing::Values(
        NameCase{"Japanese", "日本語のビデオ.flv", L"日本語のビデオ.flv"},
        NameCase{"Polish", "Zażółć gęślą jaźń.flv", L"Zażółć gęślą jaźń.flv"},
        NameCase{"Emoji", "Kot 🐈 skacze.flv", L"Kot 🐈 skacze.flv"},
        // A page in another encoding: its bytes never reach the system as
        // text of some code page, each becomes U+FFFD.
        NameCase{"NotUtf8", "caf\xE9 \xFF.flv", L"caf\uFFFD \uFFFD.flv"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeldTargetTest, HeldWithReadAndWriteSharingStillReceivesTheDownload) {
  TempDir dir;
  const std::string target = dir.File("Zażółć.flv");
  const std::string partial = target + ".down";
  WriteFile(target, "an older download that is longer");
  WriteFile(partial, "the new download");
  HeldFile player(target, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(player.Held());

  MoveFileOnto(partial, target);

  EXPECT_EQ(ReadWholeFile(target), "the new download");
  EXPECT_EQ(NamesOnDisk(dir.Path()), std::set<std::wstring>{L"Zażółć.flv"});
}

TEST(HeldTargetTest, HeldWithoutWriteSharingFailsAndKeepsTheOlderFile) {
  TempDir dir;
  const std::string target = dir.File("held.flv");
  const std::string partial = target + ".down";
  WriteFile(target, "an older download");
  WriteFile(partial, "the new download");
  HeldFile reader(target, FILE_SHARE_READ);
  ASSERT_TRUE(reader.Held());

  const std::optional<FileError> error = FileErrorFrom([&] { MoveFileOnto(partial, target); });

  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->Path(), target);
  EXPECT_EQ(ReadWholeFile(target), "an older download");
  EXPECT_EQ(ReadWholeFile(partial), "the new download");
}

}  // namespace
