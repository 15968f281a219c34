#pragma once
#include <cstdint>
#include <string>

// The pass string and seed under which the installation's version file
// "ver.dat" is enciphered. They only obfuscate a text that is not secret and
// must never protect data.

// The setting file in the settings folder that may replace the built-in pass string.
inline constexpr const char* kVersionPassStringSettingFile = "VersionPassString.txt";
// The built-in pass string, used when the setting file is absent or empty.
inline constexpr const char* kDefaultVersionPassString = "qel-pomar";
// The fixed seed; the writer and the reader of a version file use the same one.
inline constexpr uint32_t kVersionSeed = 0x7A3C91E5u;

// The version pass string: the setting file's text (without a trailing line
// end) when it exists and is not empty, else the built-in one.
std::string VersionPassString();
