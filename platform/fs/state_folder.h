#pragma once
#include <string>

namespace plat::fs {

// Where the suite keeps what it writes for the user's own record (logs) when
// it cannot keep it beside the program: $XDG_STATE_HOME/tamberlo
// (XDG_STATE_HOME defaulting to ~/.local/state). Not created here; "" when
// no absolute folder can be found. Beside DataRoot (fs.h) in
// known_folders.cpp.
std::string StateFolder();

// Whether a program folder lies in the system's trees of installed software
// (/usr, as the suite's package installs into /usr/lib/tamberlo, or /opt):
// nothing is written there at run time, even by a user (root) who could.
bool IsInstalledProgramFolder(const std::string& folder);

}  // namespace plat::fs
