/*
 * Implements the file functions with the wide Windows calls. Each path goes from UTF-8 to UTF-16
 * through Wide, and each failure code becomes text through FormatMessageW, converted back to
 * UTF-8. ExclusiveFile::Create relies on a share mode of 0, so its open handle itself keeps other
 * openers out. MoveFileOnto tries a replacing move and falls back to copying only when the target
 * is held open. ReadWholeFile closes its handle through Handle on every exit.
 */
#include "platform/Files.h"

#include <windows.h>

namespace {

// Text lengths handed to the conversions; paths and system messages are far
// below 2 GiB.
int Length(std::size_t size) { return static_cast<int>(size); }

// UTF-8 to UTF-16 for the wide calls. Bytes that are not UTF-8 become U+FFFD,
// so a name never reaches the system read in some other code page.
std::wstring Wide(const std::string& text) {
  if (text.empty()) {
    return {};
  }
  // With a null buffer and size 0 the call returns the number of UTF-16 units needed, and the
  // second call fills a string of exactly that size. Passing the length explicitly keeps a
  // terminating null out of the result.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), Length(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), Length(text.size()), wide.data(), length);
  return wide;
}

std::string Utf8(const wchar_t* text, std::size_t size) {
  if (size == 0) {
    return {};
  }
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text, Length(size), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, Length(size), utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::string SystemDescription(DWORD error) {
  wchar_t* text = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address
  // through the pointer argument, hence the cast of &text; LocalFree releases it. On failure the
  // returned length is 0.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string description = Utf8(text, text ? length : 0);
  LocalFree(text);
  // System messages end in a full stop and a line break, so "Access is denied.\r\n" becomes
  // "Access is denied".
  while (!description.empty() && (description.back() == '\r' || description.back() == '\n' ||
                                  description.back() == ' ' || description.back() == '.')) {
    description.pop_back();
  }
  // When no text is found, code 1234 gives "System error 1234".
  if (description.empty()) {
    description = "System error " + std::to_string(error);
  }
  return description;
}

// Whether a refused rename failed only because another program holds the
// existing target open, as a player does with the C runtime's default
// sharing. Such a target can still be written, though not replaced by name.
bool TargetIsHeld(DWORD error, const std::wstring& target) {
  if (error == ERROR_SHARING_VIOLATION) {
    return true;
  }
  if (error != ERROR_ACCESS_DENIED) {
    return false;
  }
  // Access denied also comes from a target that is missing or is a folder, so only an existing
  // file counts as held.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

class Handle {
public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (Valid()) {
      CloseHandle(handle_);
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }

private:
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<ExclusiveFile> ExclusiveFile::Create(const std::string& path) {
  // A share mode of 0 makes every other open fail while this handle is open, and CREATE_ALWAYS
  // empties an existing file.
  HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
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
    // Each call writes at most 0x40000000 bytes so the count fits a DWORD; 3 GiB therefore goes
    // out in three pieces, and a shorter write continues with the remainder.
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
  // Cleared before closing, so the destructor never closes a handle whose close has failed.
  open_ = false;
  if (!CloseHandle(handle_)) {
    throw FileError(path_, SystemDescription(GetLastError()));
  }
}

void MoveFileOnto(const std::string& from, const std::string& to) {
  const std::wstring source = Wide(from);
  const std::wstring target = Wide(to);
  if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return;
  }
  const DWORD error = GetLastError();
  if (!TargetIsHeld(error, target)) {
    throw FileError(to, SystemDescription(error));
  }
  // FALSE lets the copy overwrite the held target's content in place.
  if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) {
    throw FileError(to, SystemDescription(GetLastError()));
  }
  DeleteFileQuietly(from);
}

std::string ReadWholeFile(const std::string& path) {
  // Full sharing lets the file be read while other programs hold it open, even for writing or
  // deletion.
  const Handle file(CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) {
    throw FileError(path, SystemDescription(GetLastError()));
  }
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr)) {
      throw FileError(path, SystemDescription(GetLastError()));
    }
    if (got == 0) {
      break;
    }
    content.append(buffer, got);
  }
  return content;
}

void DeleteFileQuietly(const std::string& path) noexcept { DeleteFileW(Wide(path).c_str()); }
