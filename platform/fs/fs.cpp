/*
 * Wraps POSIX calls for listing, examining, creating, removing and reading files, reporting
 * failure through a false, empty or -1 result with details in errno. Folder reads go through
 * ForEachName, which hands names to a callback, so listing and case-blind lookup share one loop
 * and one set of error rules. Folder creation and the removals ask internal::Announce before
 * touching the disk, and a refusal there is handled like a failed system call. Whole-file reads go
 * through OpenRegularFileForReading, so the type check is made on the descriptor that is then
 * read.
 */
#include "platform/fs/fs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/fs/fs_internal.h"
#include "platform/fs/path.h"
#include "platform/diag/diagnostics.h"

namespace plat::fs {

namespace internal {
void LogErrno(const char* operation, const std::string& path) {
    // Reporting may itself change errno, so it is saved first and put back last; callers can log
    // and still return with the original error for their own caller.
    int saved = errno;
    plat::diag::Reportf("fs: %s %s: %s", operation, path.c_str(), std::strerror(saved));
    errno = saved;
}
}  // namespace internal

using internal::LogErrno;

namespace {

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// <0, 0, >0 comparing a and b with ASCII letters folded to lower case.
int CompareFolded(std::string_view a, std::string_view b) {
    // Only the common length is compared byte by byte; after that the shorter name comes first, so
    // "a" sorts before "AB" while "Ab" and "aB" give 0. The bytes are compared unsigned, which
    // puts non-ASCII bytes after ASCII ones whatever the signedness of char.
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(FoldAscii(a[i]));
        unsigned char cb = static_cast<unsigned char>(FoldAscii(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return 0;
}

bool IsDotOrDotDot(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// Reads the names in a folder (without "." and ".."); calls onEntry(dirFd,
// name) for at most limit of them, *cut telling that there were more.
template <typename OnEntry>
bool ForEachName(const std::string& folder, OnEntry onEntry, size_t limit = SIZE_MAX, bool* cut = nullptr) {
    if (cut) *cut = false;
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        LogErrno("cannot open folder", folder);
        return false;
    }
    // The descriptor belongs to dir and closedir ends it, so onEntry may use it for calls such as
    // fstatat but must not close or keep it.
    int fd = dirfd(dir);
    size_t seen = 0;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared on each pass because onEntry may have left a value from the previous
        // entry.
        errno = 0;
        dirent* entry = readdir(dir);
        if (!entry) break;
        if (IsDotOrDotDot(entry->d_name)) continue;
        // The limit is tested after a further name has been found, so a folder holding exactly
        // limit names is not reported as cut. With limit 2, the third name sets *cut and is not
        // passed on.
        if (seen++ == limit) {
            if (cut) *cut = true;
            break;
        }
        onEntry(fd, entry->d_name);
    }
    bool ok = errno == 0;
    if (!ok) LogErrno("cannot read folder", folder);
    closedir(dir);
    return ok;
}

// The seconds are widened to 64 bits before multiplying, so the product does not overflow a
// narrower time type: 2 s and 5 ns give 2000000005.
int64_t MtimeNs(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

bool ListDirectory(const std::string& folder, std::vector<DirEntry>* out) {
    bool cut = false;
    return ListDirectory(folder, out, SIZE_MAX, &cut);
}

bool ListDirectory(const std::string& folder, std::vector<DirEntry>* out, size_t maxEntries, bool* cut) {
    // The result is built in a separate vector and moved over only after a complete read and sort,
    // so *out is empty on failure, never partly filled.
    out->clear();
    std::vector<DirEntry> entries;
    bool ok = ForEachName(folder, [&](int fd, const char* name) {
        struct stat st;
        // The lookup is relative to the open folder, so it needs no joined path and stays with
        // that folder even if it is renamed meanwhile. A skipped entry has still counted towards
        // maxEntries.
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;  // removed while the folder was being read
        const bool link = S_ISLNK(st.st_mode);
        // A link reports what it points to; a dangling link reports itself.
        if (link) {
            struct stat target;
            if (fstatat(fd, name, &target, 0) == 0) st = target;
        }
        DirEntry e;
        e.name = name;
        e.isDirectory = S_ISDIR(st.st_mode);
        e.isRegular = S_ISREG(st.st_mode);
        e.isLink = link;
        e.size = e.isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
        e.mtimeNs = MtimeNs(st);
        e.device = static_cast<uint64_t>(st.st_dev);
        e.inode = static_cast<uint64_t>(st.st_ino);
        entries.push_back(std::move(e));
    }, maxEntries, cut);
    if (!ok) return false;
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) {
        int c = CompareFolded(a.name, b.name);
        return c != 0 ? c < 0 : a.name < b.name;  // byte order between names that fold alike
    });
    *out = std::move(entries);
    return true;
}

// Scans the whole folder, keeping the exact match apart from the folded one, so an exact name wins
// wherever it is listed. Asked for "README" with "readme" and "Readme" present, it picks "Readme",
// as 'R' is below 'r' in byte order.
std::optional<std::string> FindChildIgnoringCase(const std::string& folder, std::string_view name) {
    std::optional<std::string> exact;
    std::optional<std::string> folded;
    ForEachName(folder, [&](int, const char* entry) {
        if (name == entry) {
            exact = entry;
        } else if (CompareFolded(name, entry) == 0) {
            // Several spellings: take the lowest in byte order, so the answer does
            // not depend on the order the file system lists them.
            if (!folded || *folded > entry) folded = entry;
        }
    });
    if (exact) return path::Join(folder, *exact);
    if (folded) return path::Join(folder, *folded);
    return std::nullopt;
}

// stat follows symbolic links, so a dangling link counts as absent, as does a path that cannot be
// reached for lack of access.
bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileSize(const std::string& path, uint64_t* size) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool ModificationTimeNs(const std::string& path, int64_t* mtimeNs) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    *mtimeNs = MtimeNs(st);
    return true;
}

// The change time is included because setting a file's modification time back still moves it.
// Links are followed, so the inode and device are those of the target.
bool VersionOf(const std::string& path, FileVersion* out) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    out->mtimeNs = MtimeNs(st);
    out->ctimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    out->size = static_cast<uint64_t>(st.st_size);
    out->inode = static_cast<uint64_t>(st.st_ino);
    out->device = static_cast<uint64_t>(st.st_dev);
    return true;
}

namespace {

bool CreateFolderLevels(const std::string& path, mode_t mode) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    if (IsDirectory(path)) return true;
    // Create each prefix that ends before a "/", then the whole path.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        // A prefix ending in "/" adds no new level, so repeated and trailing separators are passed
        // over: "/a//b/" yields just "/a" and "/a//b".
        if (path[i - 1] == '/') continue;
        std::string prefix = path.substr(0, i);
        if (IsDirectory(prefix)) continue;
        // EEXIST is accepted because another process may create the level after the check above.
        // If what stands there is no folder, a later level or the final check fails.
        if ((!internal::Announce(FileOperation::MakeFolder, prefix) || mkdir(prefix.c_str(), mode) != 0) &&
            errno != EEXIST) {
            LogErrno("cannot create folder", prefix);
            return false;
        }
    }
    if (!IsDirectory(path)) {
        errno = ENOTDIR;
        LogErrno("cannot create folder", path);
        return false;
    }
    return true;
}

}  // namespace

bool CreateDirectories(const std::string& path) { return CreateFolderLevels(path, 0777); }

bool CreatePrivateFolders(const std::string& path) { return CreateFolderLevels(path, 0700); }

bool MakeFolder(const std::string& path) {
    // A refusal by Announce sets errno and skips mkdir. EEXIST is left unlogged, since a taken
    // name is an answer the caller can test for.
    if (!internal::Announce(FileOperation::MakeFolder, path) || mkdir(path.c_str(), 0777) != 0) {
        if (errno != EEXIST) LogErrno("cannot create folder", path);
        return false;
    }
    return true;
}

bool RemoveFolder(const std::string& path) {
    if (!internal::Announce(FileOperation::RemoveFolder, path) || rmdir(path.c_str()) != 0) {
        LogErrno("cannot remove folder", path);
        return false;
    }
    return true;
}

bool RemoveFile(const std::string& path) {
    if (!internal::Announce(FileOperation::Unlink, path) || unlink(path.c_str()) != 0) {
        LogErrno("cannot remove", path);
        return false;
    }
    return true;
}

int OpenRegularFileForReading(const std::string& path) {
    // Without blocking: a FIFO in the file's place must not hold the reader
    // until some writer comes. (On a regular file the flag changes nothing.)
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    // The open descriptor is examined, not the path, so the file checked is the file returned even
    // if the name is replaced in between.
    const bool statted = fstat(fd, &st) == 0;
    if (statted && S_ISREG(st.st_mode)) return fd;
    // A folder, FIFO or device (/dev/zero never ends) is no file to read.
    const int err = !statted ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    // The error was worked out beforehand because close may overwrite errno.
    close(fd);
    errno = err;
    return -1;
}

int OpenRegularFileForWriting(const std::string& path, int flags, unsigned mode) {
    // Without blocking, as for reading: a FIFO without a reader then fails
    // at once (ENXIO), and one with a reader is refused below.
    const int fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, static_cast<mode_t>(mode));
    if (fd < 0) {
        // ENXIO is mapped to the code used for the refusal below, so OpenErrorText words both
        // alike.
        if (errno == ENXIO) errno = EINVAL;
        return -1;
    }
    struct stat st {};
    const bool statted = fstat(fd, &st) == 0;
    if (statted && S_ISREG(st.st_mode)) {
        // The non-blocking flag served only the open. The current flags are read first so that
        // clearing it keeps others, such as O_APPEND.
        const int status = fcntl(fd, F_GETFL);
        if (status != -1) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
        return fd;
    }
    const int err = !statted ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = err;
    return -1;
}

const char* OpenErrorText(int err) { return err == EINVAL ? "not a regular file" : std::strerror(err); }

bool ReadFile(const std::string& path, std::string* out) { return ReadFile(path, out, UINT64_MAX); }

bool ReadFile(const std::string& path, std::string* out, uint64_t maxBytes) {
    out->clear();
    const int fd = OpenRegularFileForReading(path);
    if (fd < 0) {
        LogErrno(errno == EINVAL || errno == EISDIR ? "not a regular file:" : "cannot open", path);
        return false;
    }
    const auto tooLarge = [&] {
        close(fd);
        // clear alone would keep the reserved memory, so shrink_to_fit asks for its release; errno
        // is set after close, which could change it.
        out->clear();
        out->shrink_to_fit();
        errno = EFBIG;
        LogErrno("larger than it may be:", path);
        return false;
    };
    struct stat st {};
    if (fstat(fd, &st) == 0) {
        // A size equal to maxBytes passes. The size is only a first check and a reservation hint:
        // the loop reads to the real end, as some files, such as those in /proc, report 0.
        if (static_cast<uint64_t>(st.st_size) > maxBytes) return tooLarge();
        out->reserve(static_cast<size_t>(st.st_size));
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the call before any byte was read, so it is simply repeated.
            if (errno == EINTR) continue;
            LogErrno("cannot read", path);
            close(fd);
            out->clear();
            return false;
        }
        if (n == 0) break;
        // Checked before appending, so *out never exceeds maxBytes: with a limit of 100 and 60
        // bytes held, a piece of 50 is refused.
        if (out->size() + static_cast<uint64_t>(n) > maxBytes) return tooLarge();
        out->append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

bool GetDiskSpace(const std::string& path, DiskSpace* out) {
    struct statvfs vfs;
    if (statvfs(path.c_str(), &vfs) != 0) {
        LogErrno("cannot read disk space of", path);
        return false;
    }
    // The block counts are in units of f_frsize; f_bsize stands in when that is zero. With a unit
    // of 4096, 1000 blocks give a total of 4096000 bytes. f_bavail leaves out blocks reserved for
    // privileged users, which f_bfree includes.
    uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    out->freeToCaller = static_cast<uint64_t>(vfs.f_bavail) * unit;
    out->total = static_cast<uint64_t>(vfs.f_blocks) * unit;
    out->totalFree = static_cast<uint64_t>(vfs.f_bfree) * unit;
    return true;
}

}  // namespace plat::fs
