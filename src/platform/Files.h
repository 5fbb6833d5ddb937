#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

// Where the body of an HTTP answer goes. Write throws on failure.
class ByteSink {
public:
  virtual ~ByteSink() = default;
  virtual void Write(const char* data, std::size_t size) = 0;
};

// A file operation that failed. Description is the system's own text for the
// cause, without a final full stop.
class FileError : public std::runtime_error {
public:
  FileError(std::string path, std::string description);
  const std::string& Path() const { return path_; }
  const std::string& Description() const { return description_; }

private:
  std::string path_;
  std::string description_;
};

// Paths in this file are UTF-8 on every platform; on Windows they are handed
// to the wide (…W) calls.

// A file created anew (an existing one is emptied) and held so that no second
// opener can open it until it is closed.
class ExclusiveFile : public ByteSink {
public:
  static std::unique_ptr<ExclusiveFile> Create(const std::string& path);
  ~ExclusiveFile() override;  // closes, ignoring errors
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;

  void Write(const char* data, std::size_t size) override;
  void Close();  // throws when the system reports that the data was not kept
  const std::string& Path() const { return path_; }

#ifdef _WIN32
  using NativeHandle = void*;
#else
  using NativeHandle = int;
#endif

private:
  ExclusiveFile(std::string path, NativeHandle handle);
  std::string path_;
  NativeHandle handle_;
  bool open_ = true;
};

// Puts `from` in the place of `to` in one step, replacing an existing file;
// both lie in the same folder. Throws FileError; on failure `to` is unchanged.
// On Windows, when another program holds an existing `to` open so that it
// cannot be replaced, `from` is copied over it and then removed instead; a
// copy that fails part way can leave `to` damaged.
void MoveFileOnto(const std::string& from, const std::string& to);

// The whole content of a file. Throws FileError.
std::string ReadWholeFile(const std::string& path);

// Removes a file when it can; a failure is of no consequence to the caller.
void DeleteFileQuietly(const std::string& path) noexcept;
