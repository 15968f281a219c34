/*
 * Lists folders, tracks which files are archived, takes paths apart, and deletes, renames, reads
 * and writes files. The string listings go through WalkFolderFiles, and the archive list and the
 * extension renaming build on them. Archiving rests on an extended attribute: ClearArchiveFlag
 * stores a file's present state there, and NeedsArchiving compares it with the state found later.
 * Version files are enciphered on writing and deciphered on reading, with the same seed and the
 * same size limit on both sides.
 */
#include "CommonLibrary/FileAndFolderHelper.h"

#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "CommonLibrary/CipherSettings.h"
#include "CommonLibrary/EncryptionFile.h"
#include "CommonLibrary/FolderWalk.h"
#include "CommonLibrary/RecordingFileNames.h"
#include "CommonLibrary/SessionFolders.h"
#include "CommonLibrary/TextHelpers.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace stdfs = std::filesystem;

namespace {

// Linux lets ordinary processes set their own attributes only under the "user." prefix.
constexpr const char* kArchivedAttribute = "user.tamberlo.archived";
// Shared by the reader's buffer and the writer's length check, so a file written here is read back
// whole.
constexpr size_t kVersionFileBytes = 1024;

// The separator a path already uses (its last one), "/" when it has none.
char SeparatorOf(const std::string& path) {
    const size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? plat::path::kSeparator : path[at];
}

// The items of a path between separators; a trailing separator adds no empty item.
std::vector<std::string> PathItems(const std::string& path) {
    // "/rec/day/" gives "", "rec" and "day": a leading separator yields an empty first item, which
    // ParseFirstDirectoryFromPath relies on to rebuild the root.
    std::vector<std::string> items;
    size_t start = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (plat::path::IsSeparator(path[i])) {
            items.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < path.size()) items.push_back(path.substr(start));
    return items;
}

// The file's state as the archive flag remembers it: its time, size and
// inode, so that a write within one tick of the coarse clock the times come
// from still shows in the size or, for a file replaced whole, the inode. Not
// the change time: setting the attribute itself changes that.
std::string VersionText(const std::string& path) {
    plat::fs::FileVersion v;
    // An empty text stands for a state that cannot be read; ClearArchiveFlag refuses to store it.
    if (!plat::fs::VersionOf(path, &v)) return std::string();
    return plat::Format("%lld|%llu|%llu", static_cast<long long>(v.mtimeNs),
                        static_cast<unsigned long long>(v.size), static_cast<unsigned long long>(v.inode));
}

bool NeedsArchiving(const std::string& path) {
    // Large enough for the longest state: three 64-bit numbers of at most 20 characters each and
    // two bars make 62.
    char value[64] = {};
    const ssize_t n = ::getxattr(path.c_str(), kArchivedAttribute, value, sizeof(value) - 1);
    // A missing attribute, a file system without attributes and an unreadable file all count as
    // needing archiving, so doubt leads to a file being archived again and not left out.
    if (n <= 0) return true;
    return std::string(value, static_cast<size_t>(n)) != VersionText(path);
}

// Removes everything inside folder; symbolic links are removed as links.
// Goes on past failures.
void RemoveContents(const stdfs::path& folder) {
    std::error_code ec;
    // The names are collected first because removing entries while the folder is being read leaves
    // it unspecified what the iteration still returns.
    std::vector<stdfs::path> children;
    for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        children.push_back(it->path());
    for (const stdfs::path& child : children) {
        // symlink_status looks at the link itself, so a link to a folder is not a directory here
        // and its target's contents stay untouched.
        const stdfs::file_status status = stdfs::symlink_status(child, ec);
        if (!ec && stdfs::is_directory(status)) RemoveContents(child);
        stdfs::remove(child, ec);
    }
}

bool IsInside(const stdfs::path& path, const stdfs::path& root) {
    // Compares whole items, not characters: "/data/rec2" is not inside "/data/rec", though the
    // text begins the same.
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // the empty item of a trailing separator
        if (p == path.end() || *p != *r) return false;
    }
    // The path must have an item left after the root's, so the root does not count as inside
    // itself: "/data/rec/x" passes for the root "/data/rec", "/data/rec" does not.
    return p != path.end() && !p->empty();
}

// The path without a trailing separator, lexically normalised; empty when
// it holds "." or ".." items (which could lead anywhere).
stdfs::path CleanFolderPath(const std::string& folder) {
    const stdfs::path raw(folder);
    // Done before normalising, which would fold "a/../b" into "b" and hide the "..".
    for (const stdfs::path& item : raw) {
        if (item == "." || item == "..") return stdfs::path();
    }
    stdfs::path p = raw.lexically_normal();
    // Normalising "/data//rec/" leaves "/data/rec/", whose file name is empty; its parent path is
    // "/data/rec". The file-system root is left as it is.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p;
}

}  // namespace

bool CFileAndFolderHelper::EnumerateFiles(std::vector<std::string>& out, std::string folder,
                                          std::string filter, bool recurse) {
    return WalkFolderFiles(folder, recurse, [&](const std::string& at, const plat::fs::DirEntry& e) {
        // "a.mp3" has just enough characters; "a.ts" is left out.
        if (e.name.size() < 5) return;
        if (!filter.empty() && e.name.find(filter) == std::string::npos) return;
        out.push_back(plat::path::Join(at, e.name));
    });
}

bool CFileAndFolderHelper::EnumerateFiles(std::vector<std::string>& out, std::string folder,
                                          bool recurse, std::string filter) {
    return EnumerateFiles(out, std::move(folder), std::move(filter), recurse);
}

bool CFileAndFolderHelper::EnumerateDirectories(std::vector<std::string>& out, std::string folder) {
    return EnumerateSubfolders(out, std::move(folder));
}

bool CFileAndFolderHelper::EnumerateSessionFiles(std::vector<std::string>& out, std::string root,
                                                 std::string second, int year, int month, int day,
                                                 std::string filter, int channel) {
    // The listing's result is dropped: a channel without a folder for that day adds nothing and is
    // no failure.
    EnumerateFiles(out, BuildChannelDayFolder(root, year, month, day, channel), filter, true);
    return true;
}

void CFileAndFolderHelper::BuildFilesToArchiveList(std::vector<std::string>& out, std::string folder) {
    std::vector<std::string> files;
    EnumerateFiles(files, folder, std::string(), true);
    for (const std::string& path : files) {
        // The text is looked for in the whole path, so a folder with "Prelog" in its name excludes
        // everything below it.
        if (path.find("Prelog") == std::string::npos && NeedsArchiving(path)) out.push_back(path);
    }
}

bool CFileAndFolderHelper::HasArchiveFlag(std::string path) { return NeedsArchiving(path); }

bool CFileAndFolderHelper::EnumerateFiles(std::vector<std::string*>& out, std::string folder, bool recurse,
                                          std::string filter) {
    std::vector<std::string> paths;
    const bool ok = EnumerateFiles(paths, std::move(folder), std::move(filter), recurse);
    for (std::string& path : paths) out.push_back(new std::string(std::move(path)));
    return ok;
}

bool CFileAndFolderHelper::ClearArchiveFlag(std::string path) {
    const std::string version = VersionText(path);
    if (version.empty()) return false;
    // Flags of 0 create the attribute or replace an earlier one, so a file can be marked again
    // after each change.
    return ::setxattr(path.c_str(), kArchivedAttribute, version.data(), version.size(), 0) == 0;
}

std::string CFileAndFolderHelper::ParseDirectoryFromPath(std::string path) {
    // "/rec/x.mp3" gives "/rec/", "x.mp3" gives "", and "/rec/x" is taken for a folder and gives
    // "/rec/x/".
    if (path.size() >= 4 && path[path.size() - 4] == '.') {
        const size_t at = path.find_last_of("/\\");
        return at == std::string::npos ? std::string() : path.substr(0, at + 1);
    }
    if (path.empty() || !plat::path::IsSeparator(path.back())) path += SeparatorOf(path);
    return path;
}

std::string CFileAndFolderHelper::ParseFirstDirectoryFromPath(std::string path) {
    const std::vector<std::string> items = PathItems(path);
    const char separator = SeparatorOf(path);
    if (items.empty()) return std::string();
    // "C:\Data\x.mp3" has the items "C:", "Data" and "x.mp3" and gives "C:\Data\"; "/rec/day" has
    // an empty first item and gives "/rec/".
    std::string result = items[0] + separator;
    if (items.size() > 1) result += items[1] + separator;
    return result;
}

std::string CFileAndFolderHelper::ParseFilenameFromPath(std::string path) {
    const std::vector<std::string> items = PathItems(path);
    return items.empty() ? std::string() : items.back();
}

bool CFileAndFolderHelper::BuildPathToFile(std::string path) {
    // What follows the last separator counts as a file name and is not created: "/rec/day/x.mp3"
    // makes "/rec/day", while "/rec/day" makes only "/rec".
    const size_t at = path.find_last_of("/\\");
    if (at == std::string::npos) return true;  // the current folder
    if (at == 0) return true;                  // the file-system root
    return plat::fs::CreateDirectories(path.substr(0, at));
}

std::string CFileAndFolderHelper::GetCurrentPath() { return plat::fs::CurrentDirectory(); }

std::string CFileAndFolderHelper::AddCurrentPath(std::string relative) {
    return plat::path::Join(GetCurrentPath(), relative);
}

std::string CFileAndFolderHelper::GetExePath() {
    // ReadProgramVersion appends its file name directly and needs the trailing separator.
    return plat::path::WithTrailingSeparator(plat::fs::ProgramFolder());
}

bool CFileAndFolderHelper::DeleteDirectory(std::string folder, std::string allowedRoot) {
    if (folder.empty()) return false;
    // An empty result means a "." or ".." item was found, and the next line refuses it.
    const stdfs::path target = CleanFolderPath(folder);
    if (target.empty() || target == target.root_path() || !target.has_relative_path()) return false;
    if (!allowedRoot.empty()) {
        const stdfs::path root = CleanFolderPath(allowedRoot);
        // An allowed root that cannot be cleaned refuses the deletion; it does not lift the
        // restriction.
        if (root.empty() || !IsInside(target, root)) return false;
    }
    std::error_code ec;
    // Looks at the name itself, so a link to a folder is refused and not followed.
    if (!stdfs::is_directory(stdfs::symlink_status(target, ec))) return false;
    RemoveContents(target);
    stdfs::remove(target, ec);
    // Single failures inside RemoveContents are not passed up; anything left behind keeps the
    // folder in place, and this check then returns false.
    return !stdfs::exists(stdfs::symlink_status(target, ec));
}

bool CFileAndFolderHelper::RenameFileExtensions(std::string folder, std::string from, std::string to,
                                                bool recurse) {
    std::vector<std::string> files;
    // The whole list is gathered before the first rename, so renamed files cannot turn up in the
    // walk. The filter only narrows it: "mp3list.txt" passes for "mp3" and is dropped by the
    // extension check below.
    EnumerateFiles(files, folder, recurse, from);
    const std::string oldExtension = "." + from;
    for (const std::string& path : files) {
        if (plat::path::Extension(path) != oldExtension) continue;
        // Files renamed before a failure keep their new names.
        if (!plat::fs::MoveNoReplace(path, plat::path::ReplaceExtension(path, "." + to))) return false;
    }
    return true;
}

int64_t CFileAndFolderHelper::GetFileSize(std::string path) {
    uint64_t size = 0;
    // Folders, FIFOs and devices give -1 as well.
    if (!plat::fs::IsRegularFile(path) || !plat::fs::FileSize(path, &size)) return -1;
    return static_cast<int64_t>(size);
}

bool CFileAndFolderHelper::ReadConfigFile(std::string path, std::string& text) {
    std::string bytes;
    if (!plat::fs::ReadFile(path, &bytes)) return false;
    // Cuts the text at the first zero byte; the caller's string is assigned only after the read
    // has succeeded.
    const size_t zero = bytes.find('\0');
    if (zero != std::string::npos) bytes.resize(zero);
    text = std::move(bytes);
    return true;
}

bool CFileAndFolderHelper::WriteConfigFile(std::string path, std::string text) {
    return plat::fs::ReplaceFileAtomically(path, text);
}

std::string CFileAndFolderHelper::ReadVersionFromFile(std::string path) {
    // Only a regular file: the stream's open would wait for a writer on a
    // FIFO under the name, and a device may never end.
    if (!plat::fs::IsRegularFile(path)) return std::string();
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    // One byte more than is read, all zero, so the text is terminated even when 1024 deciphered
    // bytes hold no zero.
    char buffer[kVersionFileBytes + 1] = {};
    in.read(buffer, kVersionFileBytes);
    const std::streamsize count = in.gcount();
    if (count <= 0) return std::string();
    uint32_t key = 0;
    // Must match the key steps in WriteVersionToFile: a starting value of 0, the same pass string
    // and kVersionSeed.
    chxEncryptionFile::GenerateKey(key, VersionPassString(), kVersionSeed);
    if (chxEncryptionFile::DecryptChunk(buffer, static_cast<int>(count), key) <= 0) return std::string();
    return std::string(buffer);  // up to the first zero byte
}

bool CFileAndFolderHelper::WriteVersionToFile(std::string path, std::string version) {
    return WriteVersionToFile(std::move(path), std::move(version), VersionPassString());
}

std::string CFileAndFolderHelper::ReadProgramVersion() { return ReadVersionFromFile(GetExePath() + "ver.dat"); }

bool CFileAndFolderHelper::WriteVersionToFile(std::string path, std::string version, std::string passString) {
    // One byte is kept for the terminating zero, and a zero inside the text would cut it short on
    // reading.
    if (version.size() >= kVersionFileBytes || version.find('\0') != std::string::npos) return false;
    std::string bytes = version;
    // Rounds up to a multiple of 8: 5 characters take 8 bytes, 8 characters take 16, and the
    // longest text, 1023, takes exactly 1024.
    bytes.resize((version.size() + 1 + 7) / 8 * 8, '\0');  // at least one terminating zero
    uint32_t key = 0;
    chxEncryptionFile::GenerateKey(key, std::move(passString), kVersionSeed);
    chxEncryptionFile::EncryptChunk(bytes.data(), static_cast<int>(bytes.size()), key);
    return plat::fs::ReplaceFileAtomically(path, bytes);
}

uint64_t CFileAndFolderHelper::GetBytesAvailable(std::string path) {
    plat::fs::DiskSpace space;
    return plat::fs::GetDiskSpace(path, &space) ? space.freeToCaller : 0;
}

uint64_t CFileAndFolderHelper::GetVolumeSize(std::string path) {
    plat::fs::DiskSpace space;
    return plat::fs::GetDiskSpace(path, &space) ? space.total : 0;
}

int32_t CFileAndFolderHelper::IndexOfFind(const char* data, int32_t length, std::string pattern) {
    return FindBytes(data, length, pattern.data(), static_cast<int32_t>(pattern.size()), false);
}

CFileAndFolderHelper::~CFileAndFolderHelper() = default;
