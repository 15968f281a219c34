// Removing a folder tree without following symbolic links: every step works
// relative to the descriptor of the folder it has opened, so a folder
// swapped for a link while the walk runs is never entered.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/fs/fs_internal.h"

namespace plat::fs {

namespace {

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool Fail(const std::string& path, std::string* failedPath) {
    const int error = errno;
    if (failedPath) *failedPath = path;
    errno = error;
    return false;
}

// Empties the folder open at fd (path names it for the hook and messages).
bool EmptyFolder(int fd, const std::string& path, int depth, std::string* failedPath) {
    if (depth > 256) {
        errno = ELOOP;
        return Fail(path, failedPath);
    }
    struct stat self {};
    // A folder its owner may not write to cannot lose its entries.
    if (fstat(fd, &self) == 0 && (self.st_mode & S_IWUSR) == 0 && fchmod(fd, self.st_mode | S_IWUSR | S_IXUSR) != 0)
        return Fail(path, failedPath);
    const int listFd = dup(fd);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0) close(listFd);
        internal::LogErrno("cannot open folder", path);
        return Fail(path, failedPath);
    }
    // The names first, then the removals: removing while reading may make
    // the listing skip entries.
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        dirent* entry = readdir(dir);
        if (!entry) break;
        if (!IsDotOrDotDot(entry->d_name)) names.emplace_back(entry->d_name);
    }
    const bool listed = errno == 0;
    closedir(dir);
    if (!listed) {
        internal::LogErrno("cannot read folder", path);
        return Fail(path, failedPath);
    }
    for (const std::string& name : names) {
        const std::string child = path + "/" + name;
        struct stat st {};
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return Fail(child, failedPath);
        }
        if (S_ISDIR(st.st_mode)) {
            const int childFd = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd < 0) return Fail(child, failedPath);
            const bool emptied = EmptyFolder(childFd, child, depth + 1, failedPath);
            close(childFd);
            if (!emptied) return false;
            if (!internal::Announce(FileOperation::RemoveFolder, child) || unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) {
                internal::LogErrno("cannot remove folder", child);
                return Fail(child, failedPath);
            }
        } else {
            // A link is removed itself, never what it leads to.
            if (!internal::Announce(FileOperation::Unlink, child) || unlinkat(fd, name.c_str(), 0) != 0) {
                internal::LogErrno("cannot remove", child);
                return Fail(child, failedPath);
            }
        }
    }
    return true;
}

}  // namespace

bool RemoveTreeNoFollow(const std::string& folder, std::string* failedPath) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        internal::LogErrno("cannot open folder", folder);
        return Fail(folder, failedPath);
    }
    const bool emptied = EmptyFolder(fd, folder, 0, failedPath);
    close(fd);
    if (!emptied) return false;
    if (!RemoveFolder(folder)) return Fail(folder, failedPath);
    return true;
}

}  // namespace plat::fs
