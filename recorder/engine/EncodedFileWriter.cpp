#include "recorder/engine/EncodedFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace {
std::atomic<EncodedFileWriter::DiskHook> diskHook{nullptr};
}  // namespace

void EncodedFileWriter::SetDiskHook(DiskHook hook) { diskHook.store(hook); }

EncodedFileWriter::~EncodedFileWriter() { Close(); }

EncodedFileWriter::OpenResult EncodedFileWriter::Open(const std::string& path, int32_t reopenInterval,
                                                      int* errorNumber) {
    Close();
    totalBytes_ = 0;
    bytesSinceReopen_ = 0;
    reopenInterval_ = reopenInterval;
    if (DiskHook hook = diskHook.load()) hook(DiskStep::Create, path);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0 && errno == ENOENT) {
        plat::fs::CreateDirectories(plat::path::Parent(path));
        fd = ::open(path.c_str(), flags, 0644);
    }
    if (fd < 0) {
        const int error = errno;
        if (errorNumber) *errorNumber = error;
        return error == EEXIST ? OpenResult::NameTaken : OpenResult::Failed;
    }
    // Marked before its first byte: it is being written until Close.
    mark_.Take(path);
    // The new name must survive a crash as well as the bytes.
    plat::fs::SyncFolder(plat::path::Parent(path));
    fd_ = fd;
    path_ = path;
    return OpenResult::Opened;
}

bool EncodedFileWriter::Reopen() {
    if (fd_ >= 0) {
        // Starts writing the new bytes to disk without waiting for it: the
        // encoder thread must not stall on the disk; Close waits for all.
        ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
        ::close(fd_);
        fd_ = -1;
    }
    // Appending to the file created at Open; never creates a new one. What
    // has taken its place since (a FIFO, a link, a folder) is never opened
    // for writing or waited on.
    bytesSinceReopen_ = 0;
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    ::fcntl(fd, F_SETFL, O_APPEND);
    fd_ = fd;
    return true;
}

bool EncodedFileWriter::Write(const uint8_t* bytes, int32_t count, int32_t* written, int* errorNumber) {
    if (written) *written = 0;
    if (errorNumber) *errorNumber = 0;
    if (path_.empty() || !bytes || count <= 0) return false;
    if (fd_ < 0 && !Reopen()) {
        if (errorNumber) *errorNumber = errno;
        return false;
    }
    // The bytes are whole frames: all of them reach the file or none does,
    // so the file always ends on a frame boundary.
    uint64_t length = static_cast<uint64_t>(totalBytes_);
    if (!plat::fs::AppendWhole(fd_, &length, {{bytes, static_cast<size_t>(count)}})) {
        if (errorNumber) *errorNumber = errno;
        totalBytes_ = static_cast<int64_t>(length);
        return false;
    }
    totalBytes_ += count;
    bytesSinceReopen_ += count;
    if (written) *written = count;
    if (reopenInterval_ > 0 && bytesSinceReopen_ >= reopenInterval_) Reopen();
    return true;
}

bool EncodedFileWriter::CloseAndRemoveIfEmpty() {
    const std::string path = path_;
    const bool empty = totalBytes_ == 0;
    Close();
    if (!empty || path.empty()) return false;
    plat::fs::RemoveFile(path);
    plat::fs::SyncFolder(plat::path::Parent(path));
    return true;
}

void EncodedFileWriter::Close() { CloseKeepingMark(); }

plat::fs::WritingLock EncodedFileWriter::CloseKeepingMark() {
    if (fd_ >= 0) {
        if (DiskHook hook = diskHook.load()) hook(DiskStep::Close, path_);
        ::fdatasync(fd_);
        ::close(fd_);
    }
    fd_ = -1;
    path_.clear();
    return std::move(mark_);
}
