/*
 * Chooses and prepares the folders the program writes into by trying the file system rather than
 * predicting it. Paths travel as UTF-8 strings and become filesystem paths through PathFromUtf8.
 * Writability is tested by opening a Qt temporary file. The filesystem calls use error_code
 * overloads, so none of them throws.
 */
#include "window/Folders.h"

#include <QDir>
#include <QTemporaryFile>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool CanHoldVideos(const std::string& folder) {
  const fs::path path = PathFromUtf8(folder);
  std::error_code error;
  if (fs::is_directory(path, error)) {
    return !CannotWriteIn(folder);
  }
  // A missing folder counts as usable only if it can be created, and the trial folder is removed
  // again so the choice leaves nothing behind.
  if (!fs::create_directory(path, error)) {
    return false;
  }
  fs::remove(path, error);
  return true;
}

}  // namespace

fs::path PathFromUtf8(const std::string& path) {
  return fs::path(std::u8string(path.begin(), path.end()));
}

std::string FullPath(const std::string& path) {
  std::error_code ignored;
  const fs::path full = fs::absolute(PathFromUtf8(path), ignored);
  if (full.empty()) {
    return path;
  }
  const std::u8string text = full.u8string();
  return std::string(text.begin(), text.end());
}

std::optional<std::string> CannotWriteIn(const std::string& folder) {
  QTemporaryFile probe(QDir(QString::fromUtf8(folder)).filePath("vantorel-probe-XXXXXX"));
  if (!probe.open()) {
    return probe.errorString().toStdString();
  }
  return std::nullopt;
}

std::string ChooseVideoFolder(const std::string& programFolder, const std::string& userVideosFolder) {
  const std::string besideProgram = programFolder + "My Videos";
  if (userVideosFolder.empty() || CanHoldVideos(besideProgram)) {
    return besideProgram;
  }
  return userVideosFolder + kPathSeparator + "My Videos";
}

std::optional<std::string> MakeFolderForFiles(const std::string& folder) {
  std::error_code error;
  // create_directories sets no error for a folder that already exists, so an existing folder
  // passes on to the write probe.
  fs::create_directories(PathFromUtf8(folder), error);
  if (error) {
    return error.message();
  }
  return CannotWriteIn(folder);
}
