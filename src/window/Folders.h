#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The folders the program writes into. Paths are UTF-8 text on every system;
// these functions turn them into the system's own form.

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

std::filesystem::path PathFromUtf8(const std::string& path);

// The path made absolute against the current folder, for messages.
std::string FullPath(const std::string& path);

// The system's reason why no new file can be created in the folder right now;
// nothing when one can. Tried with a file that is removed at once.
std::optional<std::string> CannotWriteIn(const std::string& folder);

// "My Videos" beside the program when the user can create and fill it there,
// otherwise "My Videos" in the user's own videos folder. Decided by trying;
// a "My Videos" made only for the try is removed again. `programFolder` ends
// with a separator.
std::string ChooseVideoFolder(const std::string& programFolder, const std::string& userVideosFolder);

// Makes the folder, with the folders above it, and checks that it takes new
// files; the system's reason when it does not.
std::optional<std::string> MakeFolderForFiles(const std::string& folder);
