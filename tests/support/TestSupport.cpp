/*
 * Implements the test helpers: a private temporary folder removed with its contents, conversion
 * between UTF-8 strings and filesystem paths, polling for a condition, whole-file reading and
 * writing, and environment variables put back on scope exit. Every file path goes through
 * SystemPath, so UTF-8 names are read as UTF-8 on each platform. ScopedEnvironment records a
 * variable's value before each change and undoes the changes in reverse.
 */
#include "support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

TempDir::TempDir() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device seed;
  std::mt19937_64 random(seed());
  // create_directory returns false for an existing name, so a collision simply tries another
  // random name, up to 100 times.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / ("vantorel-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      // For the user alone, as mkdtemp makes it; a runtime folder must be.
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all);
      path_ = Utf8Path(candidate);
      return;
    }
  }
  throw std::runtime_error("no fresh temporary folder under " + Utf8Path(base));
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(SystemPath(path_), ignored);
}

std::filesystem::path SystemPath(const std::string& path) {
  // The bytes go unchanged into a u8string, so the path is read as UTF-8 rather than in the local
  // code page.
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool WaitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= end) {
      // Asked once more at the deadline, so a condition that came true during the last 5 ms sleep
      // still counts.
      return predicate();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(SystemPath(path), std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot open " + path);
  }
  // Binary mode with stream iterators returns every byte, CR and NUL included.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(SystemPath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a failed open also ends here.
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

namespace {

// Sets a variable, or removes it when there is no value. On Windows an empty
// value removes the variable too.
void PutVariable(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value makes _putenv_s remove the variable.
  const int failed = _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  const int failed = value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
#endif
  if (failed != 0) {
    throw std::runtime_error("cannot set the environment variable " + name);
  }
}

}  // namespace

ScopedEnvironment::~ScopedEnvironment() {
  // Reverse order matters when a name changes twice: Set("A","1") then Set("A","2") saves absent
  // then "1", and undoing backwards leaves A absent.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    try {
      PutVariable(it->first, it->second);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
    }
  }
}

void ScopedEnvironment::Set(const std::string& name, const std::string& value) {
  Remember(name);
  PutVariable(name, value);
}

void ScopedEnvironment::Unset(const std::string& name) {
  Remember(name);
  PutVariable(name, std::nullopt);
}

void ScopedEnvironment::UnsetProxies() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"}) {
    Unset(name);
  }
}

void ScopedEnvironment::Remember(const std::string& name) {
  const char* old = std::getenv(name.c_str());
  // A null from getenv means absent, kept as nullopt so restoring removes the variable instead of
  // setting it empty.
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}
