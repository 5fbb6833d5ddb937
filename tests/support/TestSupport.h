#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Paths in tests are UTF-8 strings, as in the program; these convert to and
// from the standard library's paths (UTF-16 on Windows).
std::filesystem::path SystemPath(const std::string& path);
std::string Utf8Path(const std::filesystem::path& path);

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes; only its user may enter it. Path() is UTF-8.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

// Polls predicate until it holds or timeout passes; returns its last answer.
bool WaitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

// Test-side file access, apart from the program's own Files.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);

// Sets or removes environment variables for one test and puts back what was
// there when it goes.
class ScopedEnvironment {
public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void Set(const std::string& name, const std::string& value);
  void Unset(const std::string& name);
  // Keeps a proxy that the environment names away from loopback servers.
  void UnsetProxies();

private:
  void Remember(const std::string& name);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
