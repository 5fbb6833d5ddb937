/*
 * Implements the file functions with POSIX calls. ExclusiveFile::Create opens the file, takes a
 * non-blocking exclusive flock and only then empties it, so a file whose lock is held elsewhere
 * stays untouched. Write and Close then work on that descriptor, and closing it also releases the
 * lock. MoveFileOnto is a single rename, and ReadWholeFile reads until end of file.
 */
#include "platform/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::string SystemDescription(int error) { return std::strerror(error); }

}  // namespace

std::unique_ptr<ExclusiveFile> ExclusiveFile::Create(const std::string& path) {
  // Not O_TRUNC: the file may be held by someone else, and must then stay as
  // it is. It is emptied only once the lock is ours.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw FileError(path, SystemDescription(errno));
  }
  // LOCK_NB makes the call fail at once with EWOULDBLOCK when another descriptor holds the lock,
  // rather than wait for it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved first because close may overwrite it.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      throw FileError(path, "The file is in use by another program");
    }
    throw FileError(path, SystemDescription(error));
  }
  if (::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    throw FileError(path, SystemDescription(error));
  }
  return std::unique_ptr<ExclusiveFile>(new ExclusiveFile(path, fd));
}

ExclusiveFile::ExclusiveFile(std::string path, NativeHandle handle)
    : path_(std::move(path)), handle_(handle) {}

ExclusiveFile::~ExclusiveFile() {
  if (open_) {
    ::close(handle_);
  }
}

void ExclusiveFile::Write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(handle_, data, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw FileError(path_, SystemDescription(errno));
    }
    // write may take fewer bytes than asked: 10 asked and 4 written leaves 6 for the next pass.
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void ExclusiveFile::Close() {
  if (!open_) {
    return;
  }
  // Cleared before closing, so after a failed close neither the destructor nor a second Close
  // closes the descriptor again.
  open_ = false;
  // The lock goes with the descriptor.
  if (::close(handle_) != 0 && errno != EINTR) {
    throw FileError(path_, SystemDescription(errno));
  }
}

void MoveFileOnto(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    throw FileError(to, SystemDescription(errno));
  }
}

std::string ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw FileError(path, SystemDescription(errno));
  }
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      throw FileError(path, SystemDescription(error));
    }
    // A read of 0 bytes means end of file.
    if (got == 0) {
      break;
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

void DeleteFileQuietly(const std::string& path) noexcept { ::unlink(path.c_str()); }
