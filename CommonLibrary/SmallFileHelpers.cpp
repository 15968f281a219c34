/*
 * Three independent helpers that write a whole buffer, ask for a size, and read text up to a zero
 * byte. The writing and reading loops retry calls interrupted by a signal.
 */
#include "CommonLibrary/SmallFileHelpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CommonLibrary/serialization/RawMessage.h"
#include "platform/fs/fs.h"

bool WriteBufferToFile(const std::string& path, const void* data, int32_t length) {
    // Null data is accepted with length 0, which produces an empty file.
    if (length < 0 || (length > 0 && data == nullptr)) return false;
    const int fd = plat::fs::OpenRegularFileForWriting(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    int32_t written = 0;
    while (written < length) {
        const ssize_t n = write(fd, p + written, static_cast<size_t>(length - written));
        // write may take fewer bytes than asked, so the loop continues from written; any other
        // error ends it and leaves a partial file.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<int32_t>(n);
    }
    const bool closed = close(fd) == 0;
    return closed && written == length;
}

int64_t GetFileSizeByName(const std::string& path) {
    if (path.empty()) return 0;
    uint64_t size = 0;
    if (!plat::fs::FileSize(path, &size)) return 0;
    return static_cast<int64_t>(size);
}

RawMessage* ReadFileUpToNul(int fd, int32_t& count) {
    count = 0;
    // F_GETFD serves only to test that the descriptor is open.
    if (fd < 0 || fcntl(fd, F_GETFD) < 0) return nullptr;
    auto* message = new RawMessage();
    constexpr int kBlock = 1024;
    char block[kBlock];
    for (;;) {
        const ssize_t n = read(fd, block, kBlock);
        if (n < 0 && errno == EINTR) continue;
        // End of file and read errors both stop here, returning what was gathered so far.
        if (n <= 0) break;
        const void* zero = std::memchr(block, 0, static_cast<size_t>(n));
        const int32_t keep = zero ? static_cast<int32_t>(static_cast<const char*>(zero) - block)
                                  : static_cast<int32_t>(n);
        if (!message->Append(block, keep)) break;
        count += keep;
        if (zero) {
            // Leave the position at the zero byte, for the caller's next read.
            lseek(fd, static_cast<off_t>(keep) - static_cast<off_t>(n), SEEK_CUR);
            break;
        }
    }
    return message;
}
