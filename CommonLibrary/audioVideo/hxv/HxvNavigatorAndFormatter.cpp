#include "CommonLibrary/audioVideo/hxv/HxvNavigatorAndFormatter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "CommonLibrary/audioVideo/CompressedImage.h"

namespace {
// The marker's bytes as they stand in the file.
constexpr uint8_t kMarkerBytes[4] = {0x0B, 0xAF, 0xF1, 0xED};
// A window for the final-frame scan grows up to this per read.
constexpr uint64_t kLargestScanWindow = 32u * 1024 * 1024;

bool MarkerAt(const uint8_t* p) { return std::memcmp(p, kMarkerBytes, 4) == 0; }
}  // namespace

HxvNavigatorAndFormatter::HxvNavigatorAndFormatter() = default;

HxvNavigatorAndFormatter::~HxvNavigatorAndFormatter() {
    plat::MutexLock lock(mutex);
    if (stream.is_open()) stream.close();
}

void HxvNavigatorAndFormatter::setFilePath(const std::string& path, bool withHeaders) {
    plat::MutexLock lock(mutex);
    filePath = path;
    if (stream.is_open()) stream.close();
    stream.clear();
    if (withHeaders) readHeaders();
}

std::string HxvNavigatorAndFormatter::getFilePath() {
    plat::MutexLock lock(mutex);
    return filePath;
}

bool HxvNavigatorAndFormatter::closeFile() {
    plat::MutexLock lock(mutex);
    if (stream.is_open()) stream.close();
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
    return firstFrameHeader.wasReadValid();
}

bool HxvNavigatorAndFormatter::isFinalFrameHeaderValid() {
    plat::MutexLock lock(mutex);
    return finalFrameHeader.wasReadValid();
}

bool HxvNavigatorAndFormatter::openFileReadOnlyIfRequired(const std::string& path, std::fstream& s) {
    plat::MutexLock lock(mutex);
    if (s.is_open()) return true;
    s.clear();
    s.open(path, std::ios::in | std::ios::binary);
    if (!s.is_open()) {
        AvDebugLogger::getInstance()->log(
            AvDebugLogger::kSevere,
            "HxvNavigatorAndFormatter::openFileReadOnlyIfRequired(): Open failed. Tried file \"%s\".  strerror(errno)=\"%s\"",
            path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool HxvNavigatorAndFormatter::currentFileSize(uint64_t* size) {
    stream.clear();
    const std::streampos position = stream.tellg();
    stream.seekg(0, std::ios::end);
    const std::streampos end = stream.tellg();
    stream.clear();
    stream.seekg(position);
    if (position < 0 || end < 0 || stream.fail()) return false;
    *size = static_cast<uint64_t>(end);
    return true;
}

bool HxvNavigatorAndFormatter::isConsistentFrameAt(const HxvFileHeader& layout, const HxvFrameHeader& header,
                                                  uint64_t position, uint64_t fileSize) {
    const uint64_t firstFrame = layout.getFirstFrameOffset();
    return header.isValid() && position >= firstFrame && position - firstFrame == header.getOffsetToThisFrame() &&
           header.getLengthOfFrameData() <= kMaximumFrameDataBytes &&
           position + header.getFrameHeaderSize() + header.getLengthOfFrameData() <= fileSize;
}

bool HxvNavigatorAndFormatter::isStartMarkerAt(const uint8_t* bytes) { return bytes && MarkerAt(bytes); }

bool HxvNavigatorAndFormatter::readHeaders() {
    plat::MutexLock lock(mutex);
    stream.clear();
    const bool wasOpen = stream.is_open();
    if (!openFileReadOnlyIfRequired(filePath, stream)) return false;
    const std::streampos noted = stream.tellg();

    stream.clear();
    stream.seekg(0);
    fileHeader.readFromStream(stream);
    firstFrameHeader = HxvFrameHeader(&fileHeader);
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

    if (wasOpen) {
        stream.clear();
        stream.seekg(noted);
    } else {
        setCurrentFrameByTimeOffsetFromStart(0.0, 1.0f);
    }
    return result;
}

bool HxvNavigatorAndFormatter::getFinalFrameHeader(HxvFrameHeader& out) {
    plat::MutexLock lock(mutex);
    if (!openFileReadOnlyIfRequired(filePath, stream)) return false;
    stream.clear();
    const std::streampos noted = stream.tellg();
    uint64_t fileSize = 0;
    if (!currentFileSize(&fileSize)) return false;
    recordedFileSize = static_cast<uint32_t>(fileSize);
    fullFileSize = fileSize;

    const bool found =
        findFinalFrameHeaderIn(stream, fileHeader, fileSize, kFinalFrameWindowBytes, out, nullptr);
    stream.clear();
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
        for (uint64_t i = got - 4 + 1; i-- > 0;) {
            if (i < static_cast<uint64_t>(markerOffset) || !MarkerAt(block.data() + i)) continue;
            const uint64_t at = windowStart + i - markerOffset;
            // Frames at or after windowEnd were looked at in the window before.
            if (at >= windowEnd || at - windowStart + headerSize > got) continue;
            HxvFrameHeader candidate(&layout);
            if (!candidate.decode(block.data() + (at - windowStart), headerSize)) continue;
            if (!isConsistentFrameAt(layout, candidate, at, fileSize)) continue;
            out = candidate;
            if (position) *position = at;
            in.clear();
            return true;
        }
        windowEnd = windowStart;
        windowSize = std::min(windowSize * 2, kLargestScanWindow);
    }
    in.clear();
    return false;
}

bool HxvNavigatorAndFormatter::reloadHeadersIfFileChanged(bool force) {
    plat::MutexLock lock(mutex);
    const bool wasOpen = stream.is_open();
    if (!openFileReadOnlyIfRequired(filePath, stream)) return false;
    stream.clear();
    const std::streampos noted = stream.tellg();
    uint64_t size = 0;
    if (!currentFileSize(&size)) return false;
    if (force || static_cast<uint32_t>(size) != recordedFileSize) setFilePath(filePath, true);
    if (!stream.is_open() && !openFileReadOnlyIfRequired(filePath, stream)) return false;
    stream.clear();
    stream.seekg(noted);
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
    return setCurrentFrameByWallClockTime(firstFrameHeader.getEpochTime() + seconds, 1.0f);
}

bool HxvNavigatorAndFormatter::setCurrentFrameByTimeOffsetFromCurrent(double, float) {
    plat::MutexLock lock(mutex);
    return false;
}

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
        stream.seekg(at);
        if (header.isValid() && header.getFrameNumber() == frameNumber) return true;
        if (!header.isValid() || header.getFrameNumber() > frameNumber || !stepToNextFrame()) break;
    }
    stream.clear();
    stream.seekg(noted);
    return false;
}

bool HxvNavigatorAndFormatter::getCurrentFrameAndAdvance(VideoSegmentFrame** out, bool* endOfFile) {
    plat::MutexLock lock(mutex);
    if (!out) return false;
    *out = nullptr;
    const std::streampos preRead = stream.tellg();
    currentFrameHeader.readFromStream(stream);
    if (!stream.fail() && currentFrameHeader.isValid()) {
        const uint32_t length = currentFrameHeader.getLengthOfFrameData();
        // A declared length is believed only as far as the file reaches.
        uint64_t fileSize = 0;
        const uint64_t dataStart = static_cast<uint64_t>(stream.tellg());
        if (length > kMaximumFrameDataBytes || !currentFileSize(&fileSize) || dataStart + length > fileSize) {
            AvDebugLogger::getInstance()->log(AvDebugLogger::kInfo,
                                              "HxvNavigatorAndFormatter::getCurrentFrameAndAdvance(): Frame data "
                                              "length %u at offset %lld passes the end of the file",
                                              length, static_cast<long long>(preRead));
            stream.setstate(std::ios::failbit);
            return false;
        }
        auto image = std::make_unique<CompressedImage>(fileHeader.getFrameWidth(), fileHeader.getFrameHeight(), length,
                                                       fileHeader.getEncoding().c_str());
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
    const bool ok = header.readFromStream(stream) && !stream.fail();
    stream.clear();
    stream.seekg(position);
    return ok ? header.getEpochTime() : 0.0;
}

float HxvNavigatorAndFormatter::getCurrentTimeOffset() {
    plat::MutexLock lock(mutex);
    return static_cast<float>(getCurrentEpochTime() - firstFrameHeader.getEpochTime());
}

double HxvNavigatorAndFormatter::getStartTime() {
    plat::MutexLock lock(mutex);
    return firstFrameHeader.getEpochTime();
}

float HxvNavigatorAndFormatter::getDuration() {
    plat::MutexLock lock(mutex);
    return static_cast<float>(finalFrameHeader.getEpochTime() - firstFrameHeader.getEpochTime());
}

bool HxvNavigatorAndFormatter::stepTo(bool forward) {
    stream.clear();
    const std::streampos position = stream.tellg();
    HxvFrameHeader header(&fileHeader);
    if (position >= 0 && header.readFromStream(stream) && !stream.fail()) {
        const uint64_t target =
            uint64_t{fileHeader.getFirstFrameOffset()} +
            (forward ? header.getOffsetToNextFrame() : header.getOffsetToPriorFrame());
        // A step goes one way: a frame pointing at itself (a file's last
        // frame) or backwards ends a forward walk, and the other way round,
        // so a damaged chain cannot make a walk go round in circles.
        const auto from = static_cast<uint64_t>(position);
        const bool moves = forward ? target > from : target < from;
        stream.clear();
        if (moves) {
            stream.seekg(static_cast<std::streamoff>(target));
            if (!stream.fail()) return true;
        } else if (!forward && target == from) {
            stream.seekg(position);  // the first frame's prior is itself
            return !stream.fail();
        }
    }
    stream.clear();
    stream.seekg(position);
    return false;
}

bool HxvNavigatorAndFormatter::stepToNextFrame() {
    plat::MutexLock lock(mutex);
    return stepTo(true);
}

bool HxvNavigatorAndFormatter::stepToPriorFrame() {
    plat::MutexLock lock(mutex);
    return stepTo(false);
}

bool HxvNavigatorAndFormatter::findFrameStartMarker(const uint8_t* buffer, uint32_t length, uint32_t* index) {
    if (!buffer || !index || length < 4) return false;
    const uint32_t checksumOffset = fileHeader.getFieldOffset(hxvfield::kHeaderChecksum);
    for (uint32_t i = 0; i < length - 4; ++i) {
        if (!MarkerAt(buffer + i)) continue;
        const uint64_t sumAt = uint64_t{i} + checksumOffset;
        if (sumAt + 4 < length - 4 && buffer[sumAt] == 0 && buffer[sumAt + 1] == 0 && buffer[sumAt + 2] == 0 &&
            buffer[sumAt + 3] == 0) {
            *index = i;
            return true;
        }
    }
    return false;
}

bool HxvNavigatorAndFormatter::setCurrentFrameByWallClockTimeSmartSearch(double epochTime, float endTolerance,
                                                                         float jumpThreshold) {
    plat::MutexLock lock(mutex);
    if (!stream.is_open() || !firstFrameHeader.isValid() || !finalFrameHeader.isValid()) return false;
    const double first = firstFrameHeader.getEpochTime();
    if (epochTime < first || epochTime > finalFrameHeader.getEpochTime()) return false;
    const uint64_t firstFramePosition = uint64_t{fileHeader.getFirstFrameOffset()} + firstFrameHeader.getOffsetToThisFrame();

    double current = getCurrentEpochTime();
    if (current == 0.0) {
        stream.clear();
        stream.seekg(static_cast<std::streamoff>(firstFramePosition));
        current = first;
    }
    const double distance = std::fabs(current - epochTime);
    if (distance <= jumpThreshold) {
        if (distance <= 1.0 / 30.0) return true;
        return setCurrentFrameByWallClockTimeLinearSearch(epochTime, endTolerance);
    }
    // A file of one frame, or frames of one time, has no byte rate to jump by.
    const float duration = getDuration();
    if (!(duration > 0.0f)) return setCurrentFrameByWallClockTimeLinearSearch(epochTime, endTolerance);

    const double bytesPerSecond =
        static_cast<double>(fullFileSize - fileHeader.getFirstFrameOffset()) / static_cast<double>(duration);
    const double fromStart = epochTime - first;
    if (fromStart < 0) return false;
    const uint64_t estimate =
        uint64_t{fileHeader.getFirstFrameOffset()} + static_cast<uint64_t>(std::llround(bytesPerSecond * fromStart));

    // Look for the first frame at or after the estimate; frames larger than
    // the window are crossed by reading on.
    std::vector<uint8_t> window(kJumpWindowBytes);
    uint64_t windowStart = estimate;
    while (windowStart < fullFileSize) {
        stream.clear();
        stream.seekg(static_cast<std::streamoff>(windowStart));
        stream.read(reinterpret_cast<char*>(window.data()), static_cast<std::streamsize>(window.size()));
        const auto got = static_cast<uint32_t>(stream.gcount());
        if (got < 4) break;
        uint32_t from = 0, index = 0;
        while (from < got && findFrameStartMarker(window.data() + from, got - from, &index)) {
            const uint64_t position = windowStart + from + index;
            stream.clear();
            stream.seekg(static_cast<std::streamoff>(position));
            HxvFrameHeader header(&fileHeader);
            header.readFromStream(stream);
            stream.clear();
            stream.seekg(static_cast<std::streamoff>(position));
            if (isConsistentFrameAt(fileHeader, header, position, fullFileSize)) {
                currentFrameHeader = header;
                if (std::fabs(header.getEpochTime() - epochTime) >= 0.001f)
                    return setCurrentFrameByWallClockTimeLinearSearch(epochTime, endTolerance);
                return !stream.fail();
            }
            from += index + 1;
        }
        // Markers near the window's end may lack their checksum bytes: overlap.
        const uint32_t headerSize = fileHeader.getFrameHeaderSize();
        if (got < window.size() || got <= headerSize) break;
        windowStart += got - headerSize;
    }
    // No frame after the estimate: walk from the first frame.
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(firstFramePosition));
    return setCurrentFrameByWallClockTimeLinearSearch(epochTime, endTolerance);
}

bool HxvNavigatorAndFormatter::setCurrentFrameByWallClockTimeLinearSearch(double epochTime, float endTolerance) {
    plat::MutexLock lock(mutex);
    const double current = getCurrentEpochTime();
    if (std::fabs(current - epochTime) < sameTimeTolerance) return true;
    const bool forward = current <= epochTime;
    const uint32_t maximumSteps = finalFrameHeader.getFrameNumber();
    const double finalTime = finalFrameHeader.getEpochTime();
    double previous = current;
    for (uint32_t step = 0; step < maximumSteps; ++step) {
        if (!stepTo(forward)) return false;
        const double now = getCurrentEpochTime();
        if (forward ? now >= epochTime : now <= epochTime) {
            // Crossed the target: stand on the nearer of the two frames.
            if (std::fabs(previous - epochTime) < std::fabs(now - epochTime)) return stepTo(!forward);
            return true;
        }
        if (now == finalTime) return std::fabs(now - epochTime) <= endTolerance;
        previous = now;
    }
    return false;
}
