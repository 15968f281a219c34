#pragma once
// What every fuzz target shares: a check that aborts (so libFuzzer and the
// replay both report it), and a private folder where an input is written as
// the file a reader opens.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Aborts when the condition is false: a reader broke one of its promises.
void Check(bool condition, const char* what);

// A folder of this process's own, made on first use under $TMPDIR (or /tmp)
// and removed at exit.
const std::string& PrivateFolder();

// Writes the bytes as PrivateFolder()/name (replacing it) and gives the path.
std::string WriteInput(const std::string& name, const uint8_t* data, size_t size);

// Removes every entry of PrivateFolder() (files and folders a reader made).
void ClearPrivateFolder();

}  // namespace fuzz
