/*
 * Builds FileError's message from the path, ": " and the description.
 */
#include "platform/Files.h"

FileError::FileError(std::string path, std::string description)
    : std::runtime_error(path + ": " + description), path_(std::move(path)),
      description_(std::move(description)) {}
