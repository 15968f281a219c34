/*
 * Opens a recorded video file, finds frames in it by position or by wall-clock time, and hands out
 * their bytes undecoded. Opening settles the data start, the first and last frames and a rate;
 * seeks and reads then move one shared position, the offset of the next header to read. A header
 * is expected right behind the previous frame's data, and where none parses the marker search
 * takes over. Header checks and searches go through the stream, frame data through a separate
 * descriptor that also fetches the header behind it.
 */
#include "export/exporter/HxvFileReader.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "CommonLibrary/audioVideo/hxv/HxvFrameHeader.h"
#include "CommonLibrary/audioVideo/hxv/HxvNavigatorAndFormatter.h"
#include "platform/fs/fs.h"

namespace {

constexpr uint64_t kHeaderBytes = HxvFrameHeaderRecord::kSize;
constexpr int kEstimateProbes = 5;

// The flags are cleared before the seek because a stream that has failed refuses to seek, and
// afterwards so that a failure here does not spill into the next read. A tellg of -1 counts as
// size 0. The stream is left at its end.
uint64_t StreamSize(std::istream& in) {
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.clear();
    return end > 0 ? static_cast<uint64_t>(end) : 0;
}

// Reads count bytes at position; the number read.
uint64_t ReadAt(std::istream& in, uint64_t position, uint8_t* out, uint64_t count) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(position));
    if (in.fail()) return 0;
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
    const auto got = static_cast<uint64_t>(in.gcount());
    in.clear();
    return got;
}

// A frame header's bytes that parse and declare a usable length.
bool ParseHeader(const uint8_t* bytes, HxvFrameHeaderRecord* out) {
    HxvFrameHeaderRecord header;
    // The 16 MiB limit bounds what ReadFrame allocates for one frame. Parsing goes into a local,
    // so out keeps its old value when the header is refused.
    if (!header.Parse(bytes, kHeaderBytes) || header.dataLength > HxvFileReader::kMaximumFrameBytes) return false;
    *out = header;
    return true;
}

// A frame header at position that parses and declares a usable length.
bool ParseHeaderAt(std::istream& in, uint64_t position, uint64_t fileSize, HxvFrameHeaderRecord* out) {
    // The header has to fit whole: in a file of 1000 bytes, 952 is the last position accepted.
    if (position + kHeaderBytes > fileSize) return false;
    uint8_t bytes[kHeaderBytes];
    if (ReadAt(in, position, bytes, kHeaderBytes) != kHeaderBytes) return false;
    return ParseHeader(bytes, out);
}

// Whether the file's frame headers are the recorder's 48-byte layout, the
// one HxvFrameHeaderRecord reads.
bool HasStandardLayout(const HxvFileHeader& header) {
    if (header.getFrameHeaderSize() != kHeaderBytes) return false;
    return std::all_of(std::begin(hxvfield::kStandardLayout), std::end(hxvfield::kStandardLayout),
                       [&](const hxvfield::StandardField& f) { return header.getFieldOffset(f.name) == f.offset; });
}

}  // namespace

// The header's own position is the search's start plus bytesAdvanced less kHeaderBytes, since the
// count runs to the header's end. When nothing is found, header stays untouched and bytesAdvanced
// is 0.
bool FindNextFrameHeader(std::istream& file, uint64_t fileSize, HxvFrameHeaderRecord* header,
                         uint64_t* bytesAdvanced) {
    if (bytesAdvanced) *bytesAdvanced = 0;
    file.clear();
    const std::streamoff at = file.tellg();
    if (at < 0) return false;
    const auto start = static_cast<uint64_t>(at);
    // The block holds up to three bytes carried from the one before, so a
    // marker that straddles two blocks is still seen whole.
    uint8_t block[HxvFileReader::kBlockBytes + 3];
    size_t carried = 0;
    uint64_t readPosition = start;
    while (readPosition < fileSize) {
        const uint64_t want = std::min<uint64_t>(HxvFileReader::kBlockBytes, fileSize - readPosition);
        const uint64_t got = ReadAt(file, readPosition, block + carried, want);
        if (got == 0) break;
        const size_t total = carried + static_cast<size_t>(got);
        // The file position of block[0]. From start 0 the first full pass tests offsets 0 to 1020
        // and carries bytes 1021 to 1023; the second reads at 1024 with base 1021, so no offset is
        // skipped or tested twice.
        const uint64_t base = readPosition - carried;
        for (size_t i = 0; i + 4 <= total; ++i) {
            if (!HxvNavigatorAndFormatter::isStartMarkerAt(block + i)) continue;
            HxvFrameHeaderRecord candidate;
            // The marker bytes can also turn up inside frame data, so the whole header has to
            // parse. This check moves the stream, which does not disturb the scan because ReadAt
            // seeks afresh for the next block.
            if (!ParseHeaderAt(file, base + i, fileSize, &candidate)) continue;
            if (header) *header = candidate;
            if (bytesAdvanced) *bytesAdvanced = base + i + kHeaderBytes - start;
            file.clear();
            file.seekg(static_cast<std::streamoff>(base + i + kHeaderBytes));
            return true;
        }
        carried = std::min<size_t>(3, total);
        std::memmove(block, block + total - carried, carried);
        readPosition += got;
    }
    file.clear();
    return false;
}

bool FindLastFrameHeader(std::istream& file, const HxvFileHeader& layout, uint64_t fileSize,
                         HxvFrameHeaderRecord* header, uint64_t window, uint64_t* position) {
    HxvFrameHeader found(&layout);
    uint64_t at = 0;
    if (!HxvNavigatorAndFormatter::findFinalFrameHeaderIn(file, layout, fileSize, window, found, &at)) return false;
    HxvFrameHeaderRecord record;
    // The scan only supplies a position; the header there must also pass this file's own checks.
    // If it fails them there is no search further back.
    if (!ParseHeaderAt(file, at, fileSize, &record)) return false;
    if (header) *header = record;
    if (position) *position = at;
    return true;
}

// The size is handed out before the text header is checked, so it is set even when that check
// fails. After a good text header the result is true with or without frames, and a last frame is
// looked for only when a first one was found.
bool ReadHxvSegmentTimes(const std::string& path, uint64_t* fileSize, HxvFrameHeaderRecord* first,
                         HxvFrameHeaderRecord* last) {
    if (first) *first = HxvFrameHeaderRecord{};
    if (last) *last = HxvFrameHeaderRecord{};
    // A stream's open would wait for a writer on a FIFO under the name.
    if (!plat::fs::IsRegularFile(path)) return false;
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) return false;
    const uint64_t size = StreamSize(file);
    if (fileSize) *fileSize = size;
    HxvFileHeader header;
    if (!header.readFromStream(file) || !HasStandardLayout(header)) return false;
    file.clear();
    file.seekg(static_cast<std::streamoff>(header.getFirstFrameOffset() - 4));
    uint64_t advanced = 0;
    if (FindNextFrameHeader(file, size, first, &advanced))
        FindLastFrameHeader(file, header, size, last, HxvFileReader::kSegmentTimesWindow);
    return true;
}

uint64_t HxvFileReader::RefreshFileSize() {
    fileSize_ = StreamSize(file_);
    return fileSize_;
}

// Also cleans up after an Open that stopped halfway. Dropping nextHeaderAt_ matters: a header read
// ahead in the old file could otherwise match a position in the next one.
void HxvFileReader::Close() {
    if (file_.is_open()) file_.close();
    if (frameFd_ >= 0) ::close(frameFd_);
    frameFd_ = -1;
    nextHeaderAt_ = UINT64_MAX;
    file_.clear();
    path_.clear();
    fileHeader_ = HxvFileHeader();
    current_ = first_ = last_ = HxvFrameHeaderRecord{};
    dataStart_ = lastPosition_ = position_ = fileSize_ = 0;
    frameCount_ = 0;
    measuredFrameRate_ = 0;
}

bool HxvFileReader::HeaderAt(uint64_t position, HxvFrameHeaderRecord* header) {
    return ParseHeaderAt(file_, position, fileSize_, header);
}

// position_ moves even when no header parses there; current_ then keeps its earlier value.
bool HxvFileReader::StandAt(uint64_t position) {
    position_ = position;
    return HeaderAt(position, &current_);
}

bool HxvFileReader::Open(const std::string& path, double* fileStartTime, double* firstFrameTime) {
    Close();
    if (!plat::fs::IsRegularFile(path)) return false;
    file_.open(path, std::ios::in | std::ios::binary);
    if (!file_.is_open()) return false;
    frameFd_ = plat::fs::OpenRegularFileForReading(path);
    if (frameFd_ < 0) {
        Close();
        return false;
    }
    RefreshFileSize();
    if (!fileHeader_.readFromStream(file_) || !HasStandardLayout(fileHeader_)) {
        Close();
        return false;
    }
    // The first frame: the first marker after the text's zero byte.
    const uint64_t searchFrom = fileHeader_.getFirstFrameOffset() - 4;
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(searchFrom));
    uint64_t advanced = 0;
    if (!FindNextFrameHeader(file_, fileSize_, &first_, &advanced)) {
        Close();
        return false;
    }
    // The advance includes the header itself, so its length comes off again: a search from 996
    // that advances 52 bytes has found a header at 1000.
    const uint64_t firstPosition = searchFrom + advanced - kHeaderBytes;
    // Taking off the frame's recorded offset gives the base from which offsets count. It is done
    // only when the result does not fall before searchFrom, which also keeps the unsigned
    // difference from wrapping.
    dataStart_ = firstPosition >= first_.offsetToThisFrame + searchFrom ? firstPosition - first_.offsetToThisFrame
                                                                        : firstPosition;
    // The last frame by the backward scan; should it find none (a header it
    // does not take), by walking the frames.
    uint64_t lastPosition = 0;
    // Two first-frame lengths, so 60000 bytes for a first frame of 30000, but at least 1024 when
    // frames are small.
    const uint64_t window = std::max<uint64_t>(2ull * first_.dataLength, kBlockBytes);
    if (!FindLastFrameHeader(file_, fileHeader_, fileSize_, &last_, window, &lastPosition) ||
        lastPosition < firstPosition) {
        last_ = first_;
        lastPosition = firstPosition;
        uint64_t next = 0;
        HxvFrameHeaderRecord header;
        while (NextFrameAfter(lastPosition, last_, &next, &header)) {
            last_ = header;
            lastPosition = next;
        }
    }
    lastPosition_ = lastPosition;
    // Taken from the last frame's number, not by counting: a last frame numbered 59 gives 59. The
    // rate below rests on it and is 0, meaning no estimate, when the span is not positive or holds
    // less than one frame a second.
    frameCount_ = last_.frameNumber;
    const double span = last_.epochTime - first_.epochTime;
    // Truncated, after allowing for the rounding of times a billion seconds
    // from the epoch (59 frames over 5.9 s must give 10, not 9).
    measuredFrameRate_ = frameCount_ > 0 && span > 0.0 ? static_cast<int32_t>(frameCount_ / span + 1e-6) : 0;
    path_ = path;
    StandAt(firstPosition);
    // StandAt has just loaded the first header, but no frame counts as current until one is peeked
    // at, read or sought.
    current_ = HxvFrameHeaderRecord{};
    if (fileStartTime) *fileStartTime = fileHeader_.getStartTime();
    if (firstFrameTime) *firstFrameTime = first_.epochTime;
    return true;
}

bool HxvFileReader::Rewind() {
    if (!IsOpen()) return false;
    return StandAt(FirstFramePosition());
}

bool HxvFileReader::PeekFrameHeader(HxvFrameHeaderRecord* header) {
    if (!IsOpen()) return false;
    HxvFrameHeaderRecord found;
    if (!HeaderAt(position_, &found)) return false;
    current_ = found;
    if (header) *header = found;
    return true;
}

// A seek need not discard the header read ahead, because it is used only when its position
// matches. It is parsed at use, and ReadFrame goes to the stream when that fails.
bool HxvFileReader::HeaderReadAhead(uint64_t position, HxvFrameHeaderRecord* header) const {
    return position == nextHeaderAt_ && ParseHeader(nextHeader_, header);
}

uint64_t HxvFileReader::ReadWithNextHeader(uint64_t position, uint8_t* out, uint64_t count) {
    nextHeaderAt_ = UINT64_MAX;
    iovec pieces[2] = {{out, count}, {nextHeader_, kHeaderBytes}};
    iovec* piece = pieces;
    int left = 2;
    uint64_t done = 0;
    while (left > 0) {
        const ssize_t n = ::preadv(frameFd_, piece, left, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<uint64_t>(n);
        auto rest = static_cast<size_t>(n);
        // Steps over the pieces a short read has filled. With 1000 data bytes and a read of 1010,
        // the data piece is done and the header piece continues 10 bytes in with 38 left, read
        // from position + 1010.
        while (left > 0 && rest >= piece->iov_len) {
            rest -= piece->iov_len;
            ++piece;
            --left;
        }
        if (left > 0) {
            piece->iov_base = static_cast<uint8_t*>(piece->iov_base) + rest;
            piece->iov_len -= rest;
        }
    }
    // The next header counts only when it came whole.
    if (done == count + kHeaderBytes) nextHeaderAt_ = position + count;
    // The header's bytes are kept out of the count, so ReadFrame can compare it with the frame's
    // length.
    return std::min(done, count);
}

bool HxvFileReader::ReadFrame(HxvFrameHeaderRecord* header, HxvFrameBuffer* buffer) {
    if (!IsOpen() || !buffer) return false;
    HxvFrameHeaderRecord found;
    if (!HeaderReadAhead(position_, &found) && !HeaderAt(position_, &found)) {
        // A file still being written may have grown since it was opened.
        RefreshFileSize();
        if (!HeaderAt(position_, &found)) return false;
    }
    const uint64_t dataAt = position_ + kHeaderBytes;
    // The size is asked again only when the frame does not fit the known one. A frame not yet
    // fully written gives false with position_ unmoved, so the call can be repeated later; the
    // buffer grows only after this check.
    if (dataAt + found.dataLength > fileSize_ && dataAt + found.dataLength > RefreshFileSize()) return false;
    if (buffer->bytes.size() < found.dataLength) buffer->bytes.resize(found.dataLength);
    const uint64_t got = ReadWithNextHeader(dataAt, buffer->bytes.data(), found.dataLength);
    if (got != found.dataLength) return false;
    // From here on nothing can fail: filled, current_ and position_ change together, once the data
    // has come whole.
    buffer->filled = found.dataLength;
    current_ = found;
    position_ = dataAt + found.dataLength;
    if (header) *header = found;
    return true;
}

bool HxvFileReader::NextFrameAfter(uint64_t position, const HxvFrameHeaderRecord& at, uint64_t* next,
                                   HxvFrameHeaderRecord* header) {
    // The recorder writes frames back to back; a damaged stretch is crossed
    // by the marker search.
    const uint64_t following = position + kHeaderBytes + at.dataLength;
    if (HeaderAt(following, header)) {
        *next = following;
        return true;
    }
    // The search starts right behind this header, not behind its declared data, since a wrong
    // length may have jumped over the next frame.
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(position + kHeaderBytes));
    uint64_t advanced = 0;
    // The search began one header length past position, which cancels the header length in
    // advanced: from position 1000 to a header at 1500, it runs from 1048 to 1548, and 1000 + 500
    // is the header's position.
    if (!FindNextFrameHeader(file_, fileSize_, header, &advanced)) return false;
    *next = position + advanced;
    return true;
}

bool HxvFileReader::WalkFrom(uint64_t position, double time, double* frameTime) {
    HxvFrameHeaderRecord candidate;
    uint64_t candidatePosition = position;
    if (!HeaderAt(position, &candidate)) {
        file_.clear();
        file_.seekg(static_cast<std::streamoff>(position));
        uint64_t advanced = 0;
        if (!FindNextFrameHeader(file_, fileSize_, &candidate, &advanced)) return false;
        candidatePosition = position + advanced - kHeaderBytes;
    }
    // Positions only grow, so the walk ends within the file.
    if (candidate.epochTime <= time) {
        for (;;) {
            HxvFrameHeaderRecord next;
            uint64_t nextPosition = 0;
            if (!NextFrameAfter(candidatePosition, candidate, &nextPosition, &next)) {
                // The last frame: only its own time (or an earlier one) lands on it.
                if (candidate.epochTime < time) return false;
                break;
            }
            // Frames at 10.0, 10.1 and 10.2 with time 10.15 end the walk at 10.1. Among
            // neighbouring frames that carry exactly the wanted time the last is taken, as
            // equality moves on.
            if (next.epochTime > time) break;
            candidate = next;
            candidatePosition = nextPosition;
        }
    }
    StandAt(candidatePosition);
    if (frameTime) *frameTime = candidate.epochTime;
    return true;
}

bool HxvFileReader::SeekLinear(double time, double* frameTime) {
    if (!IsOpen()) return false;
    return WalkFrom(position_, time, frameTime);
}

bool HxvFileReader::SeekEstimated(double time, double* frameTime) {
    if (!IsOpen()) return false;
    const auto walkFromFirst = [&] { return WalkFrom(FirstFramePosition(), time, frameTime); };
    // After the last frame known at the open, only a walk from there tells
    // whether the file has grown to that time.
    if (time > last_.epochTime) return WalkFrom(lastPosition_, time, frameTime);
    // Without a rate there is no estimate: a single frame, or a last frame numbered 0.
    if (frameCount_ == 0 || measuredFrameRate_ <= 0) return walkFromFirst();
    // A file of 1004800 bytes with a count of 100 gives (1004800 - 4800) / 100 = 10000 bytes a
    // frame. The text header stays in the sum, as this only feeds an estimate.
    const double meanFrameBytes =
        (static_cast<double>(fileSize_) - static_cast<double>(frameCount_) * kHeaderBytes) / frameCount_;
    // Whole seconds only: 5.9 s at rate 10 gives 50, not 59, which draws the probe to the early
    // side, from where a forward walk can finish.
    const double seconds = std::trunc(time - fileHeader_.getStartTime());
    double estimate = measuredFrameRate_ * seconds;
    // The negated test also sends a NaN to the walk.
    if (!(estimate >= 0.0) || estimate >= frameCount_) return walkFromFirst();

    uint64_t from = 0;
    for (int probe = 0; probe < kEstimateProbes; ++probe) {
        const double target = static_cast<double>(from) + meanFrameBytes * std::trunc(estimate);
        if (!(target >= 0.0) || target >= static_cast<double>(fileSize_)) return walkFromFirst();
        const auto probeAt = static_cast<uint64_t>(target);
        file_.clear();
        file_.seekg(static_cast<std::streamoff>(probeAt));
        HxvFrameHeaderRecord found;
        uint64_t advanced = 0;
        if (!FindNextFrameHeader(file_, fileSize_, &found, &advanced)) return walkFromFirst();
        const uint64_t foundAt = probeAt + advanced - kHeaderBytes;
        if (found.epochTime < time - 1.0) return WalkFrom(foundAt, time, frameTime);
        if (found.epochTime <= time) {
            StandAt(foundAt);
            if (frameTime) *frameTime = found.epochTime;
            return true;
        }
        if (found.epochTime - time < 5.0) return walkFromFirst();
        // Too late by 5 s or more, so the next probe steps back from the frame just found. At rate
        // 10 a frame 8 s late gives -80, which at 10000 bytes a frame is 800000 bytes earlier.
        estimate = -std::trunc(measuredFrameRate_ * (found.epochTime - time));
        from = foundAt;
    }
    return walkFromFirst();
}
