#include "recorder/engine/EncodedFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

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
    buffered_ = 0;
    // Sized (and its pages written) here, not on the first block.
    if (reopenInterval > 0 && buffer_.size() < static_cast<size_t>(reopenInterval))
        buffer_.assign(static_cast<size_t>(reopenInterval), 0);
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
    // Appending to the file created at Open; never creates a new one.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    bytesSinceReopen_ = 0;
    return fd_ >= 0;
}

bool EncodedFileWriter::WriteToFile(const uint8_t* bytes, int32_t count, int32_t* written) {
    int32_t done = 0;
    while (fd_ >= 0 && done < count) {
        const ssize_t n = ::write(fd_, bytes + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<int32_t>(n);
    }
    if (written) *written = done;
    return done == count;
}

bool EncodedFileWriter::WriteBuffer() {
    const int32_t count = buffered_;
    buffered_ = 0;
    return count == 0 || WriteToFile(buffer_.data(), count, nullptr);
}

bool EncodedFileWriter::Write(const uint8_t* bytes, int32_t count, int32_t* written) {
    if (written) *written = 0;
    if (path_.empty() || !bytes || count <= 0) return false;
    if (fd_ < 0 && !Reopen()) return false;
    const int32_t capacity = reopenInterval_ > 0 ? reopenInterval_ : 0;
    bool ok = true;
    // The buffer goes out whole before a block that would not fit.
    if (buffered_ > 0 && count > capacity - buffered_) ok = WriteBuffer();
    int32_t done = 0;
    if (count >= capacity) {
        ok = WriteToFile(bytes, count, &done) && ok;
    } else {
        std::memcpy(buffer_.data() + buffered_, bytes, static_cast<size_t>(count));
        buffered_ += count;
        done = count;
    }
    totalBytes_ += done;
    bytesSinceReopen_ += done;
    if (written) *written = done;
    if (done < count) return false;
    if (reopenInterval_ > 0 && bytesSinceReopen_ >= reopenInterval_) {
        ok = WriteBuffer() && ok;
        Reopen();
    }
    return ok;
}

void EncodedFileWriter::Close() {
    if (fd_ >= 0) {
        if (DiskHook hook = diskHook.load()) hook(DiskStep::Close, path_);
        WriteBuffer();
        ::fdatasync(fd_);
        ::close(fd_);
    }
    fd_ = -1;
    buffered_ = 0;
    path_.clear();
}
