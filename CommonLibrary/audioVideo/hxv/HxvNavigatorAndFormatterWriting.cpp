// The writing side of HxvNavigatorAndFormatter: new files, appended frames
// and splitting a file in two.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>

#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "CommonLibrary/audioVideo/hxv/HxvNavigatorAndFormatter.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace {
// A finished part is flushed to disk with its folder entry: the sealer may
// remove the original once the parts exist.
bool SyncFileAndFolder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced && plat::fs::SyncFolder(plat::path::Parent(path));
}
// Whether two paths name one file (by device and inode when both exist).
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return a == b;
}
}  // namespace

bool HxvNavigatorAndFormatter::forceReopenFileForReadWrite(const std::string& path, std::fstream& s) {
    plat::MutexLock lock(mutex);
    if (s.is_open()) s.close();
    closeHeaderReader();
    s.clear();
    s.open(path, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
    if (!s.is_open()) {
        AvDebugLogger::getInstance()->log(
            AvDebugLogger::kSevere,
            "HxvNavigatorAndFormatter::forceReopenFileForReadWrite(): Open failed. Tried file \"%s\".  strerror(errno)=\"%s\"",
            path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool HxvNavigatorAndFormatter::writeBytes(const char* data, size_t length, MediaWriteCallback callback,
                                          void* context) {
    if (callback) return callback(context, 0.0, data, static_cast<unsigned>(length), &filePath, false);
    stream.write(data, static_cast<std::streamsize>(length));
    return !stream.fail();
}

bool HxvNavigatorAndFormatter::createFile(double startTime, int64_t counterFrequency, uint32_t frameWidth,
                                          uint32_t frameHeight, uint32_t targetFrameRate,
                                          const std::string& frameEncoding, MediaWriteCallback callback,
                                          void* context) {
    HxvFileHeader header(frameWidth, frameHeight, targetFrameRate, startTime, counterFrequency, frameEncoding);
    bool result = false;
    if (!callback) {
        if (forceReopenFileForReadWrite(filePath, stream)) {
            header.writeToStream(stream);
            result = !stream.fail();
        }
    } else {
        std::ostringstream text;
        header.writeToStream(text);
        const std::string bytes = text.str();
        result = writeBytes(bytes.data(), bytes.size(), callback, context);
    }
    fileHeader.copyFromAnotherHeader(header);
    writtenFrameCount = 0;
    writeOffsetOfThisFrame = writeOffsetOfNextFrame = writeOffsetOfPriorFrame = 0;
    return result;
}

bool HxvNavigatorAndFormatter::appendFrame(VideoSegmentFrame* frame, bool isLastFrame, MediaWriteCallback callback,
                                           void* context) {
    CHECK_POINTER(frame, false);
    const Image* image = frame->getImage();
    CHECK_POINTER(image, false);
    const uint32_t length = image->getBytesUsed();
    const uint64_t next = uint64_t{writeOffsetOfNextFrame} + fileHeader.getFrameHeaderSize() + length;
    if (next > UINT32_MAX) {
        // The 32-bit offsets cannot reach past this frame.
        ++writtenFrameCount;
        return false;
    }
    writeOffsetOfPriorFrame = writeOffsetOfThisFrame;
    writeOffsetOfThisFrame = writeOffsetOfNextFrame;
    writeOffsetOfNextFrame = isLastFrame ? writeOffsetOfThisFrame : static_cast<uint32_t>(next);

    const HxvFrameHeader header(&fileHeader, frame->getEpochTime(), frame->getHighResolutionTimeStamp(),
                                writtenFrameCount, writeOffsetOfThisFrame, writeOffsetOfNextFrame,
                                writeOffsetOfPriorFrame, length);
    ++writtenFrameCount;
    uint8_t bytes[HxvFileHeader::kMaximumFrameHeaderSize];
    if (!header.encode(bytes, sizeof bytes)) return false;
    const auto* data = reinterpret_cast<const char*>(image->getData());
    if (length > 0 && !data) return false;

    bool result = writeBytes(reinterpret_cast<const char*>(bytes), header.getFrameHeaderSize(), callback, context) &&
                  writeBytes(data, length, callback, context);
    if (!callback) {
        if (isLastFrame) {
            stream.flush();
            result = result && !stream.fail();
            stream.close();
            result = result && !stream.fail() && SyncFileAndFolder(filePath);
        }
    } else if (result && isLastFrame) {
        result = callback(context, 0.0, nullptr, 0, &filePath, true);
    }
    return result;
}

bool HxvNavigatorAndFormatter::splitAtCurrentFrame(double splitTime, const std::string& firstPartPath,
                                                   const std::string& secondPartPath, float endTolerance,
                                                   MediaWriteCallback callback, void* context, int mode) {
    plat::MutexLock lock(mutex);
    if (!openFileReadOnlyIfRequired(filePath, stream)) return false;
    lastErrorText.clear();
    lastSplitPartFrames[0] = lastSplitPartFrames[1] = 0;
    if (!firstFrameHeader.isValid() || !finalFrameHeader.isValid() || splitTime < firstFrameHeader.getEpochTime() ||
        splitTime > finalFrameHeader.getEpochTime()) {
        lastErrorText = "Splitting at requested point not possible: point was not within this file.";
        return false;
    }
    // A part written over the file being read would destroy it.
    if (((mode == 0 || mode == 1) && SameFile(firstPartPath, filePath)) ||
        ((mode == 0 || mode == 3) && SameFile(secondPartPath, filePath))) {
        lastErrorText = "Splitting refused: a part would be written over the file being split.";
        return false;
    }
    if (!setCurrentFrameByWallClockTime(splitTime, endTolerance)) {
        lastErrorText =
            "Splitting at requested point not possible within requested tolerance: set position to split point failed.";
        return false;
    }
    stream.clear();
    const std::streampos splitPosition = stream.tellg();
    const double splitFrameTime = getCurrentEpochTime();
    if (splitPosition < 0 || splitFrameTime <= 0.0) {
        lastErrorText = std::string("Initial split frame time calculations failed! This is very much unexpected! "
                                    "strerror(errno): ") +
                        std::strerror(errno);
        return false;
    }
    const uint64_t firstFramePosition =
        uint64_t{fileHeader.getFirstFrameOffset()} + firstFrameHeader.getOffsetToThisFrame();
    const uint64_t finalFramePosition =
        uint64_t{fileHeader.getFirstFrameOffset()} + finalFrameHeader.getOffsetToThisFrame();

    HxvNavigatorAndFormatter parts[2];
    parts[0].setFilePath(firstPartPath, false);
    parts[1].setFilePath(secondPartPath, false);
    const bool writes[2] = {mode == 0 || mode == 1, mode == 0 || mode == 3};
    const double partStart[2] = {firstFrameHeader.getEpochTime(), splitFrameTime};
    bool created[2] = {false, false};
    bool result = true;

    // A frame belongs to the first part when it stands before the split
    // frame in the file, to the second otherwise. Each frame is held back
    // until the next one is read, so the last frame of a part is known by
    // position, whatever the time stamps say.
    auto send = [&](VideoSegmentFrame* frame, int part, bool isLast) {
        ++lastSplitPartFrames[part];
        if (!writes[part]) return;
        const char* name = part == 0 ? "first" : "second";
        if (!created[part]) {
            created[part] = true;
            if (!parts[part].createFile(partStart[part], fileHeader.getHighResolutionCounterFrequency(),
                                        fileHeader.getFrameWidth(), fileHeader.getFrameHeight(),
                                        fileHeader.getTargetFrameRate(), fileHeader.getEncoding(), callback, context)) {
                lastErrorText += std::string("Failed to write header of ") + name + " split part, path was \"" +
                                 (part == 0 ? firstPartPath : secondPartPath) + "\"";
                result = false;
                return;
            }
        }
        if (!parts[part].appendFrame(frame, isLast, callback, context)) {
            if (lastErrorText.empty())
                lastErrorText = std::string(isLast ? "Failed to write last frame of " : "Failed to write frame to ") +
                                name + " part";
            result = false;
        }
    };

    stream.clear();
    stream.seekg(static_cast<std::streamoff>(firstFramePosition));
    std::unique_ptr<VideoSegmentFrame> pending;
    int pendingPart = 0;
    uint64_t lastPosition = 0;
    bool anyFrame = false;
    while (result) {
        const std::streampos at = stream.tellg();
        VideoSegmentFrame* raw = nullptr;
        bool endOfFile = false;
        if (at < 0 || !getCurrentFrameAndAdvance(&raw, &endOfFile) || !raw) break;
        std::unique_ptr<VideoSegmentFrame> frame(raw);
        lastPosition = static_cast<uint64_t>(at);
        anyFrame = true;
        const int part = at < splitPosition ? 0 : 1;
        if (pending) send(pending.get(), pendingPart, pendingPart != part);
        pending = std::move(frame);
        pendingPart = part;
    }
    if (result && pending) send(pending.get(), pendingPart, true);
    pending.reset();

    // Frames left unread would be missing from both parts.
    if (result && (!anyFrame || lastPosition < finalFramePosition)) {
        lastErrorText = "Splitting stopped before the final frame: a frame of this file could not be read.";
        result = false;
    }
    stream.clear();
    stream.seekg(splitPosition);
    return result;
}
