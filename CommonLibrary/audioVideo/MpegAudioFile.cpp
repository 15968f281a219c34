/*
 * Reads a constant-bit-rate MPEG audio file as equal frames, measured from its first header, and
 * also writes, positions and splits such files. parseAndBufferFirstFrame opens the file and
 * derives the frame length, file length and durations on which the reads, time seeks and splits
 * rest. Reads, seeks and splits parse the file again by themselves when its descriptor is closed.
 * They share position_, a plain byte offset that is passed to pread, so the descriptor's own file
 * offset plays no part in reading. Writing is a separate state of the same object: openForWriting,
 * then writeBytes, then finishWriting. A split seeks to turn times into byte offsets, copies the
 * ranges block by block, and puts position_ back afterwards.
 */
#include "CommonLibrary/audioVideo/MpegAudioFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace {

// kbit/s by bit-rate index 0..14; index 0 is free format (0).
constexpr unsigned kBitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2/2.5 layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2/2.5 layers II, III
};

// A split streams its parts through this much memory at a time.
constexpr uint32_t kCopyBlockBytes = 1 << 20;
// What readFrames reads at once: about 110 frames of a 32-kbit/s channel file.
constexpr uint64_t kReadAheadBytes = 16 * 1024;

std::string ErrnoText() { return std::strerror(errno); }

// Atomic because a test may set the hook while another thread is flushing a file.
std::atomic<MpegAudioFile::SyncHook> syncHook{nullptr};

// fsync, or what a test stands in front of it.
bool SyncFile(int fd) {
    // The hook's result goes into errno, so callers build their error text just as they do after a
    // real failed fsync. The pointer is loaded once, so a hook cleared meanwhile cannot turn null
    // between the test and the call.
    if (MpegAudioFile::SyncHook hook = syncHook.load()) {
        const int error = hook(fd);
        if (error != 0) {
            errno = error;
            return false;
        }
    }
    return ::fsync(fd) == 0;
}

}  // namespace

void MpegAudioFile::SetSyncHookForTesting(SyncHook hook) { syncHook.store(hook); }

MpegAudioFile::MpegAudioFile(std::string path) : path_(std::move(path)) {}

// A file still open for writing is closed here without the flush to disk that finishWriting does.
MpegAudioFile::~MpegAudioFile() { closeLocked(); }

bool MpegAudioFile::decodeFrameHeader(const uint8_t bytes[4], MpegFrameHeader* header) {
    if (!bytes || !header) return false;
    // The casts matter: a plain byte would be promoted to int, and shifting 0xFF left by 24 does
    // not fit in one. Example: FF FB 90 00 gives version 3, layer code 1, no CRC, bit-rate index 9
    // and rate index 0, which is MPEG-1 layer III at 128 kbit/s and 44100 Hz with 1152 samples per
    // frame.
    const uint32_t word = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    MpegFrameHeader h;
    h.versionId = static_cast<int>((word >> 19) & 3);
    h.layerCode = static_cast<int>((word >> 17) & 3);
    h.crcProtected = ((word >> 16) & 1) == 0;
    const unsigned bitrateIndex = (word >> 12) & 15;
    const unsigned rateIndex = (word >> 10) & 3;
    h.padding = ((word >> 9) & 1) != 0;
    h.privateBit = ((word >> 8) & 1) != 0;
    h.channelMode = static_cast<int>((word >> 6) & 3);
    h.modeExtension = static_cast<int>((word >> 4) & 3);
    h.copyright = ((word >> 3) & 1) != 0;
    h.original = ((word >> 2) & 1) != 0;
    h.emphasis = static_cast<int>(word & 3);

    // Version id 1 and layer code 0 are reserved values. They leave the derived fields at 0, which
    // isUsable then rejects.
    const bool versionKnown = h.versionId != 1;
    const bool layerKnown = h.layerCode != 0;
    if (versionKnown && rateIndex < 3) {
        static constexpr unsigned kRates[3] = {44100, 48000, 32000};
        // The lower versions halve and quarter the MPEG-1 rates: 44100 becomes 22050 for MPEG-2
        // and 11025 for MPEG-2.5.
        const unsigned divisor = h.versionId == 3 ? 1 : (h.versionId == 2 ? 2 : 4);
        h.sampleRate = kRates[rateIndex] / divisor;
    } else {
        h.sampleRate = 0;
    }
    if (versionKnown && layerKnown) {
        if (h.layerCode == 3) {
            h.samplesPerFrame = 384;
        } else if (h.layerCode == 2) {
            h.samplesPerFrame = 1152;
        } else {
            h.samplesPerFrame = h.versionId == 3 ? 1152 : 576;
        }
        int table;
        if (h.versionId == 3) {
            table = h.layerCode == 3 ? 0 : (h.layerCode == 2 ? 1 : 2);
        } else {
            table = h.layerCode == 3 ? 3 : 4;
        }
        // Index 15 lies past the 15 columns of the table, so it must be caught before the lookup.
        // It ends up as 0, like free format.
        h.bitrateKbps = bitrateIndex < 15 ? kBitrates[table][bitrateIndex] : 0;
    } else {
        h.samplesPerFrame = 0;
        h.bitrateKbps = 0;
    }
    *header = h;
    // The header has been filled in either case, so a caller that needs a readable frame must
    // check both this result and isUsable.
    return (word >> 21) == 0x7FF;
}

unsigned MpegAudioFile::frameLengthInBytes(unsigned samplesPerFrame, unsigned bitrateKbps, unsigned sampleRate,
                                           bool padding) {
    if (sampleRate == 0 || bitrateKbps == 0) return 0;
    // Multiplying before dividing keeps the precision; the largest product from the tables, 144 ×
    // 384000, fits easily in 32 bits. Example: 1152 samples at 128 kbit/s and 44100 Hz give 144 ×
    // 128000 / 44100 = 417 bytes, or 418 with padding.
    return (samplesPerFrame / 8) * (bitrateKbps * 1000) / sampleRate + (padding ? 1 : 0);
}

bool MpegAudioFile::openLocked() {
    // A file that is already open keeps its read position and its read-ahead bytes.
    if (fd_ >= 0) return true;
    // Only a regular file is read: a FIFO under a channel file's name must
    // not hold the reader.
    fd_ = plat::fs::OpenRegularFileForReading(path_);
    if (fd_ < 0) {
        firstFrameProblem_ = std::string("it cannot be opened: ") + plat::fs::OpenErrorText(errno);
        AvDebugLogger::getInstance()->log(
            AvDebugLogger::kSevere,
            "MpegAudioFile::parseAndBufferFirstFrame(): Opening file \"%s\" FAILED. strerror(errno) says \"%s\" ...",
            path_.c_str(), std::strerror(errno));
        AvDebugLogger::getInstance()->log(AvDebugLogger::kSevere,
                                          "MpegAudioFile::parseAndBufferFirstFrame(): Closing file since open failed ...");
        return false;
    }
    position_ = 0;
    writing_ = false;
    return true;
}

// The header, lengths and durations survive closing, so the getters go on answering. The
// read-ahead bytes go with the descriptor, because the path may name other content when it is
// opened again.
void MpegAudioFile::closeLocked() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    writing_ = false;
    ahead_.reset();
    aheadCapacity_ = 0;
    aheadLength_ = 0;
}

bool MpegAudioFile::openForWriting() {
    plat::MutexLock lock(mutex_);
    // Drops a descriptor left from earlier reading or writing, which would otherwise leak when fd_
    // is replaced.
    closeLocked();
    fd_ = plat::fs::OpenRegularFileForWriting(path_, O_RDWR | O_CREAT | O_TRUNC);
    if (fd_ < 0) {
        lastErrorText_ =
            plat::Format("Opening \"%s\" for writing failed: %s", path_.c_str(), plat::fs::OpenErrorText(errno));
        AvDebugLogger::getInstance()->log(AvDebugLogger::kSevere, "MpegAudioFile::openForWriting(): %s",
                                          lastErrorText_.c_str());
        return false;
    }
    writing_ = true;
    writtenLength_ = 0;
    position_ = 0;
    return true;
}

bool MpegAudioFile::writeBytes(const char* data, int length) {
    plat::MutexLock lock(mutex_);
    // Null data is accepted only together with length 0, which then succeeds without touching the
    // file.
    if (!writing_ || fd_ < 0 || length < 0 || (length > 0 && !data)) return false;
    if (length == 0) return true;
    // Whole or not at all: a full disk leaves the file at its last whole write.
    if (!plat::fs::AppendWhole(fd_, &writtenLength_, {{data, static_cast<size_t>(length)}})) {
        lastErrorText_ = plat::Format("Writing to \"%s\" failed: %s", path_.c_str(), ErrnoText().c_str());
        AvDebugLogger::getInstance()->log(AvDebugLogger::kSevere, "MpegAudioFile::writeBytes(): %s",
                                          lastErrorText_.c_str());
        return false;
    }
    return true;
}

bool MpegAudioFile::finishWriting() {
    plat::MutexLock lock(mutex_);
    if (!writing_ || fd_ < 0) return false;
    bool ok = SyncFile(fd_);
    if (!ok) lastErrorText_ = plat::Format("Flushing \"%s\" failed: %s", path_.c_str(), ErrnoText().c_str());
    // The close comes first in the condition so that it runs even after a failed flush; the
    // flush's error text is then kept as the cause. The object leaves the writing state either
    // way, so a second finishWriting returns false.
    if (::close(fd_) != 0 && ok) {
        lastErrorText_ = plat::Format("Closing \"%s\" failed: %s", path_.c_str(), ErrnoText().c_str());
        ok = false;
    }
    fd_ = -1;
    writing_ = false;
    return ok;
}

bool MpegAudioFile::parseAndBufferFirstFrame(bool closeWhenDone) {
    // Remembers whether this call opened the file: a descriptor that was open before stays open
    // even with closeWhenDone.
    const bool openedHere = fd_ < 0;
    if (!openLocked()) return false;
    bool result = false;
    uint8_t bytes[4] = {0, 0, 0, 0};
    ssize_t got;
    do {
        // pread at offset 0 leaves position_ alone, so a file can be parsed again in the middle of
        // reading. A signal that interrupts the call just repeats it.
        got = ::pread(fd_, bytes, 4, 0);
    } while (got < 0 && errno == EINTR);
    if (got == 4) {
        std::memcpy(firstHeaderBytes_, bytes, 4);
        MpegFrameHeader decoded;
        result = decodeFrameHeader(bytes, &decoded) && decoded.isUsable();
        // A file that does not start with a usable header has no frames at
        // all, rather than frames of a length read from arbitrary bits.
        header_ = result ? decoded : MpegFrameHeader{};
        firstFrameProblem_ = result ? "" : "it does not begin with an MPEG audio frame";
    } else {
        header_ = MpegFrameHeader{};
        firstFrameProblem_ = got == 0 ? "it is empty" : got > 0 ? "it is shorter than a frame header" : ErrnoText();
    }
    // A header that was rejected has been reset to zeros, so the frame length becomes 0 here. The
    // other methods take that as the sign of a file without frames.
    frameLength_ = frameLengthInBytes(header_.samplesPerFrame, header_.bitrateKbps, header_.sampleRate, header_.padding);

    struct stat info {};
    if (::fstat(fd_, &info) != 0 || info.st_size < 0 || static_cast<uint64_t>(info.st_size) > UINT32_MAX) {
        // Larger than a 32-bit length can describe: not a channel file.
        result = false;
        fileLength_ = 0;
        frameLength_ = 0;
        header_ = MpegFrameHeader{};
        firstFrameProblem_ = "it is larger than 4 GiB";
    } else {
        fileLength_ = static_cast<uint32_t>(info.st_size);
    }
    computeDurations();
    if (openedHere && closeWhenDone) closeLocked();
    return result;
}

// Must run again whenever the header, the file length or the read limit changes. Example: 4000
// readable bytes at 32 kbit/s last 4000 / 32000 × 8 = 1 second.
void MpegAudioFile::computeDurations() {
    fileDuration_ = header_.bitrateKbps == 0 ? 0.0f
                                             : static_cast<float>(readableLength()) /
                                                   static_cast<float>(header_.bitrateKbps * 1000) * 8.0f;
    frameDuration_ = header_.sampleRate == 0 ? 0.0f
                                             : static_cast<float>(header_.samplesPerFrame) *
                                                   (1.0f / static_cast<float>(header_.sampleRate));
}

void MpegAudioFile::setReadLimit(uint32_t bytes) {
    plat::MutexLock lock(mutex_);
    readLimit_ = bytes;
    computeDurations();
}

bool MpegAudioFile::readAt(uint32_t offset, char* buffer, uint32_t count, uint32_t* got) {
    uint32_t done = 0;
    // pread may deliver less than was asked for, so the loop goes on until the count is reached,
    // the file ends (0) or an error comes (negative). What arrived until then is still reported
    // through got.
    while (done < count) {
        const ssize_t n = ::pread(fd_, buffer + done, count - done, static_cast<off_t>(offset) + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<uint32_t>(n);
    }
    *got = done;
    return done == count;
}

bool MpegAudioFile::readFrames(unsigned frameCount, char* buffer, unsigned capacity, unsigned* bytesRead,
                               bool* endOfFile) {
    plat::MutexLock lock(mutex_);
    if (bytesRead) *bytesRead = 0;
    if (endOfFile) *endOfFile = false;
    if (!buffer) return false;
    // The second look at fd_ separates a file that would not open from one that opened but has no
    // usable header. The latter goes on with frame length 0, so count becomes 0 below and the read
    // returns false.
    if (fd_ < 0 && !parseAndBufferFirstFrame(false) && fd_ < 0) {
        // A file that can no longer be opened (removed or made unreadable
        // since it was listed) has nothing more to give: a reader that waits
        // for more of it would wait forever.
        if (endOfFile) *endOfFile = true;
        return false;
    }
    // The product is taken in 64 bits, since a large frame count times the frame length can exceed
    // 32; capacity then bounds it to the caller's buffer.
    const uint64_t wanted = std::min<uint64_t>(uint64_t{frameCount} * frameLength_, capacity);
    // Nothing past the read limit: the file ends there for this reader.
    const uint64_t room = position_ < readLimit_ ? readLimit_ - position_ : 0;
    const auto count = static_cast<uint32_t>(std::min(wanted, room));
    if (count < wanted && endOfFile) *endOfFile = true;
    if (count == 0) return false;
    uint32_t got = 0;
    bool whole = false;
    // The bytes held serve a request only when they cover it whole; otherwise they are replaced,
    // starting at position_. Example: with 144-byte frames read singly from byte 0, the first
    // 16384 bytes serve 113 reads up to byte 16272. The next would need byte 16416, so the block
    // is read anew from 16272.
    if (position_ < aheadOffset_ || position_ + uint64_t{count} > uint64_t{aheadOffset_} + aheadLength_) {
        // Read ahead in one call what the next few hundred frames need (no
        // more than the file held when last measured).
        const uint64_t left = fileLength_ > position_ ? fileLength_ - position_ : 0;
        // At least count is asked for even where the measured length says nothing is left, so data
        // appended since then can still be read.
        const auto wanted = static_cast<uint32_t>(std::max<uint64_t>(count, std::min<uint64_t>(kReadAheadBytes, left)));
        if (wanted > aheadCapacity_) {
            // The buffer is kept and grows only when a larger request comes. If the allocation
            // fails, ahead_ is null and the read goes straight into the caller's buffer below.
            ahead_.reset(new (std::nothrow) char[wanted]);
            aheadCapacity_ = ahead_ ? wanted : 0;
        }
        aheadLength_ = 0;
        if (ahead_) {
            // The result can be ignored: aheadLength_ receives what really arrived, and the copy
            // below is cut to it.
            readAt(position_, ahead_.get(), wanted, &aheadLength_);
            aheadOffset_ = position_;
        }
    }
    if (ahead_ && position_ >= aheadOffset_) {
        const uint32_t at = position_ - aheadOffset_;
        got = std::min(count, at < aheadLength_ ? aheadLength_ - at : 0u);
        std::memcpy(buffer, ahead_.get() + at, got);
        whole = got == count;
    } else {
        whole = readAt(position_, buffer, count, &got);
    }
    // Advances by what arrived, not by what was asked for, so after a short read the next one goes
    // on at the first byte not yet delivered.
    position_ += got;
    if (bytesRead) *bytesRead = got;
    // A read that stays short for any cause, an error included, is reported as the end, in
    // addition to one cut by the read limit.
    if (endOfFile) *endOfFile = *endOfFile || !whole;
    return whole;
}

// Needs a frame duration above zero and a time that is not negative; seekToTimeOffset checks both
// before calling.
uint32_t MpegAudioFile::frameIndexAt(double seconds) const {
    // A time computed as k frame durations lands on frame k despite rounding.
    return static_cast<uint32_t>(std::floor(seconds / getFrameSeconds() + 1e-3));
}

bool MpegAudioFile::withinFile(double seconds) const {
    constexpr double kRoundingSeconds = 1e-6;
    if (header_.bitrateKbps == 0) return false;
    // A NaN fails these comparisons and counts as outside, so it does not reach the conversion to
    // an integer in frameIndexAt.
    return seconds >= 0.0 &&
           seconds <= std::max(getFileSeconds(), static_cast<double>(fileDuration_)) + kRoundingSeconds;
}

bool MpegAudioFile::seekToTimeOffset(double seconds, double* actualSeconds) {
    plat::MutexLock lock(mutex_);
    if (fd_ < 0 && !parseAndBufferFirstFrame(false) && fd_ < 0) return false;
    // Besides the range, this guards the divisions below: both durations are positive only when
    // the header was usable, and then frameLength_ is not 0.
    if (!(fileDuration_ > 0.0f) || frameDuration_ <= 0.0f || !withinFile(seconds)) return false;
    uint64_t frame = frameIndexAt(seconds);
    // A partial last frame counts as one more, and the index equal to frames stands for the end of
    // the file. Example: 1008 bytes of 144-byte, 0.036-second frames last 0.252 seconds, and
    // seeking there gives frame 7, offset 1008, with nothing left to read.
    const uint64_t frames = fileLength_ / frameLength_ + (fileLength_ % frameLength_ ? 1 : 0);
    if (frame > frames) frame = frames;
    uint64_t offset = frame * frameLength_;
    // With a partial last frame the end index points past the file: 1000 bytes make 7 frames, and
    // 7 × 144 = 1008 is cut back to 1000.
    if (offset > fileLength_) offset = fileLength_;
    position_ = static_cast<uint32_t>(offset);
    if (actualSeconds) *actualSeconds = static_cast<double>(frame) * getFrameSeconds();
    return true;
}

bool MpegAudioFile::seekToTimeOffset(float seconds, float* actualSeconds) {
    double actual = 0.0;
    if (!seekToTimeOffset(static_cast<double>(seconds), &actual)) return false;
    if (actualSeconds) *actualSeconds = static_cast<float>(actual);
    return true;
}

// The float argument selects the float overload, which accepts a null result pointer.
bool MpegAudioFile::seekToTimeOffset(float seconds) { return seekToTimeOffset(seconds, nullptr); }

// The offset is taken as it is, not rounded to a frame, so the caller has to supply a frame
// boundary. An offset past the read limit is accepted, but readFrames then reports the end of the
// file.
bool MpegAudioFile::seekToByteOffset(uint32_t offset) {
    plat::MutexLock lock(mutex_);
    if (fd_ < 0 && !parseAndBufferFirstFrame(false) && fd_ < 0) return false;
    // Within the length measured last no system call is needed (a channel
    // follows channel 0 this way every step); past it the file may have grown.
    if (offset > fileLength_) {
        struct stat info {};
        if (::fstat(fd_, &info) != 0 || static_cast<uint64_t>(info.st_size) < offset) return false;
    }
    position_ = offset;
    return true;
}

bool MpegAudioFile::syncPositionWith(MpegAudioFile* other) {
    if (!other || other == this) return false;
    // The other's lock is taken and released before this object's: two files
    // syncing with each other on two threads cannot deadlock.
    uint32_t otherPosition = 0;
    // The position is a snapshot: the other file may be read further between the two calls. If it
    // is closed but has been parsed, this file moves to byte 0.
    return other->getOpenReadPosition(&otherPosition) && seekToByteOffset(otherPosition);
}

bool MpegAudioFile::getOpenReadPosition(uint32_t* position) {
    plat::MutexLock lock(mutex_);
    if (fd_ < 0) {
        // Closed to spare its descriptor (a day may hold more files than a
        // process may open): the next read opens it again at its start. A
        // channel following it must not read as if it had no position.
        if (frameLength_ == 0) return false;
        if (position) *position = 0;
        return true;
    }
    if (position) *position = position_;
    return true;
}

bool MpegAudioFile::close() {
    plat::MutexLock lock(mutex_);
    closeLocked();
    return true;
}

// The integer division drops a started frame: byte 1000 with 144-byte frames counts as 6 frames,
// 0.216 seconds at 0.036 each.
float MpegAudioFile::getCurrentTimeOffset() const {
    if (frameLength_ == 0) return 0.0f;
    return static_cast<float>(static_cast<double>(position_ / frameLength_) * getFrameSeconds());
}

// Keeps the first reason, so what fails afterwards does not hide the cause. This relies on each
// split clearing the text when it begins.
void MpegAudioFile::failSplit(const std::string& text) {
    if (lastErrorText_.empty()) lastErrorText_ = text;
}

// Compares device and inode rather than names, so a link or another spelling of the path is
// recognised too. Without this, opening the part with O_TRUNC would empty the source before it was
// copied. A part that does not exist yet makes stat fail and is accepted. Needs fd_ open.
bool MpegAudioFile::refusesPartPath(const std::string& partPath) {
    struct stat part {}, self {};
    if (::stat(partPath.c_str(), &part) != 0 || ::fstat(fd_, &self) != 0) return false;
    return part.st_dev == self.st_dev && part.st_ino == self.st_ino;
}

// Copies through readAt, which takes explicit offsets, so position_ stays as it is. The caller
// holds the lock and has the file open.
bool MpegAudioFile::copyPart(uint32_t from, uint32_t to, const std::string& partPath, MediaWriteCallback callback,
                             void* context, const char* label) {
    if (to <= from) return true;  // an empty part is not written
    int out = -1;
    uint64_t written = 0;
    if (!callback) {
        if (refusesPartPath(partPath)) {
            failSplit(plat::Format("%s part would overwrite the file being split. File=\"%s\"", label, partPath.c_str()));
            return false;
        }
        out = plat::fs::OpenRegularFileForWriting(partPath, O_WRONLY | O_CREAT | O_TRUNC);
        if (out < 0) {
            failSplit(plat::Format("%s part write failed.  File=\"%s\" strerror(errno)=%s", label, partPath.c_str(),
                                   plat::fs::OpenErrorText(errno)));
            return false;
        }
        // Noted only once the file is open and before any byte is written. A part that fails
        // halfway is thus removed, while a path refused above, which may be the source itself, is
        // not on the list and is not deleted.
        writtenParts_.push_back(partPath);
    }
    // A small part allocates just its own size; a part of 2.5 MiB goes through in blocks of 1, 1
    // and 0.5 MiB.
    const uint32_t blockBytes = std::clamp<uint32_t>(to - from, 1, kCopyBlockBytes);
    std::unique_ptr<char[]> block(new (std::nothrow) char[blockBytes]);
    bool ok = block != nullptr;
    if (!ok) failSplit(plat::Format("%s part: out of memory.", label));
    for (uint32_t at = from; ok && at < to;) {
        const uint32_t count = std::min(to - at, blockBytes);
        uint32_t got = 0;
        errno = 0;
        if (!readAt(at, block.get(), count, &got)) {
            // A read that stops at the end of the file leaves errno 0.
            failSplit(plat::Format("%s read failed. File=\"%s\" strerror(errno)=%s", label, path_.c_str(),
                                   errno == 0 ? "the file ended early" : ErrnoText().c_str()));
            ok = false;
            break;
        }
        if (callback) {
            if (!callback(context, 0.0, block.get(), count, &partPath, false)) {
                failSplit(plat::Format("%s part was refused by the receiver. File=\"%s\"", label, partPath.c_str()));
                ok = false;
            }
        } else if (!plat::fs::AppendWhole(out, &written, {{block.get(), count}})) {
            failSplit(plat::Format("%s part write failed.  File=\"%s\" strerror(errno)=%s", label, partPath.c_str(),
                                   ErrnoText().c_str()));
            ok = false;
        }
        at += count;
    }
    if (callback) {
        // The closing call, with no data and the last argument true, is made even after a failure,
        // so the receiver learns that the part has ended. Its refusal matters only when all went
        // well before.
        if (!callback(context, 0.0, nullptr, 0, &partPath, true) && ok) {
            failSplit(plat::Format("%s part was refused by the receiver. File=\"%s\"", label, partPath.c_str()));
            ok = false;
        }
    } else {
        if (ok && !SyncFile(out)) {
            failSplit(plat::Format("%s part write failed.  File=\"%s\" strerror(errno)=%s", label, partPath.c_str(),
                                   ErrnoText().c_str()));
            ok = false;
        }
        // Closes the descriptor whatever happened before; a close error counts only if no earlier
        // failure has been reported.
        if (::close(out) != 0 && ok) {
            failSplit(plat::Format("%s part write failed.  File=\"%s\" strerror(errno)=%s", label, partPath.c_str(),
                                   ErrnoText().c_str()));
            ok = false;
        }
        // The part's name in its folder is on disk too: the sealer may remove
        // the original once the parts exist.
        if (ok && !plat::fs::SyncFolder(plat::path::Parent(partPath))) {
            failSplit(plat::Format("%s part's folder could not be flushed.  File=\"%s\" strerror(errno)=%s", label,
                                   partPath.c_str(), ErrnoText().c_str()));
            ok = false;
        }
    }
    return ok;
}

// A part that is already gone counts as removed, and the folder is flushed so that the removal
// lasts as well. Data handed to a callback is not on this list and cannot be taken back here.
void MpegAudioFile::removeWrittenParts() {
    for (const std::string& part : writtenParts_) {
        if (::unlink(part.c_str()) != 0 && errno != ENOENT)
            AvDebugLogger::getInstance()->log(AvDebugLogger::kSevere,
                                              "MpegAudioFile: the part \"%s\" of a failed split could not be removed: %s",
                                              part.c_str(), ErrnoText().c_str());
        else
            plat::fs::SyncFolder(plat::path::Parent(part));
    }
    writtenParts_.clear();
}

bool MpegAudioFile::copyAndSplitAtOffset(double splitSeconds, double* actualSplitSeconds,
                                         const std::string& firstPath, const std::string& secondPath,
                                         float tolerance, MediaWriteCallback callback, void* context, int mode,
                                         bool positionOnly) {
    plat::MutexLock lock(mutex_);
    lastErrorText_.clear();
    if (fd_ < 0 && !parseAndBufferFirstFrame(false) && fd_ < 0) {
        failSplit(plat::Format("File could not be opened. File=\"%s\"", path_.c_str()));
        return false;
    }
    if (frameLength_ == 0) {
        failSplit("File has no readable frames.");
        return false;
    }
    // Taken after the file may have been opened again above, in which case the position to return
    // to is byte 0.
    const uint32_t saved = position_;
    double actual = 0.0;
    if (!withinFile(splitSeconds)) {
        failSplit("Split point(s) not in this file.");
        return false;
    }
    // The seek takes the object's lock again, which works because the lock is recursive. It lands
    // on the start of the frame, at or before the wanted time: 0.1 seconds with 0.036-second
    // frames gives frame 2 at 0.072, so a tolerance of 0.02 refuses it.
    if (!seekToTimeOffset(splitSeconds, &actual) || std::fabs(splitSeconds - actual) > tolerance) {
        position_ = saved;
        failSplit("Set position to split point was not in tolerance.");
        return false;
    }
    if (positionOnly) {
        if (actualSplitSeconds) *actualSplitSeconds = actual;
        return true;
    }
    const uint32_t splitByte = position_;
    writtenParts_.clear();
    bool ok = true;
    // The last part runs to the length measured at the last parse and ignores the read limit;
    // bytes appended since then are not copied. A split at the very end makes this range empty.
    if (SplitModeWrites(mode, kSplitLastPart)) ok = copyPart(splitByte, fileLength_, secondPath, callback, context, "Second");
    if (ok && SplitModeWrites(mode, kSplitFirstPart)) ok = copyPart(0, splitByte, firstPath, callback, context, "First");
    position_ = saved;
    if (ok && actualSplitSeconds) *actualSplitSeconds = actual;
    // Must come before the list is cleared, since it works from the names in it. After a success,
    // clearing merely forgets the names and the part files stay.
    if (!ok) removeWrittenParts();
    writtenParts_.clear();
    if (!ok)
        AvDebugLogger::getInstance()->log(AvDebugLogger::kWarning, "MpegAudioFile::copyAndSplitAtOffset(): %s",
                                          lastErrorText_.c_str());
    return ok;
}

bool MpegAudioFile::copyAndSplitAtOffset(double firstSeconds, double secondSeconds, double* actualFirst,
                                         double* actualSecond, const std::string& firstPath,
                                         const std::string& middlePath, const std::string& lastPath, float tolerance,
                                         MediaWriteCallback callback, void* context, int mode, bool positionOnly) {
    plat::MutexLock lock(mutex_);
    lastErrorText_.clear();
    if (fd_ < 0 && !parseAndBufferFirstFrame(false) && fd_ < 0) {
        failSplit(plat::Format("File could not be opened. File=\"%s\"", path_.c_str()));
        return false;
    }
    const uint32_t saved = position_;
    // Equal times are allowed: the middle range is then empty and no middle part is written.
    if (frameLength_ == 0 || !withinFile(firstSeconds) || !withinFile(secondSeconds) || firstSeconds > secondSeconds) {
        failSplit("Split point(s) not in this file.");
        return false;
    }
    double a1 = 0.0, a2 = 0.0;
    const bool firstFound = seekToTimeOffset(firstSeconds, &a1);
    // Has to be saved before the second seek, which moves position_ again. Example: times 0.1 and
    // 0.2 with 144-byte, 0.036-second frames give frames 2 and 5, so the parts are [0, 288), [288,
    // 720) and [720, end).
    const uint32_t p1 = position_;
    const bool secondFound = seekToTimeOffset(secondSeconds, &a2);
    const uint32_t p2 = position_;
    // A split point inside the first frame lands on byte 0 and is refused here, whereas the
    // two-part split accepts it and leaves its first part empty.
    if (!firstFound || !secondFound || std::fabs(firstSeconds - a1) > tolerance ||
        std::fabs(secondSeconds - a2) > tolerance || p1 == 0 || p2 == 0) {
        position_ = saved;
        failSplit("Set position to split point was not in tolerance.");
        return false;
    }
    if (positionOnly) {
        if (actualFirst) *actualFirst = a1;
        if (actualSecond) *actualSecond = a2;
        return true;
    }
    writtenParts_.clear();
    bool ok = true;
    // The parts are written from first to last, and the first failure skips the rest. The parts
    // already finished are then removed too, so no incomplete set of files stays behind unless a
    // removal itself fails.
    if (SplitModeWrites(mode, kSplitFirstPart)) ok = copyPart(0, p1, firstPath, callback, context, "First");
    if (ok && SplitModeWrites(mode, kSplitMiddlePart)) ok = copyPart(p1, p2, middlePath, callback, context, "Second");
    if (ok && SplitModeWrites(mode, kSplitLastPart)) ok = copyPart(p2, fileLength_, lastPath, callback, context, "Third");
    position_ = saved;
    if (!ok) removeWrittenParts();
    writtenParts_.clear();
    if (ok) {
        if (actualFirst) *actualFirst = a1;
        if (actualSecond) *actualSecond = a2;
    } else {
        AvDebugLogger::getInstance()->log(AvDebugLogger::kWarning,
                                          "MpegAudioFile::copyAndSplitAtOffset(): File operation failed. "
                                          "callbackAddr=%p \"%s\"",
                                          reinterpret_cast<void*>(callback), lastErrorText_.c_str());
    }
    return ok;
}
