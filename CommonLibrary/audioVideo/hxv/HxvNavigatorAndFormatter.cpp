/*
 * Finds frames in a video file by time, by number or by single steps, and hands out their
 * pictures. The stream's read position is the current frame: searches and steps leave it on a
 * frame header, and getCurrentFrameAndAdvance reads from there. readHeaders must have loaded the
 * file header and the first and final frame headers before a search, since they give the layout
 * and the bounds. Time searches read headers through a second descriptor and move the stream only
 * to their result. Methods that lock call one another with the mutex held, so it has to be
 * recursive; the stream helpers that do not lock rely on their caller's lock.
 */
#include "CommonLibrary/audioVideo/hxv/HxvNavigatorAndFormatter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "CommonLibrary/audioVideo/CompressedImage.h"
#include "platform/fs/fs.h"

namespace {
// The marker's bytes as they stand in the file.
constexpr uint8_t kMarkerBytes[4] = {0x0B, 0xAF, 0xF1, 0xED};
// A window for the final-frame scan grows up to this per read.
constexpr uint64_t kLargestScanWindow = 32u * 1024 * 1024;
// The search for a frame after a jump reads this much first, then windows
// twice as large up to kJumpWindowBytes.
constexpr uint32_t kFirstJumpWindowBytes = 4096;

// Compares four bytes without a length, so the caller must know that they are there.
bool MarkerAt(const uint8_t* p) { return std::memcmp(p, kMarkerBytes, 4) == 0; }
}  // namespace

HxvNavigatorAndFormatter::HxvNavigatorAndFormatter() = default;

HxvNavigatorAndFormatter::~HxvNavigatorAndFormatter() {
    plat::MutexLock lock(mutex);
    if (stream.is_open()) stream.close();
    closeHeaderReader();
}

void HxvNavigatorAndFormatter::openHeaderReader() {
    // An open descriptor is closed first, so it neither leaks nor goes on reading the file of an
    // earlier path.
    closeHeaderReader();
    headerFd = plat::fs::OpenRegularFileForReading(filePath);
}

void HxvNavigatorAndFormatter::closeHeaderReader() {
    if (headerFd >= 0) ::close(headerFd);
    headerFd = -1;
    // The remembered header belongs to the file being let go; a search in the next file at the
    // same position must not take it.
    standingAt = kNowhere;
}

// Reads with pread, so neither the stream's position nor its state changes. The out header is
// replaced even when the result is false. Both tests must pass, so a header with the checksum
// 0xFFFFFFFF, which isValid alone would accept, is refused here.
bool HxvNavigatorAndFormatter::readFrameHeaderAt(uint64_t position, HxvFrameHeader* out) {
    const uint32_t size = fileHeader.getFrameHeaderSize();
    if (!fileHeader.hasUsableFrameLayout() || size > HxvFileHeader::kMaximumFrameHeaderSize) return false;
    uint8_t bytes[HxvFileHeader::kMaximumFrameHeaderSize];
    if (headerFd < 0) openHeaderReader();
    ssize_t got;
    do {
        got = headerFd >= 0 ? ::pread(headerFd, bytes, size, static_cast<off_t>(position)) : -1;
    } while (got < 0 && errno == EINTR);
    *out = HxvFrameHeader(&fileHeader);
    // The byte count is tested first: a header cut short by the end of the file is never decoded
    // from a half-filled buffer.
    return got == static_cast<ssize_t>(size) && out->decode(bytes, size) && out->isValid();
}

// Moves the stream to a frame. A caller that has already read the header there passes it along,
// and it must be the one at this position; without it, what was remembered is forgotten.
bool HxvNavigatorAndFormatter::standAt(uint64_t position, const HxvFrameHeader* header) {
    // A seek does nothing on a stream whose fail flag is set, so the flags go first.
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(position));
    const bool ok = !stream.fail();
    // The next search starts from here without reading this header again.
    standingAt = ok && header ? position : kNowhere;
    // Kept together with standingAt; the header means something only while that position is set.
    if (ok && header) standingHeader = *header;
    return ok;
}

// Without withHeaders only the path changes: the headers loaded earlier stay until readHeaders
// runs, and the file is opened by the first call that needs it.
void HxvNavigatorAndFormatter::setFilePath(const std::string& path, bool withHeaders) {
    plat::MutexLock lock(mutex);
    filePath = path;
    if (stream.is_open()) stream.close();
    closeHeaderReader();
    stream.clear();
    // The result is dropped here; callers learn how it went from the validity getters.
    if (withHeaders) readHeaders();
}

std::string HxvNavigatorAndFormatter::getFilePath() {
    plat::MutexLock lock(mutex);
    return filePath;
}

// The path and the loaded headers stay, so getStartTime and getDuration still answer, and a later
// call can open the file again. The place in the file is lost.
bool HxvNavigatorAndFormatter::closeFile() {
    plat::MutexLock lock(mutex);
    if (stream.is_open()) stream.close();
    closeHeaderReader();
    stream.clear();
    return true;
}

bool HxvNavigatorAndFormatter::isOpen() {
    plat::MutexLock lock(mutex);
    return stream.is_open();
}

std::string HxvNavigatorAndFormatter::getLastErrorText() {
    plat::MutexLock lock(mutex);
    return lastErrorText;
}

int64_t HxvNavigatorAndFormatter::getCounterFrequency() {
    plat::MutexLock lock(mutex);
    return fileHeader.getHighResolutionCounterFrequency();
}

bool HxvNavigatorAndFormatter::isFileHeaderValid() {
    plat::MutexLock lock(mutex);
    return fileHeader.isValid();
}

bool HxvNavigatorAndFormatter::isFirstFrameHeaderValid() {
    plat::MutexLock lock(mutex);
    // The strict verdict of the read, which includes time, data length and both checksums, not
    // just isValid.
    return firstFrameHeader.wasReadValid();
}

bool HxvNavigatorAndFormatter::isFinalFrameHeaderValid() {
    plat::MutexLock lock(mutex);
    return finalFrameHeader.wasReadValid();
}

// A stream that is already open is taken as it is, without comparing its file with path. A change
// of path therefore has to close the stream first, as setFilePath does.
bool HxvNavigatorAndFormatter::openFileReadOnlyIfRequired(const std::string& path, std::fstream& s) {
    plat::MutexLock lock(mutex);
    if (s.is_open()) return true;
    s.clear();
    // A stream's open would wait for a writer on a FIFO under the name.
    if (plat::fs::IsRegularFile(path)) s.open(path, std::ios::in | std::ios::binary);
    if (!s.is_open()) {
        AvDebugLogger::getInstance()->log(
            AvDebugLogger::kSevere,
            "HxvNavigatorAndFormatter::openFileReadOnlyIfRequired(): Open failed. Tried file \"%s\".  strerror(errno)=\"%s\"",
            path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Measures the size by seeking to the end and back, so the current frame is kept. The stream's
// error flags are lost on the way.
bool HxvNavigatorAndFormatter::currentFileSize(uint64_t* size) {
    stream.clear();
    const std::streampos position = stream.tellg();
    stream.seekg(0, std::ios::end);
    const std::streampos end = stream.tellg();
    // Cleared again, or a failed seek to the end would also block the way back.
    stream.clear();
    stream.seekg(position);
    if (position < 0 || end < 0 || stream.fail()) return false;
    *size = static_cast<uint64_t>(end);
    return true;
}

// Tells a real frame from picture bytes that happen to look like a marker: the header must name
// its own place. With the first frame at 1024, a header at 5120 has to hold the offset 4096. Its
// data must also end inside the file, so a last frame that was cut off does not count.
bool HxvNavigatorAndFormatter::isConsistentFrameAt(const HxvFileHeader& layout, const HxvFrameHeader& header,
                                                  uint64_t position, uint64_t fileSize) {
    const uint64_t firstFrame = layout.getFirstFrameOffset();
    // The position is compared before the subtraction, which is unsigned and would wrap for a
    // place ahead of the first frame.
    return header.isValid() && position >= firstFrame && position - firstFrame == header.getOffsetToThisFrame() &&
           header.getLengthOfFrameData() <= kMaximumFrameDataBytes &&
           position + header.getFrameHeaderSize() + header.getLengthOfFrameData() <= fileSize;
}

bool HxvNavigatorAndFormatter::isStartMarkerAt(const uint8_t* bytes) { return bytes && MarkerAt(bytes); }

// Loads the file header first, because the frame headers are decoded by its layout. The result
// tells whether the stream held out and a final frame was found; a first header that fails its
// checks shows only in isFirstFrameHeaderValid.
bool HxvNavigatorAndFormatter::readHeaders() {
    plat::MutexLock lock(mutex);
    standingAt = kNowhere;
    stream.clear();
    const bool wasOpen = stream.is_open();
    if (!openFileReadOnlyIfRequired(filePath, stream)) return false;
    const std::streampos noted = stream.tellg();

    stream.clear();
    stream.seekg(0);
    fileHeader.readFromStream(stream);
    firstFrameHeader = HxvFrameHeader(&fileHeader);
    // Blank until a final frame is found, so a failed scan cannot leave the header of an earlier
    // load in place.
    finalFrameHeader = HxvFrameHeader(&fileHeader);
    firstFrameHeader.readFromStream(stream);
    bool result = !stream.fail();
    stream.clear();
    stream.seekg(fileHeader.getFirstFrameOffset());

    HxvFrameHeader finalHeader(&fileHeader);
    if (getFinalFrameHeader(finalHeader)) {
        finalFrameHeader = finalHeader;
        currentFrameHeader = finalFrameHeader;
    } else {
        result = false;
    }

    // A caller that had the file open keeps its place; a file opened just now is put on its first
    // frame.
    if (wasOpen) {
        stream.clear();
        stream.seekg(noted);
    } else {
        setCurrentFrameByTimeOffsetFromStart(0.0, 1.0f);
    }
    return result;
}

// Besides finding the header this refreshes both recorded sizes: one tells
// reloadHeadersIfFileChanged whether the file changed, the other bounds the jumps of a time
// search.
bool HxvNavigatorAndFormatter::getFinalFrameHeader(HxvFrameHeader& out) {
    plat::MutexLock lock(mutex);
    if (!openFileReadOnlyIfRequired(filePath, stream)) return false;
    stream.clear();
    const std::streampos noted = stream.tellg();
    uint64_t fileSize = 0;
    if (!currentFileSize(&fileSize)) return false;
    // The low 32 bits only. reloadHeadersIfFileChanged cuts its size the same way, so an unchanged
    // file beyond 4 GiB still compares equal.
    recordedFileSize = static_cast<uint32_t>(fileSize);
    fullFileSize = fileSize;

    const bool found =
        findFinalFrameHeaderIn(stream, fileHeader, fileSize, kFinalFrameWindowBytes, out, nullptr);
    stream.clear();
    // The scan moved the stream; the current frame must not change for the caller.
    stream.seekg(noted);
    return found;
}

bool HxvNavigatorAndFormatter::findFinalFrameHeaderIn(std::istream& in, const HxvFileHeader& layout,
                                                     uint64_t fileSize, uint64_t firstWindowBytes,
                                                     HxvFrameHeader& out, uint64_t* position) {
    const uint64_t firstFrame = layout.getFirstFrameOffset();
    const uint32_t headerSize = layout.getFrameHeaderSize();
    if (!layout.hasUsableFrameLayout() || fileSize <= firstFrame) return false;
    // Scan backwards from the end in windows that grow, so a final frame
    // larger than the first window is still found; a marker is taken only
    // when its header checks and sits where its own offset says.
    const int markerOffset = static_cast<int>(layout.getFieldOffset(hxvfield::kStartMarker));
    uint64_t windowEnd = fileSize;
    uint64_t windowSize = std::max<uint64_t>(firstWindowBytes, 64);
    std::vector<uint8_t> block;
    while (windowEnd > firstFrame) {
        // The smaller of the two sizes keeps the window from reaching ahead of the first frame,
        // where the unsigned subtraction could also wrap.
        const uint64_t windowStart = windowEnd - std::min(windowSize, windowEnd - firstFrame);
        // Read a frame header's worth past the window so a header that
        // begins near its end is whole.
        const uint64_t readEnd = std::min(fileSize, windowEnd + headerSize);
        block.resize(static_cast<size_t>(readEnd - windowStart));
        in.clear();
        in.seekg(static_cast<std::streamoff>(windowStart));
        in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<uint64_t>(in.gcount());
        if (got < 5) break;
        // Runs from the last place where four bytes fit down to 0, so the first frame accepted is
        // the last in the file. With 100 bytes read, i starts at 96. The decrement inside the test
        // lets the unsigned index reach 0 without wrapping.
        for (uint64_t i = got - 4 + 1; i-- > 0;) {
            // A marker this close to the block's start belongs to a header that begins before the
            // window. The next window reads a header's length past its own end and sees it whole.
            if (i < static_cast<uint64_t>(markerOffset) || !MarkerAt(block.data() + i)) continue;
            const uint64_t at = windowStart + i - markerOffset;
            // Frames at or after windowEnd were looked at in the window before.
            if (at >= windowEnd || at - windowStart + headerSize > got) continue;
            HxvFrameHeader candidate(&layout);
            if (!candidate.decode(block.data() + (at - windowStart), headerSize)) continue;
            // A last frame whose data was not written to its end fails here, and the scan goes on
            // to the whole frame before it.
            if (!isConsistentFrameAt(layout, candidate, at, fileSize)) continue;
            out = candidate;
            if (position) *position = at;
            in.clear();
            return true;
        }
        // The next window ends where this one began, so no position is left out and the loop
        // always comes nearer to the first frame.
        windowEnd = windowStart;
        windowSize = std::min(windowSize * 2, kLargestScanWindow);
    }
    // The reads may have set the end or fail flag, and the caller still has to use the stream.
    in.clear();
    return false;
}

// Reads the headers again when the size differs from the recorded one, or when forced, and leaves
// the stream at the position and in the open or closed state it had. A change that keeps the size
// is noticed only with force.
bool HxvNavigatorAndFormatter::reloadHeadersIfFileChanged(bool force) {
    plat::MutexLock lock(mutex);
    const bool wasOpen = stream.is_open();
    if (!openFileReadOnlyIfRequired(filePath, stream)) return false;
    stream.clear();
    const std::streampos noted = stream.tellg();
    uint64_t size = 0;
    if (!currentFileSize(&size)) return false;
    // This closes the stream and puts it on the first frame, which is why the noted position is
    // sought again below.
    if (force || static_cast<uint32_t>(size) != recordedFileSize) setFilePath(filePath, true);
    if (!stream.is_open() && !openFileReadOnlyIfRequired(filePath, stream)) return false;
    stream.clear();
    stream.seekg(noted);
    // Taken before closeFile, which clears the flags.
    const bool result = !stream.fail();
    if (!wasOpen) closeFile();
    return result;
}

bool HxvNavigatorAndFormatter::setCurrentFrameByWallClockTime(double epochTime, float endTolerance) {
    plat::MutexLock lock(mutex);
    if (!openFileReadOnlyIfRequired(filePath, stream)) return false;
    return setCurrentFrameByWallClockTimeSmartSearch(epochTime, endTolerance, kJumpThresholdSeconds);
}

bool HxvNavigatorAndFormatter::setCurrentFrameByTimeOffsetFromStart(double seconds, float) {
    plat::MutexLock lock(mutex);
    if (!openFileReadOnlyIfRequired(filePath, stream)) return false;
    // A negative offset gives a time before the first frame, which the search refuses.
    return setCurrentFrameByWallClockTime(firstFrameHeader.getEpochTime() + seconds, 1.0f);
}

bool HxvNavigatorAndFormatter::setCurrentFrameByTimeOffsetFromCurrent(double, float) {
    plat::MutexLock lock(mutex);
    return false;
}

// Walks forward only. From frame 50, a request for 60 takes ten steps, while one for 40 starts
// over at the first frame. When the number is not found, the stream goes back to where it was.
bool HxvNavigatorAndFormatter::setCurrentFrameByFrameNumber(uint32_t frameNumber) {
    plat::MutexLock lock(mutex);
    if (!openFileReadOnlyIfRequired(filePath, stream) || !firstFrameHeader.isValid()) return false;
    if (frameNumber > finalFrameHeader.getFrameNumber()) return false;
    stream.clear();
    const std::streampos noted = stream.tellg();
    // From the current frame when it is not past the target, else from the first.
    HxvFrameHeader here(&fileHeader);
    here.readFromStream(stream);
    stream.clear();
    stream.seekg(noted);
    if (!here.wasReadValid() || here.getFrameNumber() > frameNumber)
        stream.seekg(fileHeader.getFirstFrameOffset() + firstFrameHeader.getOffsetToThisFrame());
    for (;;) {
        stream.clear();
        const std::streampos at = stream.tellg();
        HxvFrameHeader header(&fileHeader);
        header.readFromStream(stream);
        stream.clear();
        // Back to the header's first byte: the step reads the header from there, and on success
        // the stream must stand on the frame, not behind its header.
        stream.seekg(at);
        if (header.isValid() && header.getFrameNumber() == frameNumber) return true;
        // Numbers are expected to rise along the file. If 12 follows 10, a search for 11 ends at
        // 12 instead of walking to the end.
        if (!header.isValid() || header.getFrameNumber() > frameNumber || !stepToNextFrame()) break;
    }
    stream.clear();
    stream.seekg(noted);
    return false;
}

// Reads the frame at the stream's position and leaves the stream behind its picture data. It
// advances by reading on, not by the offset to the next frame that stepToNextFrame follows. The
// caller owns the frame it gets; out is null on failure, and endOfFile is set only on success.
bool HxvNavigatorAndFormatter::getCurrentFrameAndAdvance(VideoSegmentFrame** out, bool* endOfFile) {
    plat::MutexLock lock(mutex);
    if (!out) return false;
    *out = nullptr;
    const std::streampos preRead = stream.tellg();
    currentFrameHeader.readFromStream(stream);
    // A frame is handed out with its time, so a time that is no time ends the
    // reading there, as a damaged header does.
    if (!stream.fail() && currentFrameHeader.isValid() && currentFrameHeader.hasPlausibleTime()) {
        const uint32_t length = currentFrameHeader.getLengthOfFrameData();
        // A declared length is believed only as far as the file reaches.
        uint64_t fileSize = 0;
        const uint64_t dataStart = static_cast<uint64_t>(stream.tellg());
        // Checked before the buffer is allocated, so a damaged length cannot ask for a huge block.
        // The size is measured anew, so data added since the headers were loaded counts.
        if (length > kMaximumFrameDataBytes || !currentFileSize(&fileSize) || dataStart + length > fileSize) {
            AvDebugLogger::getInstance()->log(AvDebugLogger::kInfo,
                                              "HxvNavigatorAndFormatter::getCurrentFrameAndAdvance(): Frame data "
                                              "length %u at offset %lld passes the end of the file",
                                              length, static_cast<long long>(preRead));
            // Measuring the size cleared the flags, so the failure is set by hand. Further reads
            // then fail too, until a search or a step clears the stream.
            stream.setstate(std::ios::failbit);
            return false;
        }
        auto image = std::make_unique<CompressedImage>(fileHeader.getFrameWidth(), fileHeader.getFrameHeight(), length,
                                                       fileHeader.getEncoding().c_str());
        // A frame without data needs no buffer, so a failed allocation matters only when there is
        // a length.
        if (!image->allocateBuffer() && length > 0) return false;
        stream >> *image;
        if (stream.fail()) return false;
        *out = new VideoSegmentFrame(image.release(), currentFrameHeader.getEpochTime(),
                                     currentFrameHeader.getHighResolutionTimeStamp());
        if (endOfFile) *endOfFile = stream.eof();
        return true;
    }
    AvDebugLogger::getInstance()->log(
        AvDebugLogger::kInfo,
        "HxvNavigatorAndFormatter::getCurrentFrameAndAdvance(): Read failed. eofReached=%d, preReadOffset=%lld, "
        "strerror()=\"%s\"",
        stream.eof() ? 1 : 0, static_cast<long long>(preRead), std::strerror(errno));
    return false;
}

bool HxvNavigatorAndFormatter::getCurrentFrame(VideoSegmentFrame** out) {
    plat::MutexLock lock(mutex);
    // Reading the frame overwrites currentFrameHeader, and a look at the frame should leave no
    // trace of an advance.
    const HxvFrameHeader kept = currentFrameHeader;
    const std::streampos position = stream.tellg();
    bool endOfFile = false;
    if (!getCurrentFrameAndAdvance(out, &endOfFile)) return false;
    stream.clear();
    stream.seekg(position);
    currentFrameHeader = kept;
    return !stream.fail();
}

double HxvNavigatorAndFormatter::getCurrentEpochTime() {
    plat::MutexLock lock(mutex);
    stream.clear();
    const std::streampos position = stream.tellg();
    HxvFrameHeader header(&fileHeader);
    // Reads past the stream, so asking for the time does not move the current frame. No frame at
    // the position gives 0.0.
    if (position < 0 || !readFrameHeaderAt(static_cast<uint64_t>(position), &header)) return 0.0;
    return header.getEpochTime();
}

float HxvNavigatorAndFormatter::getCurrentTimeOffset() {
    plat::MutexLock lock(mutex);
    // Subtracted as doubles and only then narrowed: near 1,700,000,000 neighbouring floats are 128
    // seconds apart.
    return static_cast<float>(getCurrentEpochTime() - firstFrameHeader.getEpochTime());
}

double HxvNavigatorAndFormatter::getStartTime() {
    plat::MutexLock lock(mutex);
    return firstFrameHeader.wasReadValid() ? firstFrameHeader.getEpochTime() : 0.0;
}

// Zero also stands for a first or final header that did not pass its checks; the time search takes
// it as a sign that it cannot jump.
float HxvNavigatorAndFormatter::getDuration() {
    plat::MutexLock lock(mutex);
    if (!firstFrameHeader.wasReadValid() || !finalFrameHeader.wasReadValid()) return 0.0f;
    return static_cast<float>(finalFrameHeader.getEpochTime() - firstFrameHeader.getEpochTime());
}

// Fills in target even when it returns false, and stepTo relies on that. Offsets count from the
// first frame: with that at 1024 and a prior offset of 0, the target is 1024. The sum is made in
// 64 bits so that it cannot wrap.
bool HxvNavigatorAndFormatter::stepFrom(uint64_t position, const HxvFrameHeader& header, bool forward,
                                        uint64_t* target) const {
    *target = uint64_t{fileHeader.getFirstFrameOffset()} +
              (forward ? header.getOffsetToNextFrame() : header.getOffsetToPriorFrame());
    // A step goes one way: a frame pointing at itself (a file's last frame)
    // or backwards ends a forward walk, and the other way round, so a damaged
    // chain cannot make a walk go round in circles.
    return forward ? *target > position : *target < position;
}

bool HxvNavigatorAndFormatter::stepTo(bool forward) {
    stream.clear();
    const std::streampos position = stream.tellg();
    HxvFrameHeader header(&fileHeader);
    if (position < 0 || !readFrameHeaderAt(static_cast<uint64_t>(position), &header)) return false;
    const auto from = static_cast<uint64_t>(position);
    uint64_t target = 0;
    if (stepFrom(from, header, forward, &target)) {
        // The header at the target is not read here, so success means that the stream has moved;
        // whether a good frame stands there shows at the next read.
        if (standAt(target)) return true;
        standAt(from);
        return false;
    }
    // The first frame's prior is itself: standing there is the step.
    return !forward && target == from;
}

bool HxvNavigatorAndFormatter::stepToNextFrame() {
    plat::MutexLock lock(mutex);
    return stepTo(true);
}

// On a first frame whose prior offset names itself this returns true without moving, so a loop
// that steps back until it gets false would not end there.
bool HxvNavigatorAndFormatter::stepToPriorFrame() {
    plat::MutexLock lock(mutex);
    return stepTo(false);
}

// Looks for a marker whose header checksum is 0, a cheap filter against picture bytes that
// resemble one. The checksum's offset is counted from the marker. The index is relative to buffer
// and is left alone when nothing is found.
bool HxvNavigatorAndFormatter::findFrameStartMarker(const uint8_t* buffer, uint32_t length, uint32_t* index) {
    // Fewer than four bytes would make the unsigned length - 4 wrap.
    if (!buffer || !index || length < 4) return false;
    const uint32_t checksumOffset = fileHeader.getFieldOffset(hxvfield::kHeaderChecksum);
    for (uint32_t i = 0; i < length - 4; ++i) {
        // Straight to the next byte that can begin a marker.
        const void* next = std::memchr(buffer + i, kMarkerBytes[0], length - 4 - i);
        if (!next) break;
        i = static_cast<uint32_t>(static_cast<const uint8_t*>(next) - buffer);
        if (!MarkerAt(buffer + i)) continue;
        const uint64_t sumAt = uint64_t{i} + checksumOffset;
        // The bound comes first, so no byte past the buffer is read. A marker whose checksum lies
        // too near the end is passed over, which is why findFrameAtOrAfter overlaps its windows.
        if (sumAt + 4 < length - 4 && buffer[sumAt] == 0 && buffer[sumAt + 1] == 0 && buffer[sumAt + 2] == 0 &&
            buffer[sumAt + 3] == 0) {
            *index = i;
            return true;
        }
    }
    return false;
}

// Goes from cheap to costly: a short walk when the current frame is near, then a jump by frame
// count, then a jump by bytes, and at last a walk from the first frame. A jump need only land
// close, since linearSearchFrom corrects it in either direction.
bool HxvNavigatorAndFormatter::setCurrentFrameByWallClockTimeSmartSearch(double epochTime, float endTolerance,
                                                                         float jumpThreshold) {
    plat::MutexLock lock(mutex);
    if (!stream.is_open() || !firstFrameHeader.isValid() || !finalFrameHeader.isValid()) return false;
    const double first = firstFrameHeader.getEpochTime();
    // Times outside the file are refused before the stream is moved.
    if (epochTime < first || epochTime > finalFrameHeader.getEpochTime()) return false;
    const uint64_t firstFrameOffset = fileHeader.getFirstFrameOffset();
    const uint64_t firstFramePosition = firstFrameOffset + firstFrameHeader.getOffsetToThisFrame();

    // Only frame headers are read while searching (each once, 64 bytes or
    // so); the stream is moved once, to the frame found.
    stream.clear();
    const std::streampos noted = stream.tellg();
    uint64_t position = noted < 0 ? firstFramePosition : static_cast<uint64_t>(noted);
    HxvFrameHeader here(&fileHeader);
    // Reading or stepping on changes the stream's position, so a remembered header that no longer
    // fits is not matched here.
    if (position == standingAt) {
        here = standingHeader;
    } else if (!readFrameHeaderAt(position, &here)) {
        position = firstFramePosition;
        here = firstFrameHeader;
    }
    const double distance = std::fabs(here.getEpochTime() - epochTime);
    if (distance <= jumpThreshold) {
        // Within 1/30 second the frame is taken as it is, without asking whether a neighbour is
        // nearer.
        if (distance <= 1.0 / 30.0) return standAt(position, &here);
        return linearSearchFrom(position, here, epochTime, endTolerance);
    }
    // A file of one frame, or frames of one time, has no rate to jump by.
    const float duration = getDuration();
    if (!(duration > 0.0f)) return linearSearchFrom(position, here, epochTime, endTolerance);
    const double fromStart = epochTime - first;

    HxvFrameHeader found(&fileHeader);
    uint64_t foundAt = 0;
    bool haveFound = false;
    // Frames of one size (or near it) stand at whole strides from the first:
    // the frame the time's share of the frame count names is tried first.
    const uint64_t finalPosition = firstFrameOffset + finalFrameHeader.getOffsetToThisFrame();
    const uint32_t frameSpan = finalFrameHeader.getFrameNumber() - firstFrameHeader.getFrameNumber();
    // Also protects the unsigned frameSpan, which is meaningless when the numbers do not rise, and
    // keeps the division below from a zero.
    if (finalFrameHeader.getFrameNumber() > firstFrameHeader.getFrameNumber() && finalPosition > firstFramePosition) {
        // For frames 0 to 900 over 30 seconds, the first at 1024 and the last at 45,001,024, the
        // stride is 50,000. A time 10 seconds in names frame 300, and the probe is 15,001,024.
        const double stride = static_cast<double>(finalPosition - firstFramePosition) / frameSpan;
        const double frame = std::round(fromStart / static_cast<double>(duration) * frameSpan);
        const uint64_t probe = firstFramePosition + static_cast<uint64_t>(std::llround(frame * stride));
        // With frames of uneven size the probe lands inside picture data; then the header does not
        // check or does not name this place, and the jump by bytes takes over.
        haveFound = readFrameHeaderAt(probe, &found) && isConsistentFrameAt(fileHeader, found, probe, fullFileSize);
        if (haveFound) foundAt = probe;
    }
    if (!haveFound) {
        // Else the first frame at or after the byte the time's share of the
        // file names, read in small windows that grow.
        const double bytesPerSecond = static_cast<double>(fullFileSize - firstFrameOffset) / static_cast<double>(duration);
        // In a file of 31,001,024 bytes with its first frame at 1024 and a duration of 31 seconds,
        // a second takes 1,000,000 bytes, so 10 seconds in gives byte 10,001,024.
        const uint64_t estimate = firstFrameOffset + static_cast<uint64_t>(std::llround(bytesPerSecond * fromStart));
        haveFound = findFrameAtOrAfter(estimate, &found, &foundAt);
    }
    if (!haveFound) return linearSearchFrom(firstFramePosition, firstFrameHeader, epochTime, endTolerance);
    currentFrameHeader = found;
    // A landing within a millisecond needs no walk.
    if (std::fabs(found.getEpochTime() - epochTime) >= 0.001f)
        return linearSearchFrom(foundAt, found, epochTime, endTolerance);
    return standAt(foundAt, &found);
}

bool HxvNavigatorAndFormatter::findFrameAtOrAfter(uint64_t from, HxvFrameHeader* out, uint64_t* at) {
    if (headerFd < 0) openHeaderReader();
    if (headerFd < 0) return false;
    const uint32_t headerSize = fileHeader.getFrameHeaderSize();
    std::vector<uint8_t> window;
    uint32_t windowSize = kFirstJumpWindowBytes;
    uint64_t windowStart = from;
    while (windowStart < fullFileSize) {
        window.resize(windowSize);
        ssize_t got;
        do {
            got = ::pread(headerFd, window.data(), window.size(), static_cast<off_t>(windowStart));
        } while (got < 0 && errno == EINTR);
        if (got < 4) return false;
        const auto length = static_cast<uint32_t>(got);
        uint32_t scanned = 0, index = 0;
        while (scanned < length && findFrameStartMarker(window.data() + scanned, length - scanned, &index)) {
            // The index counts from where this scan began, not from the window's start.
            const uint32_t offset = scanned + index;
            const uint64_t position = windowStart + offset;
            HxvFrameHeader header(&fileHeader);
            // The header is in the window already unless it runs past its end.
            const bool whole = uint64_t{offset} + headerSize <= length;
            const bool decoded = whole ? header.decode(window.data() + offset, headerSize) && header.isValid()
                                       : readFrameHeaderAt(position, &header);
            if (decoded && isConsistentFrameAt(fileHeader, header, position, fullFileSize)) {
                *out = header;
                *at = position;
                return true;
            }
            // Goes on one byte after the rejected marker began, so a real one close behind it is
            // still seen.
            scanned = offset + 1;
        }
        // Markers near the window's end may lack their checksum bytes: overlap.
        if (length < window.size() || length <= headerSize) return false;
        // With a header of 64 bytes, a full first window of 4096 moves the start by 4032. The test
        // above makes sure that the step is greater than zero.
        windowStart += length - headerSize;
        windowSize = std::min<uint32_t>(windowSize * 2, kJumpWindowBytes);
    }
    return false;
}

bool HxvNavigatorAndFormatter::setCurrentFrameByWallClockTimeLinearSearch(double epochTime, float endTolerance) {
    plat::MutexLock lock(mutex);
    stream.clear();
    const std::streampos noted = stream.tellg();
    HxvFrameHeader here(&fileHeader);
    if (noted < 0 || !readFrameHeaderAt(static_cast<uint64_t>(noted), &here)) return false;
    return linearSearchFrom(static_cast<uint64_t>(noted), here, epochTime, endTolerance);
}

// Follows the offsets from frame to frame with positioned reads and moves the stream once, at the
// end. The header is taken by value because the walk replaces it. A false result still leaves the
// stream on the last frame reached.
bool HxvNavigatorAndFormatter::linearSearchFrom(uint64_t position, HxvFrameHeader here, double epochTime,
                                                float endTolerance) {
    const double current = here.getEpochTime();
    if (std::fabs(current - epochTime) < sameTimeTolerance) return standAt(position, &here);
    const bool forward = current <= epochTime;
    // Bounds the walk: with numbers counted from 0, a final frame 900 is 900 steps from the first.
    const uint32_t maximumSteps = finalFrameHeader.getFrameNumber();
    const double finalTime = finalFrameHeader.getEpochTime();
    double previous = current;
    uint64_t previousAt = position;
    for (uint32_t step = 0; step < maximumSteps; ++step) {
        uint64_t next = 0;
        HxvFrameHeader there(&fileHeader);
        // A chain that ends or breaks leaves the search on the last frame it reached.
        if (!stepFrom(previousAt, here, forward, &next) || !readFrameHeaderAt(next, &there)) {
            standAt(previousAt, &here);
            return false;
        }
        const double now = there.getEpochTime();
        if (forward ? now >= epochTime : now <= epochTime) {
            // Crossed the target: stand on the nearer of the two frames.
            if (std::fabs(previous - epochTime) < std::fabs(now - epochTime)) return standAt(previousAt, &here);
            return standAt(next, &there);
        }
        // For a target after the last frame, which the linear search can be given directly: half a
        // second past the end succeeds with a tolerance of 1, two seconds past fails, and both
        // leave the stream on the last frame.
        if (now == finalTime) return standAt(next, &there) && std::fabs(now - epochTime) <= endTolerance;
        previous = now;
        previousAt = next;
        here = there;
    }
    standAt(previousAt, &here);
    return false;
}
