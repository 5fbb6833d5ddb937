#include "platform/Files.h"

#include <filesystem>
#include <system_error>

FileError::FileError(std::string path, std::string description)
    : std::runtime_error(path + ": " + description), path_(std::move(path)),
      description_(std::move(description)) {}

void ReplaceFile(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::rename(from, to, error);
  if (error) {
    throw FileError(to, error.message());
  }
}

void DeleteFileQuietly(const std::string& path) noexcept {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}
