// The writing side of HxvNavigatorAndFormatter: new files, appended frames
// and splitting a file in two.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>

#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "CommonLibrary/audioVideo/hxv/HxvFrameReader.h"
#include "CommonLibrary/audioVideo/hxv/HxvNavigatorAndFormatter.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace {
// A finished part written without a callback (a copy of a range; a seal
// hands its parts to a callback and flushes them itself) is flushed to disk
// with its folder entry, through the file layer like every other flush.
bool SyncFileAndFolder(const std::string& path) {
    // The file's bytes go first and its folder entry second; when the first flush fails, the
    // second is not tried and the part counts as failed.
    return plat::fs::SyncFile(path) && plat::fs::SyncFolder(plat::path::Parent(path));
}
// Whether two paths name one file (by device and inode when both exist).
bool SameFile(const std::string& a, const std::string& b) {
    // stat follows symbolic links, so a link or a second hard link to the same file is recognised
    // even though the path text differs. When either path cannot be examined, such as a part not
    // yet created, only identical text counts as the same file.
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return a == b;
}
}  // namespace

bool HxvNavigatorAndFormatter::forceReopenFileForReadWrite(const std::string& path, std::fstream& s) {
    plat::MutexLock lock(mutex);
    if (s.is_open()) s.close();
    // The header descriptor and the remembered position belong to the old contents, which the
    // truncating open below discards.
    closeHeaderReader();
    s.clear();
    // With trunc the open creates a missing file and empties an existing one; in and out alone
    // would fail on a missing file.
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
    // The callback is handed this navigator's path with each block, so one callback can tell
    // several parts apart. The closing false says that more may follow.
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
        // The header is built in memory first, so that the callback receives it as one block.
        std::ostringstream text;
        header.writeToStream(text);
        const std::string bytes = text.str();
        result = writeBytes(bytes.data(), bytes.size(), callback, context);
    }
    // Appended frames take their header size from fileHeader, so createFile must run before the
    // first append. The header and the counters are set even when writing failed, so only the
    // return value tells whether the file is usable.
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
    return appendFrameBytes(frame->getEpochTime(), frame->getHighResolutionTimeStamp(), image->getData(),
                            image->getBytesUsed(), isLastFrame, callback, context);
}

bool HxvNavigatorAndFormatter::appendFrameBytes(double epochTime, int64_t highResolutionTimeStamp,
                                                const uint8_t* data, uint32_t length, bool isLastFrame,
                                                MediaWriteCallback callback, void* context) {
    // Summed in 64 bits so that the overflow shows instead of wrapping. With a next offset of
    // 4294967000, a 100-byte frame header and 500 bytes of picture, the sum is 4294967600, above
    // the 32-bit limit of 4294967295.
    const uint64_t next = uint64_t{writeOffsetOfNextFrame} + fileHeader.getFrameHeaderSize() + length;
    if (next > UINT32_MAX) {
        // The 32-bit offsets cannot reach past this frame.
        ++writtenFrameCount;
        // The offsets have not moved and nothing was written, but the frame number is used up.
        return false;
    }
    // The order matters, as each offset takes its neighbour's old value. Offsets count from the
    // end of the file header. With 100-byte frame headers and pictures of 500, 300 and 200 bytes,
    // this/next/prior run 0/600/0, 600/1000/0 and, for the last frame, 1000/1000/600.
    writeOffsetOfPriorFrame = writeOffsetOfThisFrame;
    writeOffsetOfThisFrame = writeOffsetOfNextFrame;
    // After the last frame the next offset no longer points past its data, so nothing may be
    // appended until createFile starts over.
    writeOffsetOfNextFrame = isLastFrame ? writeOffsetOfThisFrame : static_cast<uint32_t>(next);

    const HxvFrameHeader header(&fileHeader, epochTime, highResolutionTimeStamp, writtenFrameCount,
                                writeOffsetOfThisFrame, writeOffsetOfNextFrame, writeOffsetOfPriorFrame, length);
    ++writtenFrameCount;
    uint8_t bytes[HxvFileHeader::kMaximumFrameHeaderSize];
    // The offsets and the count already include this frame, so after a failure from here on they
    // no longer match the bytes written, and the caller must stop appending.
    if (!header.encode(bytes, sizeof bytes)) return false;
    // A null pointer is accepted only for an empty picture.
    if (length > 0 && !data) return false;

    bool result = writeBytes(reinterpret_cast<const char*>(bytes), header.getFrameHeaderSize(), callback, context) &&
                  writeBytes(reinterpret_cast<const char*>(data), length, callback, context);
    if (!callback) {
        // Buffered bytes can still fail to reach the file in flush or close, so the stream is
        // checked after both. The stream is closed even after a failed write, but the flush to
        // disk runs only when everything before it succeeded.
        if (isLastFrame) {
            stream.flush();
            result = result && !stream.fail();
            stream.close();
            result = result && !stream.fail() && SyncFileAndFolder(filePath);
        }
    } else if (result && isLastFrame) {
        // A null block of length 0 with the closing flag true tells the callback that this file is
        // complete; it is sent only when the last frame's header and picture were both accepted.
        result = callback(context, 0.0, nullptr, 0, &filePath, true);
    }
    return result;
}

bool HxvNavigatorAndFormatter::splitAtCurrentFrame(double splitTime, const std::string& firstPartPath,
                                                   const std::string& secondPartPath, float endTolerance,
                                                   MediaWriteCallback callback, void* context, int mode) {
    // Any other mode, such as 2, writes neither part but still runs the whole pass and counts the
    // frames.
    return splitAtFrames({splitTime}, {firstPartPath, secondPartPath}, {mode == 0 || mode == 1, mode == 0 || mode == 3},
                         endTolerance, callback, context);
}

bool HxvNavigatorAndFormatter::splitAtFrames(const std::vector<double>& splitTimes,
                                             const std::vector<std::string>& partPaths,
                                             const std::vector<bool>& writes, float endTolerance,
                                             MediaWriteCallback callback, void* context) {
    plat::MutexLock lock(mutex);
    if (!openFileReadOnlyIfRequired(filePath, stream)) return false;
    lastErrorText.clear();
    for (uint32_t& count : lastSplitPartFrames) count = 0;
    const size_t parts = splitTimes.size() + 1;
    // The three lists are indexed by the same part number, and the arrays below hold three parts
    // at most.
    if (splitTimes.empty() || parts > 3 || partPaths.size() != parts || writes.size() != parts) {
        lastErrorText = "Splitting not possible: one or two split points, one part more than points.";
        return false;
    }
    for (double splitTime : splitTimes) {
        // Both ends are inclusive, so the times of the first and the final frame are themselves
        // accepted.
        if (!firstFrameHeader.isValid() || !finalFrameHeader.isValid() || splitTime < firstFrameHeader.getEpochTime() ||
            splitTime > finalFrameHeader.getEpochTime()) {
            lastErrorText = "Splitting at requested point not possible: point was not within this file.";
            return false;
        }
    }
    // A part written over the file being read would destroy it.
    for (size_t part = 0; part < parts; ++part) {
        // Only parts that will be written are compared; the path of a skipped part does not
        // matter.
        if (writes[part] && SameFile(partPaths[part], filePath)) {
            lastErrorText = "Splitting refused: a part would be written over the file being split.";
            return false;
        }
    }
    // Where each split frame stands, and its time (the next part's start).
    std::vector<uint64_t> splitPositions;
    std::vector<double> partStart{firstFrameHeader.getEpochTime()};
    for (double splitTime : splitTimes) {
        if (!setCurrentFrameByWallClockTime(splitTime, endTolerance)) {
            lastErrorText = "Splitting at requested point not possible within requested tolerance: set position to "
                            "split point failed.";
            return false;
        }
        // tellg reports -1 while a failure bit is set, so bits left over from the search are
        // cleared first.
        stream.clear();
        const std::streampos splitPosition = stream.tellg();
        const double splitFrameTime = getCurrentEpochTime();
        // A time of 0.0 means that no readable frame header stands at the position found.
        if (splitPosition < 0 || splitFrameTime <= 0.0) {
            lastErrorText = std::string("Initial split frame time calculations failed! This is very much unexpected! "
                                        "strerror(errno): ") +
                            std::strerror(errno);
            return false;
        }
        // A later point never splits before an earlier one: its part is then empty.
        splitPositions.push_back(std::max<uint64_t>(static_cast<uint64_t>(splitPosition),
                                                    splitPositions.empty() ? 0 : splitPositions.back()));
        // Clamped like the position above. If the second split frame has time 40 and the first 50,
        // the starts become the first frame's time, 50 and 50.
        partStart.push_back(std::max(splitFrameTime, partStart.back()));
    }
    const uint64_t firstFramePosition =
        uint64_t{fileHeader.getFirstFrameOffset()} + firstFrameHeader.getOffsetToThisFrame();
    const uint64_t finalFramePosition =
        uint64_t{fileHeader.getFirstFrameOffset()} + finalFrameHeader.getOffsetToThisFrame();

    // Each part has a navigator of its own, so its offsets, frame count and stream run
    // independently of the others and of the source.
    HxvNavigatorAndFormatter written[3];
    bool created[3] = {false, false, false};
    for (size_t part = 0; part < parts; ++part) written[part].setFilePath(partPaths[part], false);
    static const char* const kNames[3] = {"first", "second", "third"};
    bool result = true;

    // A frame belongs to the part whose split frame it stands at or after in
    // the file. Each frame is held back until the next one is read, so the
    // last frame of a part is known by position, whatever the time stamps
    // say. The file is read once, front to back, in large blocks.
    auto send = [&](size_t part, const HxvFrameHeader& header, const uint8_t* data, uint32_t length, bool isLast) {
        // Counted before the check for writing, so the counts also cover skipped parts.
        ++lastSplitPartFrames[part];
        if (!writes[part]) return;
        // The file is created with its first frame, which is why a part without frames leaves no
        // file.
        if (!created[part]) {
            created[part] = true;
            if (!written[part].createFile(partStart[part], fileHeader.getHighResolutionCounterFrequency(),
                                          fileHeader.getFrameWidth(), fileHeader.getFrameHeight(),
                                          fileHeader.getTargetFrameRate(), fileHeader.getEncoding(), callback,
                                          context)) {
                lastErrorText += std::string("Failed to write header of ") + kNames[part] + " split part, path was \"" +
                                 partPaths[part] + "\"";
                result = false;
                return;
            }
        }
        // Time, stamp and picture are carried over unchanged, while the frame number and offsets
        // are assigned anew within the part.
        if (!written[part].appendFrameBytes(header.getEpochTime(), header.getHighResolutionTimeStamp(), data, length,
                                            isLast, callback, context)) {
            if (lastErrorText.empty())
                lastErrorText = std::string(isLast ? "Failed to write last frame of " : "Failed to write frame to ") +
                                kNames[part] + " part";
            result = false;
        }
    };
    // With split positions 1000 and 3000, a frame at 999 goes to part 0, at 1000 to part 1 and at
    // 3000 to part 2. If both are 1000, the result jumps from 0 to 2 and part 1 stays empty.
    const auto partAt = [&](uint64_t position) {
        size_t part = 0;
        while (part < splitPositions.size() && position >= splitPositions[part]) ++part;
        return part;
    };

    HxvFrameReader reader;
    std::vector<uint8_t> pending;
    HxvFrameHeader pendingHeader(&fileHeader);
    size_t pendingPart = 0;
    bool havePending = false;
    uint64_t lastPosition = 0;
    bool anyFrame = false;
    // A failed open needs no branch of its own: anyFrame stays false and the check after the loop
    // reports it.
    if (reader.open(filePath, firstFramePosition)) {
        double time = 0.0;
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        while (result && reader.next(&time, &data, &length)) {
            // A time that is no time ends the frames, as a damaged header does.
            if (!reader.frameHeader().hasPlausibleTime()) break;
            const uint64_t at = reader.framePosition();
            lastPosition = at;
            anyFrame = true;
            const size_t part = partAt(at);
            // With a split at 1000 and frames at 500, 800 and 1100, reading 800 sends 500 as an
            // ordinary frame, and reading 1100 sends 800 as the last of part 0. This must happen
            // before pending is overwritten below.
            if (havePending) send(pendingPart, pendingHeader, pending.data(), static_cast<uint32_t>(pending.size()),
                                  pendingPart != part);
            pending.assign(data, data + length);
            pendingHeader = reader.frameHeader();
            pendingPart = part;
            havePending = true;
        }
    }
    // No frame follows the one still held, so it closes its part, even when reading stopped early
    // and the split is reported as failed below.
    if (result && havePending)
        send(pendingPart, pendingHeader, pending.data(), static_cast<uint32_t>(pending.size()), true);

    // Frames left unread would be missing from every part.
    if (result && (!anyFrame || lastPosition < finalFramePosition)) {
        lastErrorText = "Splitting stopped before the final frame: a frame of this file could not be read.";
        result = false;
    }
    // Once the pass has run, the navigator stands at the first split frame whether or not the
    // split succeeded; the clear lets the seek work after an earlier stream failure.
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(splitPositions.front()));
    return result;
}
