#pragma once

#include <optional>

#include "platform/Files.h"

// The FileError that an action throws, or nothing when it throws none.
template <typename Action>
std::optional<FileError> FileErrorFrom(Action action) {
  try {
    action();
  } catch (const FileError& error) {
    return error;
  }
  return std::nullopt;
}
