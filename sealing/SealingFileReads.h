#pragma once
// The checks of split parts and sealed files read them at offsets through a
// descriptor that closes itself.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fs/fs.h"

namespace sealing {

// A regular file open for reading: a FIFO, device or folder in its place is
// refused at once (plat::fs::OpenRegularFileForReading), and isOpen() false.
class ReadableFile {
public:
    explicit ReadableFile(const std::string& path) : fd_(plat::fs::OpenRegularFileForReading(path)) {}
    ~ReadableFile() {
        if (fd_ >= 0) close(fd_);
    }
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // All size bytes at offset, or false (a read failed, or the file ends
    // before them).
    bool readAt(uint8_t* buffer, size_t size, uint64_t offset) const {
        for (size_t done = 0; done < size;) {
            const ssize_t n = pread(fd_, buffer + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

}  // namespace sealing
