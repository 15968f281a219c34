/*
 * Streams bytes into a RIFF WAVE file whose final length is unknown at the start. Open writes a
 * complete header sized for an empty data chunk, Write appends and counts, and closing goes back
 * to patch both size fields from that count. A negative fd_ means closed. The public operations
 * take mutex_ and share CloseLocked, which expects it held.
 */
#include "recorder/engine/WaveFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs/fs.h"

namespace {

// Chunk offsets of the layout written by Open.
constexpr off_t kRiffSizeOffset = 4;
// RIFF header 12, fmt header 8, format 18, data header 8: 46 bytes in all, which puts the data
// size at offset 42.
constexpr int kHeaderBytes = 12 + 8 + kWaveFormatExBytes + 8;
constexpr off_t kDataSizeOffset = kHeaderBytes - 4;

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        // An interrupted call wrote nothing and is retried; a short write advances p and loops for
        // the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAt(int fd, off_t offset, uint32_t value) {
    uint8_t bytes[4];
    Put32(bytes, value);
    return ::pwrite(fd, bytes, 4, offset) == 4;
}

}  // namespace

WaveFileWriter::~WaveFileWriter() { Close(); }

bool WaveFileWriter::Open(const WaveFormatEx& format, const std::string& path) {
    plat::MutexLock lock(mutex_);
    // Comes before the count is reset, because the earlier file's sizes are patched from it.
    CloseLocked();
    bytesWritten_ = 0;
    path_ = path;
    format_ = format;
    const int fd = plat::fs::OpenRegularFileForWriting(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) return false;
    uint8_t header[kHeaderBytes];
    std::memcpy(header, "RIFF", 4);
    Put32(header + 4, 4 + 8 + kWaveFormatExBytes + 8);
    std::memcpy(header + 8, "WAVE", 4);
    std::memcpy(header + 12, "fmt ", 4);
    Put32(header + 16, kWaveFormatExBytes);
    WriteWaveFormatBytes(format, header + 20);
    std::memcpy(header + 20 + kWaveFormatExBytes, "data", 4);
    Put32(header + 24 + kWaveFormatExBytes, 0);
    if (!WriteAll(fd, header, sizeof header)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool WaveFileWriter::IsOpen() {
    plat::MutexLock lock(mutex_);
    return fd_ >= 0;
}

int32_t WaveFileWriter::Write(const void* bytes, int32_t count) {
    plat::MutexLock lock(mutex_);
    if (fd_ < 0 || !bytes || count <= 0) return 0;
    if (!WriteAll(fd_, bytes, static_cast<size_t>(count))) return 0;
    bytesWritten_ += count;
    return count;
}

void WaveFileWriter::Close() {
    plat::MutexLock lock(mutex_);
    CloseLocked();
}

void WaveFileWriter::CloseLocked() {
    if (fd_ < 0) return;
    // RIFF chunks are padded to an even size; the pad byte is not counted in
    // the data chunk's size but is in the RIFF size.
    uint32_t pad = 0;
    if (bytesWritten_ % 2 != 0) {
        const uint8_t zero = 0;
        if (WriteAll(fd_, &zero, 1)) pad = 1;
    }
    // With 5 bytes written and padded, the data size is 5 and the RIFF size 38 + 5 + 1 = 44.
    WriteAt(fd_, kDataSizeOffset, static_cast<uint32_t>(bytesWritten_));
    WriteAt(fd_, kRiffSizeOffset, static_cast<uint32_t>(kHeaderBytes - 8 + bytesWritten_ + pad));
    ::close(fd_);
    fd_ = -1;
}

int32_t WaveFileWriter::GetBytesWritten() {
    plat::MutexLock lock(mutex_);
    return bytesWritten_;
}
