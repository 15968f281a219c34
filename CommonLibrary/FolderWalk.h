#pragma once
#include <functional>
#include <string>

#include "platform/fs/fs.h"

// The one folder walk behind the file listings: calls visit(folder, entry)
// for every file of folder, in sorted name order, and with recurse for the
// files of every sub-folder as it comes. Sub-folders deeper than
// kMaxFolderWalkDepth are not entered, so a symbolic link that loops back to
// its own folder ends the walk instead of the program. False when folder
// cannot be read.
inline constexpr int kMaxFolderWalkDepth = 64;

bool WalkFolderFiles(const std::string& folder, bool recurse,
                     const std::function<void(const std::string& folder, const plat::fs::DirEntry& entry)>& visit);
