/*
 * Presents one recorded video file as a positioned run of frames. The segment moves and decodes
 * while the navigator holds the file; they share one position, so after a move the place reached
 * is read back from the navigator. A split derives the parts' names from this file's own name,
 * lets the navigator copy the frames, and then makes an object for each wanted part that received
 * some.
 */
#include "CommonLibrary/audioVideo/hxv/HxvCompressedVideoFile.h"

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "CommonLibrary/RecordingFileNames.h"
#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "CommonLibrary/audioVideo/CompressedImage.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/path.h"

namespace {
// Names the parts of a split after this file's name and the part's time.
struct PartNamer {
    std::string folder;
    std::string prefix;
    double ownTime = 0.0;
    int utcOffset = 0, folderIndex = 0, channel = 0;

    // Has to succeed before the call operator is used, since prefix, zone, folder index and
    // channel come from the parsed name. On false they keep their defaults, though folder is
    // already set.
    bool parse(const std::string& path, const std::string& targetFolder) {
        folder = targetFolder;
        return HxvCompressedVideoFile::parseFileName(path, &prefix, &ownTime, &utcOffset, &folderIndex, &channel);
    }
    std::string operator()(double time) const {
        return HxvCompressedVideoFile::buildFileName(folder, prefix, time, utcOffset, static_cast<uint32_t>(folderIndex),
                                                     static_cast<uint32_t>(channel));
    }
};

// Hands the object to the caller, who owns it from then on. A caller that passed no pointer cannot
// take it, so it is deleted here instead of leaking.
void SetIfGiven(CompressedVideoFile** out, CompressedVideoFile* value) {
    if (out) *out = value;
    else delete value;
}
}  // namespace

// A null path becomes the empty string, because building a std::string from null is undefined.
HxvCompressedVideoFile::HxvCompressedVideoFile(const char* path) : CompressedVideoFile(path ? path : "") {
    navigator.setFilePath(getPath(), true);
}

std::string HxvCompressedVideoFile::buildFileName(const std::string& folder, const std::string& prefix,
                                                  double epochTime, int utcOffset, uint32_t folderIndex,
                                                  uint32_t channel) {
    const std::string name = BuildMediaFileName(prefix, epochTime, utcOffset, static_cast<int>(folderIndex),
                                                static_cast<int>(channel), 0, "hxv", true);
    return folder.empty() ? name : plat::path::Join(folder, name);
}

bool HxvCompressedVideoFile::parseFileName(const std::string& path, std::string* prefix, double* epochTime,
                                           int* utcOffset, int* folderIndex, int* channel) {
    MediaFileNameFields name;
    if (!ReadChannelFileName(path, &name)) return false;
    if (prefix) *prefix = name.prefix;
    // The millisecond part in single precision, as the stored names were read.
    const double seconds = std::floor(name.startTime);
    // The whole seconds were floored, so a fraction already in startTime is not counted twice. The
    // float step shapes the value: 123 ms adds about 0.1230000034, not the double 0.123.
    if (epochTime) *epochTime = seconds + static_cast<double>(static_cast<float>(name.milliseconds) * 0.001f);
    if (utcOffset) *utcOffset = name.utcOffset;
    if (folderIndex) *folderIndex = name.folderIndex;
    if (channel) *channel = name.streamCode;
    return true;
}

double HxvCompressedVideoFile::getStartTime() { return navigator.getStartTime(); }
float HxvCompressedVideoFile::getDuration() { return navigator.getDuration(); }

bool HxvCompressedVideoFile::openForReading() {
    navigator.reloadHeadersIfFileChanged(false);
    return true;
}

bool HxvCompressedVideoFile::setPositionByTimeOffsetFromStart(float offset, float tolerance, float* actualOffset) {
    const bool result = segment.setPositionByTimeOffsetFromStart(offset, tolerance);
    // Written on failure too, so the caller learns where the position stands when the requested
    // offset was not reached.
    if (actualOffset) *actualOffset = navigator.getCurrentTimeOffset();
    return result;
}

bool HxvCompressedVideoFile::setPositionByTimeOffsetFromCurrent(float offset, float tolerance, float* actualOffset) {
    const bool result = segment.setPositionByTimeOffsetFromCurrent(offset, tolerance);
    if (actualOffset) *actualOffset = navigator.getCurrentTimeOffset();
    return result;
}

bool HxvCompressedVideoFile::setPositionByEpochTime(double time, float tolerance, double* actualTime) {
    const bool result = segment.setPositionByEpochTime(time, tolerance);
    if (actualTime) *actualTime = navigator.getCurrentEpochTime();
    return result;
}

double HxvCompressedVideoFile::getCurrentEpochTime() { return navigator.getCurrentEpochTime(); }
float HxvCompressedVideoFile::getCurrentTimeOffset() { return navigator.getCurrentTimeOffset(); }

bool HxvCompressedVideoFile::getNextFrame(VideoSegmentFrame** out, bool*, bool compressed) {
    if (compressed) return segment.getNextCompressedFrame(out);
    // A picture that does not decode is passed over, so one damaged frame
    // does not end the file for a player; the end of the file ends the loop.
    for (;;) {
        if (segment.getNextUncompressedFrame(out)) return true;
        // The loop counts on the failed call having moved past the bad frame: the time read here
        // belongs to the frame after it, which is why the log says "before". A time of 0.0 is
        // taken as no frame left.
        const double next = navigator.getCurrentEpochTime();
        if (next == 0.0) return false;
        AvDebugLogger::getInstance()->log(AvDebugLogger::kWarning,
                                          "HxvCompressedVideoFile::getNextFrame(): a frame before %0.4f in \"%s\" did "
                                          "not decode and was passed over",
                                          next, getPath().c_str());
    }
}

// Walks the file from the start and does not restore the old position. With a null stream no lines
// are written, but the time stamps are still checked.
bool HxvCompressedVideoFile::dumpTimingDataAsCsv(std::ostream* out) {
    setPositionByTimeOffsetFromStart(0.0f, 1.0f, nullptr);
    const double frequency = static_cast<double>(navigator.getCounterFrequency());
    bool havePrior = false;
    double prior = 0.0;
    for (;;) {
        VideoSegmentFrame* raw = nullptr;
        bool endOfFile = false;
        // Frames are asked for compressed, so the loop in getNextFrame that passes over
        // undecodable pictures is not entered.
        if (!getNextFrame(&raw, &endOfFile, true) || !raw) break;
        std::unique_ptr<VideoSegmentFrame> frame(raw);
        const double time = frame->getEpochTime();
        const int64_t stamp = frame->getHighResolutionTimeStamp();
        // A counter frequency of 0 prints 0 instead of dividing by it; a stamp of 2500000 at
        // frequency 1000000 prints 2.5000.
        if (out) {
            *out << plat::Format("%0.4f, %0.4f, ", time, frequency != 0.0 ? static_cast<double>(stamp) / frequency : 0.0)
                 << static_cast<uint64_t>(stamp) << "," << frame->getImage()->getBytesUsed() << "\n";
        }
        // The comparison is exact, so two times that differ by less than the four printed decimals
        // can look alike in the output without being logged as duplicates.
        if (havePrior && time == prior) {
            AvDebugLogger::getInstance()->log(
                AvDebugLogger::kWarning,
                "HxvCompressedVideoFile::dumpTimingDataAsCsv(): Duplicate time stamp located. prior=%0.4f, current=%0.4f",
                prior, time);
        } else if (havePrior && time < prior) {
            AvDebugLogger::getInstance()->log(AvDebugLogger::kWarning,
                                              "HxvCompressedVideoFile::dumpTimingDataAsCsv(): Backward time stamp jump "
                                              "located. prior=%0.4f, current=%0.4f",
                                              prior, time);
            if (timeErrorHandler) timeErrorHandler("Error! Backward time stamp jump located!");
        }
        // Each time is compared with the one directly before it, not with the highest so far: 10,
        // 12, 11, 11.5 reports one jump, at 11.
        prior = time;
        havePrior = true;
    }
    return false;
}

bool HxvCompressedVideoFile::copyFramesToFile(double time, const std::string& firstPath, const std::string& secondPath,
                                              float tolerance, MediaWriteCallback callback, void* context, int mode) {
    const bool result = navigator.splitAtCurrentFrame(time, firstPath, secondPath, tolerance, callback, context, mode);
    lastErrorText = navigator.getLastErrorText();
    return result;
}

// mode selects the parts handed back: 0 both, 1 before, 3 after, numbered as in the three-part
// overload, where 2 is the middle. On false the caller's pointers stay as they were, because they
// are cleared after the copy has succeeded.
bool HxvCompressedVideoFile::copyAndSplitAtEpochTime(double t, const std::string& folder, CompressedVideoFile** before,
                                                     CompressedVideoFile** after, float endTolerance,
                                                     MediaWriteCallback callback, void* context, int mode) {
    PartNamer name;
    if (!name.parse(getPath(), folder)) return false;
    const std::string nameBefore = name(name.ownTime);
    const std::string nameAfter = name(t);
    if (!copyFramesToFile(t, nameBefore, nameAfter, endTolerance, callback, context, mode)) return false;
    if (before) *before = nullptr;
    if (after) *after = nullptr;
    if ((mode == 0 || mode == 1) && navigator.getLastSplitPartFrameCount(0) > 0)
        SetIfGiven(before, new HxvCompressedVideoFile(nameBefore.c_str()));
    // In a two-part split the after part has index 1; in a three-part split index 1 is the middle
    // and after is 2.
    if ((mode == 0 || mode == 3) && navigator.getLastSplitPartFrameCount(1) > 0)
        SetIfGiven(after, new HxvCompressedVideoFile(nameAfter.c_str()));
    return true;
}

// mode becomes one flag per part: 0 selects all three, while 2 gives false, true, false. A value
// outside 0 to 3 selects none.
bool HxvCompressedVideoFile::copyAndSplitAtEpochTime(double t1, double t2, const std::string& folder,
                                                     CompressedVideoFile** before, CompressedVideoFile** middle,
                                                     CompressedVideoFile** after, float endTolerance,
                                                     MediaWriteCallback callback, void* context, int mode) {
    PartNamer name;
    if (!name.parse(getPath(), folder)) return false;
    // Equal split points pass. A reversed pair is refused before the navigator is reached, so the
    // error text has to be set here.
    if (t2 < t1) {
        lastErrorText = "Splitting not possible: the second split point is before the first.";
        return false;
    }
    const std::string nameBefore = name(name.ownTime);
    const std::string nameMiddle = name(t1);
    const std::string nameAfter = name(t2);
    // One pass over the file, each part written as its frames come.
    const bool result = navigator.splitAtFrames({t1, t2}, {nameBefore, nameMiddle, nameAfter},
                                                {mode == 0 || mode == 1, mode == 0 || mode == 2, mode == 0 || mode == 3},
                                                endTolerance, callback, context);
    lastErrorText = navigator.getLastErrorText();
    if (!result) return false;
    const uint32_t framesBefore = navigator.getLastSplitPartFrameCount(0);
    const uint32_t framesMiddle = navigator.getLastSplitPartFrameCount(1);
    const uint32_t framesAfter = navigator.getLastSplitPartFrameCount(2);
    // Cleared first, so a part that was not asked for or got no frames comes back as null rather
    // than as the caller's old value.
    if (before) *before = nullptr;
    if (middle) *middle = nullptr;
    if (after) *after = nullptr;
    if ((mode == 0 || mode == 1) && framesBefore > 0) SetIfGiven(before, new HxvCompressedVideoFile(nameBefore.c_str()));
    if ((mode == 0 || mode == 2) && framesMiddle > 0) SetIfGiven(middle, new HxvCompressedVideoFile(nameMiddle.c_str()));
    if ((mode == 0 || mode == 3) && framesAfter > 0) SetIfGiven(after, new HxvCompressedVideoFile(nameAfter.c_str()));
    return true;
}

std::string HxvCompressedVideoFile::getLastErrorText() { return lastErrorText; }

bool HxvCompressedVideoFile::closeFile() {
    navigator.closeFile();
    return true;
}

// Asks about the file header and the frame headers at both ends, so a true result says nothing
// about the frames between them.
bool HxvCompressedVideoFile::isFileValid() {
    return navigator.isFileHeaderValid() && navigator.isFirstFrameHeaderValid() && navigator.isFinalFrameHeaderValid();
}
