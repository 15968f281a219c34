#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs/fs.h"

// The one folder walk behind the file listings: calls visit(folder, entry)
// for every entry of folder that is not a folder (files, and FIFOs, sockets
// or devices under a file's name, which the visitor judges), in sorted name
// order, and with recurse for the entries of every sub-folder as it comes.
// It stays bounded on any tree:
// - a symbolic link to a folder is never entered, nor a folder entered once
//   already (by device and inode: a bind mount of a folder inside itself),
//   nor one deeper than kMaxFolderWalkDepth;
// - it stops after kMaxFolderWalkEntries entries in all.
// What it did not enter, and whether it stopped early, goes to report when
// one is given. False when folder cannot be read.
inline constexpr int kMaxFolderWalkDepth = 64;
inline constexpr size_t kMaxFolderWalkEntries = 1'000'000;

struct FolderWalkReport {
    // Every sub-folder met (full paths), entered or not.
    std::vector<std::string> folders;
    // The sub-folders not entered, with why ("a symbolic link to a folder",
    // "entered already", "deeper than 64 levels").
    std::vector<std::pair<std::string, std::string>> notEntered;
    // The folders that could not be read (the walked folder itself among
    // them), with why ("Permission denied").
    std::vector<std::pair<std::string, std::string>> unreadable;
    // The walk ended at kMaxFolderWalkEntries entries: some were not seen.
    bool cut = false;
};

bool WalkFolderFiles(const std::string& folder, bool recurse,
                     const std::function<void(const std::string& folder, const plat::fs::DirEntry& entry)>& visit,
                     FolderWalkReport* report = nullptr);
