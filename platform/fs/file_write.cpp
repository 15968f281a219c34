// Writes, moves and copies that never leave a torn or half-copied file under
// the name a reader opens.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/fs/fs.h"
#include "platform/fs/fs_internal.h"
#include "platform/fs/staged_file.h"

namespace plat::fs {

using internal::LogErrno;

namespace {

// The folder of a native path: "." for a bare name, "/" for "/name".
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Restores errno across cleanup calls that may change it.
class ErrnoKeeper {
public:
    ErrnoKeeper() : saved_(errno) {}
    ~ErrnoKeeper() { errno = saved_; }

private:
    int saved_;
};

// A file created beside its target under a name no other writer uses, removed
// again unless it has been renamed into place.
class TempFile {
public:
    explicit TempFile(const std::string& target) : target_(target) {}
    ~TempFile() {
        ErrnoKeeper keep;
        if (fd_ >= 0) close(fd_);
        if (!path_.empty()) {
            internal::Announce(FileOperation::Unlink, path_);  // a left-over temporary goes whatever the answer
            unlink(path_.c_str());
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // The name keeps a prefix of the target's name (so a left-over temporary
    // shows what it belonged to) short enough for NAME_MAX.
    static std::string NamePrefix(const std::string& target) { return "." + NameOf(target).substr(0, 160) + ".tmp"; }

    // mode as open(2) takes it: the umask still applies.
    bool Create(mode_t mode = 0666) {
        static std::atomic<uint64_t> counter{0};
        std::string prefix = FolderOf(target_) + "/" + NamePrefix(target_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            uint64_t random = 0;
            if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
                random = static_cast<uint64_t>(std::time(nullptr)) * 2654435761u;
            }
            char suffix[64];
            std::snprintf(suffix, sizeof suffix, "%d.%llu.%llx", static_cast<int>(getpid()),
                          static_cast<unsigned long long>(counter.fetch_add(1)),
                          static_cast<unsigned long long>(random));
            std::string candidate = prefix + suffix;
            fd_ = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
            if (fd_ >= 0) {
                path_ = candidate;
                return true;
            }
            if (errno != EEXIST) break;
        }
        LogErrno("cannot create a temporary file beside", target_);
        return false;
    }

    bool Write(const void* data, size_t size) {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            ssize_t n = write(fd_, p, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = ENOSPC;
                LogErrno("cannot write", path_);
                return false;
            }
            p += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    // Hands the file to the owner of st; only a privileged writer may, so a
    // refusal is no failure.
    void TakeOwner(const struct stat& st) {
        struct stat own;
        if (fstat(fd_, &own) == 0 && (own.st_uid != st.st_uid || own.st_gid != st.st_gid)) {
            ErrnoKeeper keep;
            [[maybe_unused]] const int changed = fchown(fd_, st.st_uid, st.st_gid);
        }
    }

    // Set after TakeOwner, since a change of owner clears set-id bits.
    bool SetMode(mode_t mode) {
        if (fchmod(fd_, mode) != 0) {
            LogErrno("cannot set permissions of", path_);
            return false;
        }
        return true;
    }

    int fd() const { return fd_; }

    // fsync and close; after this only Commit or the destructor remain.
    bool Finish() {
        if (!internal::Announce(FileOperation::SyncFile, path_) || fsync(fd_) != 0) {
            LogErrno("cannot flush", path_);
            return false;
        }
        int fd = fd_;
        fd_ = -1;
        if (!internal::Announce(FileOperation::CloseAfterWrite, path_)) {
            ErrnoKeeper keep;
            close(fd);
            LogErrno("cannot close", path_);
            return false;
        }
        if (close(fd) != 0) {
            LogErrno("cannot close", path_);
            return false;
        }
        return true;
    }

    // Renames the file to the target (replacing it, or failing when it
    // exists; that move flushes the folder when syncFolder is set).
    bool Commit(bool replace, bool syncFolder = true) {
        bool ok = replace ? internal::Announce(FileOperation::Rename, path_, target_) &&
                                rename(path_.c_str(), target_.c_str()) == 0
                          : MoveNoReplace(path_, target_, syncFolder);
        if (!ok) {
            if (replace) LogErrno("cannot rename into place", target_);
            return false;
        }
        path_.clear();
        return true;
    }

private:
    std::string target_;
    std::string path_;
    int fd_ = -1;
};

int RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
#else
    constexpr unsigned kRenameNoReplace = 1;
    return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), kRenameNoReplace));
#endif
}

}  // namespace

namespace {
std::atomic<FileOperationHook> operationHook{nullptr};
}  // namespace

const char* FileOperationName(FileOperation operation) {
    switch (operation) {
        case FileOperation::CloseAfterWrite: return "close";
        case FileOperation::SyncFile: return "fsync";
        case FileOperation::SyncFolder: return "fsync folder";
        case FileOperation::Rename: return "rename";
        case FileOperation::Unlink: return "unlink";
        case FileOperation::MakeFolder: return "mkdir";
        case FileOperation::RemoveFolder: return "rmdir";
        case FileOperation::Link: return "link";
    }
    return "?";
}

void SetFileOperationHookForTesting(FileOperationHook hook) { operationHook.store(hook); }

namespace internal {
bool Announce(FileOperation operation, const std::string& path, const std::string& target) {
    const FileOperationHook hook = operationHook.load();
    if (!hook) return true;
    const int error = hook(operation, path, target);
    if (error == 0) return true;
    errno = error;
    return false;
}

bool LinkThenUnlink(const std::string& from, const std::string& to) {
    if (link(from.c_str(), to.c_str()) != 0) {
        LogErrno("cannot link", to);
        return false;
    }
    // The new name is made durable before the old one goes: a crash between
    // the two never finds the file under neither.
    if (!SyncFolder(FolderOf(to))) {
        ErrnoKeeper keep;
        unlink(to.c_str());
        return false;
    }
    if (unlink(from.c_str()) != 0) {
        ErrnoKeeper keep;
        LogErrno("cannot remove after linking", from);
        unlink(to.c_str());  // the same file under its new name: back to where we started
        return false;
    }
    return true;
}
}  // namespace internal

bool SyncFolder(const std::string& folder) {
    if (!internal::Announce(FileOperation::SyncFolder, folder)) {
        LogErrno("cannot flush folder", folder);
        return false;
    }
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        LogErrno("cannot open folder to flush", folder);
        return false;
    }
    // EINVAL: a file system that has nothing to flush for folders.
    bool ok = fsync(fd) == 0 || errno == EINVAL;
    if (!ok) LogErrno("cannot flush folder", folder);
    close(fd);
    return ok;
}

bool SyncFile(int fd, const std::string& pathForLog) {
    if (!internal::Announce(FileOperation::SyncFile, pathForLog) || fsync(fd) != 0) {
        LogErrno("cannot flush", pathForLog);
        return false;
    }
    return true;
}

bool SyncFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        LogErrno("cannot open file to flush", path);
        return false;
    }
    const bool ok = SyncFile(fd, path);
    ErrnoKeeper keep;
    close(fd);
    return ok;
}

class StagedFileTemp : public TempFile {
public:
    using TempFile::TempFile;
};

StagedFile::StagedFile(std::string target) : target_(std::move(target)) {}
StagedFile::~StagedFile() = default;

bool StagedFile::Open() {
    temp_ = std::make_unique<StagedFileTemp>(target_);
    if (temp_->Create()) return true;
    temp_.reset();
    return false;
}

int StagedFile::fd() const { return temp_ ? temp_->fd() : -1; }

bool StagedFile::Write(const void* data, size_t size) { return temp_ && temp_->Write(data, size); }

bool StagedFile::Commit(bool replace, bool syncFolder) {
    if (!temp_) return false;
    if (!temp_->Finish() || !temp_->Commit(replace, syncFolder)) {
        temp_.reset();
        return false;
    }
    temp_.reset();
    // MoveNoReplace flushed the folder already; a rename over the target did not.
    return !replace || !syncFolder || SyncFolder(FolderOf(target_));
}

bool ReplaceFileAtomically(const std::string& path, const void* data, size_t size, NewFileAccess access) {
    struct stat old;
    bool hadOld = stat(path.c_str(), &old) == 0;
    if (hadOld && !S_ISREG(old.st_mode)) {
        errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        LogErrno("cannot replace what is not a file:", path);
        return false;
    }
    TempFile temp(path);
    if (!temp.Create(access == NewFileAccess::OwnerOnly ? 0600 : 0666) || !temp.Write(data, size)) return false;
    if (hadOld) {
        temp.TakeOwner(old);
        if (!temp.SetMode(old.st_mode & 07777)) return false;
    }
    if (!temp.Finish() || !temp.Commit(true)) return false;
    return SyncFolder(FolderOf(path));
}

bool ReplaceFileAtomically(const std::string& path, std::string_view data, NewFileAccess access) {
    return ReplaceFileAtomically(path, data.data(), data.size(), access);
}

namespace {
std::atomic<AppendLimitHook> appendLimit{nullptr};
}  // namespace

void SetAppendLimitForTesting(AppendLimitHook hook) { appendLimit.store(hook); }

bool AppendWhole(int fd, uint64_t* length, std::initializer_list<Bytes> pieces) {
    uint64_t end = *length;
    int failure = 0;
    for (const Bytes& piece : pieces) {
        const char* p = static_cast<const char*>(piece.data);
        size_t left = piece.size;
        while (left > 0 && failure == 0) {
            size_t wanted = left;
            if (AppendLimitHook hook = appendLimit.load()) wanted = std::min(wanted, hook(fd, left));
            if (wanted == 0) {
                failure = ENOSPC;
                break;
            }
            const ssize_t n = write(fd, p, wanted);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failure = n < 0 ? errno : ENOSPC;
                break;
            }
            p += n;
            left -= static_cast<size_t>(n);
            end += static_cast<uint64_t>(n);
        }
        if (failure != 0) break;
    }
    if (failure == 0) {
        *length = end;
        return true;
    }
    // Nothing of a torn record may stay: a reader would take its bytes for
    // the start of a record, and whatever is appended later would follow them.
    if (end != *length) {
        if (ftruncate(fd, static_cast<off_t>(*length)) != 0) {
            const int cutError = errno;
            struct stat st;
            if (fstat(fd, &st) == 0) *length = static_cast<uint64_t>(st.st_size);
            errno = cutError;
            LogErrno("cannot cut back a torn record of file descriptor", std::to_string(fd));
        }
    }
    lseek(fd, static_cast<off_t>(*length), SEEK_SET);
    errno = failure;
    return false;
}

bool MoveNoReplace(const std::string& from, const std::string& to, bool syncFolders) {
    if (!internal::Announce(FileOperation::Rename, from, to)) {
        LogErrno("cannot move to", to);
        return false;
    }
    bool moved = RenameNoReplace(from, to) == 0;
    bool toFlushed = false;
    if (!moved && (errno == EINVAL || errno == ENOSYS)) {
        // EINVAL is also the answer for moving a folder into itself; only a file
        // can take the link-and-unlink way.
        int renameError = errno;
        struct stat st;
        if (lstat(from.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            if (!internal::LinkThenUnlink(from, to)) return false;
            moved = toFlushed = true;
        } else {
            errno = renameError;
        }
    }
    if (!moved) {
        LogErrno("cannot move to", to);
        return false;
    }
    // The move itself has happened; a failed flush is reported but is no reason
    // to tell the caller the file is still at its old name.
    if (!syncFolders) return true;
    if (!toFlushed) SyncFolder(FolderOf(to));
    if (FolderOf(from) != FolderOf(to) || toFlushed) SyncFolder(FolderOf(from));
    return true;
}

bool LinkNoReplace(const std::string& from, const std::string& to) {
    if (!internal::Announce(FileOperation::Link, from, to) || link(from.c_str(), to.c_str()) != 0) {
        LogErrno("cannot link to", to);
        return false;
    }
    return true;
}

bool RemoveLeftoverTemporaries(const std::string& target) {
    const std::string folder = FolderOf(target);
    const std::string prefix = TempFile::NamePrefix(target);
    std::vector<DirEntry> entries;
    if (!ListDirectory(folder, &entries)) return false;
    bool ok = true;
    for (const DirEntry& entry : entries) {
        // The temporary names end in digits after the prefix: pid.counter.random.
        if (entry.isDirectory || entry.name.size() <= prefix.size() || entry.name.compare(0, prefix.size(), prefix) != 0 ||
            entry.name[prefix.size()] < '0' || entry.name[prefix.size()] > '9')
            continue;
        ok = RemoveFile(FolderOf(target) + "/" + entry.name) && ok;
    }
    return ok;
}

bool CopyFile(const std::string& from, const std::string& to, bool overwrite) {
    return CopyFile(from, to, overwrite, CopyProgress());
}

bool CopyFile(const std::string& from, const std::string& to, bool overwrite, const CopyProgress& progress) {
    const int src = OpenRegularFileForReading(from);
    if (src < 0) {
        LogErrno(errno == EINVAL || errno == EISDIR ? "cannot copy what is not a file:" : "cannot open", from);
        return false;
    }
    struct FdCloser {
        int fd;
        ~FdCloser() {
            ErrnoKeeper keep;
            close(fd);
        }
    } closer{src};
    struct stat srcSt;
    if (fstat(src, &srcSt) != 0) {
        LogErrno("cannot read attributes of", from);
        return false;
    }
    struct stat dstSt;
    if (stat(to.c_str(), &dstSt) == 0) {
        if (dstSt.st_dev == srcSt.st_dev && dstSt.st_ino == srcSt.st_ino) {
            errno = EINVAL;
            LogErrno("refusing to copy a file onto itself:", to);
            return false;
        }
        if (!overwrite || !S_ISREG(dstSt.st_mode)) {
            errno = S_ISREG(dstSt.st_mode) ? EEXIST : EISDIR;
            LogErrno("cannot copy over", to);
            return false;
        }
    }
    // The copy is built under a temporary name, so a failure never leaves a
    // partial file at to, and a replaced to stays whole until the rename.
    TempFile temp(to);
    if (!temp.Create()) return false;
    // A small file needs no buffer larger than itself (and one byte to see its end).
    const size_t kChunk = static_cast<size_t>(std::min<uint64_t>(1 << 20, static_cast<uint64_t>(srcSt.st_size) + 1));
    std::string buffer(kChunk, '\0');
    uint64_t copied = 0;
    for (;;) {
        ssize_t n = read(src, buffer.data(), kChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            LogErrno("cannot read", from);
            return false;
        }
        if (n == 0) break;
        if (!temp.Write(buffer.data(), static_cast<size_t>(n))) return false;
        copied += static_cast<uint64_t>(n);
        if (progress && !progress(copied, static_cast<uint64_t>(srcSt.st_size))) {
            errno = ECANCELED;
            return false;
        }
    }
    if (!temp.SetMode(srcSt.st_mode & 0777)) return false;  // never hand on set-id bits
    // Keeps the last-write time, as a copy of a recording must show when it was made.
    struct timespec times[2] = {srcSt.st_atim, srcSt.st_mtim};
    if (futimens(temp.fd(), times) != 0) LogErrno("cannot keep the modification time on", to);
    if (!temp.Finish() || !temp.Commit(overwrite)) return false;
    return SyncFolder(FolderOf(to));
}

}  // namespace plat::fs
