#include "platform/Files.h"

#include <windows.h>

namespace {

std::string SystemDescription(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string description(text ? text : "", length);
  LocalFree(text);
  while (!description.empty() &&
         (description.back() == '\r' || description.back() == '\n' || description.back() == '.')) {
    description.pop_back();
  }
  return description;
}

}  // namespace

std::unique_ptr<ExclusiveFile> ExclusiveFile::Create(const std::string& path) {
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw FileError(path, SystemDescription(GetLastError()));
  }
  return std::unique_ptr<ExclusiveFile>(new ExclusiveFile(path, handle));
}

ExclusiveFile::ExclusiveFile(std::string path, NativeHandle handle)
    : path_(std::move(path)), handle_(handle) {}

ExclusiveFile::~ExclusiveFile() {
  if (open_) {
    CloseHandle(handle_);
  }
}

void ExclusiveFile::Write(const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handle_, data, chunk, &written, nullptr)) {
      throw FileError(path_, SystemDescription(GetLastError()));
    }
    data += written;
    size -= written;
  }
}

void ExclusiveFile::Close() {
  if (!open_) {
    return;
  }
  open_ = false;
  if (!CloseHandle(handle_)) {
    throw FileError(path_, SystemDescription(GetLastError()));
  }
}

void MoveFileOnto(const std::string& from, const std::string& to) {
  if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    throw FileError(to, SystemDescription(GetLastError()));
  }
}

void DeleteFileQuietly(const std::string& path) noexcept { DeleteFileA(path.c_str()); }
