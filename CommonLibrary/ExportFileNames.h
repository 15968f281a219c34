#pragma once
#include <string>

// The names an export writes under, so that it never replaces a file: the
// name it is given, or, when that is taken, the same name with a number
// before its extension ("Court~6627a2c0~0~0~102~250 (2).mp3"), as a file
// manager names a second copy.

// The name itself for number 1 (or less), else "<stem> (<number>)<extension>".
std::string NumberedFileName(const std::string& path, int number);
// How far the numbers go before an export gives up.
inline constexpr int kMaxExportFileNumber = 9999;

// Creates an empty file (mode 0644 less the umask) under the first of path's
// numbered names that nothing has, exclusively: two exports never take the
// same name, and nothing there is opened or changed. Its path in *created.
// False, with errno, when no name could be made (a folder that cannot be
// written, or every number taken).
bool CreateNewNumberedFile(const std::string& path, std::string* created);
