#pragma once

#include <string>

// A name that any file system can hold: the characters that a Windows file
// name cannot contain, and control bytes, become underscores, and a device
// name (CON, NUL, COM1, ...) before the first dot gets an underscore in front.
std::string SafeFileName(const std::string& Name);
