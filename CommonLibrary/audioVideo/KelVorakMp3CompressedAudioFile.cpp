/*
 * Reads, writes and splits a one-channel MP3 recording whose file name carries its start time.
 * Frame handling is left to mpeg_; this code turns its byte and time offsets into epoch times, on
 * the premise that the frames share one length. Reading counts from the name's time until a time
 * stamp embedded in a frame is accepted; lastStampTime_ and stampFrameOffset_ then become the
 * reference. Writing goes to a part file that must be committed or discarded. A split runs twice:
 * a dry run finds the real cut, which the new names need, and a second run writes the parts.
 */
#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "CommonLibrary/ExportFileNames.h"
#include "CommonLibrary/RecordingFileNames.h"
#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace {

constexpr unsigned kStampSearchFloor = 14;  // 4 header bytes plus 10
// A chunk request is capped at this many frames (about 6 minutes at 16 kHz).
constexpr long kMaxFramesPerChunk = 10000;

// The header of a frame that may carry a stamp (the private bit aside).
bool StampCapable(const MpegFrameHeader& h) {
    // Channel mode 3 is single channel in an MPEG audio header. The private bit is left out here
    // because findTimeStamp tests it separately, while the chunk scan must also step over frames
    // without a stamp.
    return !h.crcProtected && h.channelMode == 3 && h.modeExtension == 0 && !h.copyright && !h.original &&
           h.emphasis == 0;
}

}  // namespace

KelVorakMp3CompressedAudioFile::KelVorakMp3CompressedAudioFile(std::string path, bool applyEmbeddedTimeStamps)
    : CompressedAudioFile(path), mpeg_(path), applyEmbeddedTimeStamps_(applyEmbeddedTimeStamps) {
    if (!parseFileName(path, &prefix_, &nameStartTime_, &utcOffset_, &folderIndex_, &channel_)) {
        nameStartTime_ = 0.0;
        utcOffset_ = folderIndex_ = channel_ = 0;
    }
    const std::string extension = plat::path::Extension(path);
    if (extension.size() > 1) extension_ = extension.substr(1);
    // Closed again once its first frame is known: a day may hold more files
    // than a process may have open; each opens again when it is read.
    mpeg_.parseAndBufferFirstFrame(true);
}

// The object's own path is the final numbered name, while mpeg_ writes to that name plus
// kPartSuffix. The data therefore appears under a final name only through commitWrittenFile. If
// the open fails, writing_ stays false and the write, commit and discard calls do nothing.
KelVorakMp3CompressedAudioFile::KelVorakMp3CompressedAudioFile(const std::string& folder, const std::string& prefix,
                                                               double startTime, unsigned folderIndex, int channel,
                                                               int number)
    : CompressedAudioFile(NumberedFileName(buildFileName(folder, prefix, startTime, 0, folderIndex, channel), number)),
      mpeg_(NumberedFileName(buildFileName(folder, prefix, startTime, 0, folderIndex, channel), number) + kPartSuffix),
      nameStartTime_(startTime),
      utcOffset_(0),
      folderIndex_(static_cast<int>(folderIndex)),
      channel_(channel),
      applyEmbeddedTimeStamps_(false),
      writing_(false),
      writeBaseName_(buildFileName(folder, prefix, startTime, 0, folderIndex, channel)),
      writeNumber_(std::max(number, 1)) {
    // Only a ".part" file this object made is ever removed again: what
    // stood under the name when the open failed stays.
    writing_ = mpeg_.openForWriting();
}

// This only closes the file. Renaming or removing the part file is the work of commitWrittenFile
// or discardWrittenFile, so one of them has to be called before the object goes away.
KelVorakMp3CompressedAudioFile::~KelVorakMp3CompressedAudioFile() { mpeg_.close(); }

bool KelVorakMp3CompressedAudioFile::limitEndTime(double endTime) {
    const double frameSeconds = mpeg_.getFrameSeconds();
    const unsigned frameLength = mpeg_.getFrameLength();
    // The negated comparisons also catch NaN, so an unusable end time or frame duration returns
    // false and sets no limit.
    if (!(frameSeconds > 0.0) || frameLength == 0 || !(endTime < getEndTime())) return false;
    // Only whole frames before endTime are kept: with frames of 0.036 s and 144 bytes, an end 1 s
    // after the start gives 27 frames, or 3888 bytes. The small addition keeps a quotient such as
    // 29.9999999 from losing a frame that fits exactly. An end before the start counts as zero
    // frames.
    const double frames = std::floor(std::max(0.0, endTime - nameStartTime_) / frameSeconds + 1e-6);
    // Converting a double beyond the range of uint32_t is undefined behaviour, hence the cap
    // before the cast.
    const double bytes = std::min(frames * frameLength, static_cast<double>(UINT32_MAX));
    mpeg_.setReadLimit(static_cast<uint32_t>(bytes));
    return true;
}

bool KelVorakMp3CompressedAudioFile::writeEncodedChunk(EncodedAudioChunk* chunk) {
    if (!chunk || !writing_) return false;
    const uint32_t used = chunk->getBytesUsed();
    if (used > 0 && !chunk->getBuffer()) return false;
    // writeBytes takes its length as an int, so a larger count would turn negative in the cast
    // below.
    if (used > static_cast<uint32_t>(INT_MAX)) return false;
    return mpeg_.writeBytes(reinterpret_cast<const char*>(chunk->getBuffer()), static_cast<int>(used));
}

// Finishes the part file and moves it to the first free numbered name, starting at writeNumber_.
// The result can carry a higher number than the one asked for, so callers should take the name
// from committedPath, which is set only on success. Success or failure ends writing, and a second
// call returns false.
bool KelVorakMp3CompressedAudioFile::commitWrittenFile(std::string* committedPath) {
    if (!writing_) return false;
    bool ok = mpeg_.finishWriting();
    std::string committed;
    for (int number = writeNumber_; ok; ++number) {
        committed = NumberedFileName(writeBaseName_, number);
        // The move flushes the folder.
        if (plat::fs::MoveNoReplace(getPartPath(), committed)) break;
        // A taken name just leads to the next number. Any other error, or reaching
        // kMaxExportFileNumber, ends the loop by clearing ok.
        if (errno != EEXIST || number >= kMaxExportFileNumber) {
            errorText_ = plat::Format("Renaming \"%s\" failed: %s", getPartPath().c_str(), std::strerror(errno));
            ok = false;
        }
    }
    if (ok && committedPath) *committedPath = committed;
    // This must come before writing_ is cleared, because discardWrittenFile does nothing once the
    // flag is false.
    if (!ok) discardWrittenFile();
    writing_ = false;
    return ok;
}

void KelVorakMp3CompressedAudioFile::discardWrittenFile() {
    if (!writing_) return;
    mpeg_.close();
    ::unlink(getPartPath().c_str());
    writing_ = false;
}

std::string KelVorakMp3CompressedAudioFile::buildFileName(const std::string& folder, const std::string& prefix,
                                                          double epochTime, int utcOffset, unsigned folderIndex,
                                                          int channel, const std::string& extension) {
    return plat::path::Join(folder, BuildMediaFileName(prefix, epochTime, utcOffset, static_cast<int>(folderIndex),
                                                       channel, 0, extension, true));
}

// Succeeds only if the name yields an extension, a channel code and a start time. The folder index
// and UTC offset are optional, so a successful call can still deliver INT_MIN for them. The prefix
// is stored before the last check and may be set although the result is false; the other outputs
// are written only on success. Each output pointer may be null.
bool KelVorakMp3CompressedAudioFile::parseFileName(const std::string& path, std::string* prefix, double* startTime,
                                                   int* utcOffset, int* folderIndex, int* channel) {
    std::string extension, namePrefix;
    // Fields the name lacks stay at these marks.
    int index = INT_MIN, code = INT_MIN, offset = INT_MIN;
    double start = NAN;
    bool hasMilliseconds = false;
    if (!ParseMediaFileName(path, extension, namePrefix, index, code, offset, start, hasMilliseconds)) return false;
    if (prefix) *prefix = namePrefix;
    if (extension.empty() || code == INT_MIN || std::isnan(start)) return false;
    if (startTime) *startTime = start;
    if (utcOffset) *utcOffset = offset;
    if (folderIndex) *folderIndex = index;
    if (channel) *channel = code;
    return true;
}

bool KelVorakMp3CompressedAudioFile::isValidFileName(const std::string& path) {
    return parseFileName(path, nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool KelVorakMp3CompressedAudioFile::openForReading() { return mpeg_.parseAndBufferFirstFrame(true); }

// Looks for a stamp at the end of one frame: the letter 'V', eight bytes of double, then 'T',
// followed by nothing but zero padding. In a 144-byte frame without padding, 'T' is at index 143,
// the value at 135 to 142 and 'V' at 134. The caller must pass length readable bytes starting at
// the frame header.
bool KelVorakMp3CompressedAudioFile::findTimeStamp(const uint8_t* frame, unsigned length, double* stamp) {
    if (!frame || length < 4) return false;
    MpegFrameHeader h;
    if (!MpegAudioFile::decodeFrameHeader(frame, &h) || !StampCapable(h) || !h.privateBit) return false;
    // The stamp ends the frame's data: the last non-zero byte is its 'T'.
    unsigned i = length - 1;
    while (i > kStampSearchFloor && frame[i] == 0) --i;
    // With i at 15 or more, i - 9 is at least 6, so the index cannot wrap and the stamp never
    // reaches into the header bytes.
    if (i <= kStampSearchFloor || frame[i] != 'T' || frame[i - 9] != 'V') return false;
    double value;
    std::memcpy(&value, frame + i - 8, 8);  // little-endian, as the machine holds it
    // A damaged stamp must not carry the times away.
    if (!std::isfinite(value) || value <= 0.0) return false;
    if (stamp) *stamp = value;
    return true;
}

// Counts on from the last accepted stamp if there is one, otherwise from the name's start time.
// With a stamp at byte 1440, a position of 2880 and 144-byte frames of 0.036 s, the result is the
// stamp plus 0.36 s.
double KelVorakMp3CompressedAudioFile::getCurrentEpochTime() {
    const unsigned frameLength = mpeg_.getFrameLength();
    if (lastStampTime_ >= 0.0 && frameLength > 0) {
        // The signed 64-bit difference lets a position before the stamped frame, as after a
        // backward seek, give a time earlier than the stamp.
        const double frames = static_cast<double>(static_cast<int64_t>(mpeg_.getCurrentByteOffset()) -
                                                  static_cast<int64_t>(stampFrameOffset_)) /
                              frameLength;
        return lastStampTime_ + frames * mpeg_.getFrameSeconds();
    }
    const unsigned length = mpeg_.getFrameLength();
    return nameStartTime_ + (length ? static_cast<double>(mpeg_.getCurrentByteOffset() / length) * mpeg_.getFrameSeconds()
                                    : 0.0);
}

bool KelVorakMp3CompressedAudioFile::setPositionByTimeOffsetFromStart(float offset, float tolerance,
                                                                      float* actualOffset) {
    if (offset < 0.0f) return false;
    double reached = 0.0;
    if (!mpeg_.seekToTimeOffset(static_cast<double>(offset), &reached)) return false;
    // The seek has already happened here, so a result outside the tolerance returns false with the
    // read position moved and actualOffset untouched.
    if (std::fabs(static_cast<double>(offset) - reached) > tolerance) return false;
    if (actualOffset) *actualOffset = static_cast<float>(reached);
    return true;
}

// Works on the time scale of the file name; embedded stamps play no part. Times before the start
// fail without a seek. Unlike the seek by offset, actualTime is also written on failure and then
// holds the file's start time.
bool KelVorakMp3CompressedAudioFile::setPositionByEpochTime(double time, float tolerance, double* actualTime) {
    const double offset = time - nameStartTime_;
    double reached = 0.0;
    bool ok = offset >= 0.0 && mpeg_.seekToTimeOffset(offset, &reached) && std::fabs(offset - reached) <= tolerance;
    if (actualTime) *actualTime = ok ? reached + nameStartTime_ : nameStartTime_;
    return ok;
}

CompressedAudioFile::ReadPoint KelVorakMp3CompressedAudioFile::getReadPoint() {
    ReadPoint point;
    point.startTime = nameStartTime_;
    point.decodable = true;
    point.channelMp3 = true;
    point.open = mpeg_.getOpenReadPosition(&point.byteOffset);
    point.stampFrameOffset = stampFrameOffset_;
    point.lastStampTime = lastStampTime_;
    return point;
}

// Takes over the read position and stamp reference of another file object, as captured by
// getReadPoint. A point that is not from a channel MP3 changes nothing. Otherwise the stamp state
// is copied even if the point was not open or the seek fails, and the result tells only about the
// position.
bool KelVorakMp3CompressedAudioFile::syncPositionTo(const ReadPoint& point) {
    if (!point.channelMp3) return false;
    const bool ok = point.open && mpeg_.seekToByteOffset(point.byteOffset);
    stampFrameOffset_ = point.stampFrameOffset;
    lastStampTime_ = point.lastStampTime;
    // From now on this file follows the other's stamps.
    applyEmbeddedTimeStamps_ = false;
    return ok;
}

MediaFileCheckpoint* KelVorakMp3CompressedAudioFile::generateCheckpoint() {
    auto* checkpoint = new (std::nothrow) KelVorakMp3MediaFileCheckpoint();
    if (!checkpoint) return nullptr;
    checkpoint->timeOffset = mpeg_.getCurrentTimeOffset();
    checkpoint->byteOffset = mpeg_.getCurrentByteOffset();
    checkpoint->stampFrameOffset = stampFrameOffset_;
    checkpoint->lastStampTime = lastStampTime_;
    checkpoint->applyEmbeddedTimeStamps = applyEmbeddedTimeStamps_;
    return checkpoint;
}

// A null checkpoint or one of another kind fails the cast and changes nothing. The position comes
// back from the byte offset, not the saved time, so no rounding is involved. The checkpoint is not
// freed here.
bool KelVorakMp3CompressedAudioFile::restoreCheckpoint(MediaFileCheckpoint* checkpoint) {
    auto* saved = dynamic_cast<KelVorakMp3MediaFileCheckpoint*>(checkpoint);
    if (!saved) return false;
    stampFrameOffset_ = saved->stampFrameOffset;
    lastStampTime_ = saved->lastStampTime;
    applyEmbeddedTimeStamps_ = saved->applyEmbeddedTimeStamps;
    return mpeg_.seekToByteOffset(saved->byteOffset);
}

// Reads about chunkSeconds of whole frames into a new chunk that the caller owns. On false,
// endOfFile tells the end of the data apart from other failures, and *out is left untouched.
bool KelVorakMp3CompressedAudioFile::getNextEncodedChunk(EncodedAudioChunk** out, bool* endOfFile,
                                                         float chunkSeconds) {
    bool eof = false;
    if (endOfFile) *endOfFile = false;
    const unsigned frameLength = mpeg_.getFrameLength();
    const float frameDuration = mpeg_.getFrameDuration();
    const unsigned sampleRate = mpeg_.getSampleRate();
    const unsigned samplesPerFrame = mpeg_.getSamplesPerFrame();
    if (!out || frameLength == 0 || !(frameDuration > 0.0f) || sampleRate == 0 || samplesPerFrame == 0) {
        // Without a known frame layout no read can ever succeed, so the end is reported to stop a
        // caller's read loop.
        if (endOfFile) *endOfFile = true;
        return false;
    }
    // Rounds to the nearest frame: 0.1 s at 0.036 s per frame gives 3 frames, while less than half
    // a frame gives 0 and returns false without reading.
    long frames = std::lround(static_cast<double>(chunkSeconds) / static_cast<double>(frameDuration));
    if (frames <= 0) return false;
    if (frames > kMaxFramesPerChunk) frames = kMaxFramesPerChunk;
    const auto wanted = static_cast<unsigned>(frames);

    // The time and offset have to be taken before readFrames moves the position, since they
    // describe the chunk's first frame.
    const double epochTime = getCurrentEpochTime();
    const uint32_t start = mpeg_.getCurrentByteOffset();
    std::vector<char> bytes(static_cast<size_t>(wanted) * frameLength);
    unsigned read = 0;
    mpeg_.readFrames(wanted, bytes.data(), static_cast<unsigned>(bytes.size()), &read, &eof);
    // If 500 bytes arrive with 144-byte frames, 3 frames are whole and the position goes back to
    // start + 432.
    const unsigned whole = read / frameLength;
    if (read % frameLength != 0) {
        // Leave a torn last frame for a later read: the file may be growing.
        mpeg_.seekToByteOffset(start + whole * frameLength);
    }
    if (endOfFile) *endOfFile = eof;
    if (whole == 0) return false;

    auto chunk = std::make_unique<EncodedAudioChunk>(whole * frameLength, sampleRate, whole * samplesPerFrame,
                                                     "MPEG Audio", epochTime, false, 0, 0);
    if (!chunk->allocateBuffer(false) || !chunk->appendData(bytes.data(), whole * frameLength)) return false;
    // The used count must be right before the scan below, which walks exactly that many bytes and
    // derives file offsets from it.
    chunk->addBytesUsed(static_cast<int>(whole * frameLength));
    if (applyEmbeddedTimeStamps_) scanChunkForTimeStamp(chunk.get());
    *out = chunk.release();
    return true;
}

// Walks the chunk frame by frame to the first plausible stamp, makes it the new time reference and
// corrects the chunk's start time. It relies on the read position standing directly behind the
// chunk. A frame that cannot carry stamps or does not fit the remaining bytes ends the walk.
void KelVorakMp3CompressedAudioFile::scanChunkForTimeStamp(EncodedAudioChunk* chunk) {
    const uint8_t* data = chunk->getBuffer();
    const uint32_t used = chunk->getBytesUsed();
    uint32_t at = 0;
    // The length check below keeps at from passing used, so this unsigned difference cannot wrap.
    while (used - at > kStampSearchFloor) {
        MpegFrameHeader h;
        if (!MpegAudioFile::decodeFrameHeader(data + at, &h) || !StampCapable(h) || !h.isUsable()) return;
        const unsigned length = MpegAudioFile::frameLengthInBytes(h.samplesPerFrame, h.bitrateKbps, h.sampleRate,
                                                                  h.padding);
        if (length == 0 || length > used - at) return;
        double stamp = 0.0;
        if (findTimeStamp(data + at, length, &stamp)) {
            // The time the name and the frame's place in the file give.
            const uint32_t frameByte = mpeg_.getCurrentByteOffset() - (used - at);
            const double frameSeconds = static_cast<double>(h.samplesPerFrame) / h.sampleRate;
            const double expected = nameStartTime_ + static_cast<double>(frameByte / length) * frameSeconds;
            if (std::fabs(stamp - expected) > kMaxStampDeviationSeconds) {
                if (!stampLieReported_)
                    AvDebugLogger::getInstance()->log(
                        AvDebugLogger::kWarning,
                        "KelVorakMp3CompressedAudioFile: \"%s\": a frame's time stamp %0.3f lies %0.0f s from its "
                        "name's time; the file's stamps that far off are not followed",
                        getPath().c_str(), stamp, stamp - expected);
                // The flag limits the warning to one per object; later stamps that far off are
                // skipped silently, and the walk goes on to the next frame.
                stampLieReported_ = true;
                at += length;
                continue;
            }
            lastStampTime_ = stamp;
            stampFrameOffset_ = frameByte;
            // The stamp belongs to its own frame, so the frames before it are subtracted: a stamp
            // in the third frame sets the chunk's time 0.072 s earlier at 0.036 s per frame.
            chunk->setEpochTime(stamp - static_cast<double>(at / length) * frameSeconds);
            return;
        }
        at += length;
    }
}

// Writes one line for each stamped frame: the time counted from the name, the stamp, their
// difference and its absolute value. The read position is moved to the start and not put back
// afterwards, so callers that go on reading need a checkpoint.
bool KelVorakMp3CompressedAudioFile::dumpTimingDataAsCsv(std::ostream* out) {
    if (!out || !mpeg_.seekToTimeOffset(0.0f)) return false;
    double expected = nameStartTime_;
    char frame[1024];
    for (;;) {
        unsigned read = 0;
        bool eof = false;
        if (!mpeg_.readFrames(1, frame, sizeof frame, &read, &eof) || read < 4) break;
        MpegFrameHeader h;
        if (!MpegAudioFile::decodeFrameHeader(reinterpret_cast<const uint8_t*>(frame), &h) || !StampCapable(h) ||
            h.sampleRate == 0)
            continue;
        double stamp = 0.0;
        if (findTimeStamp(reinterpret_cast<const uint8_t*>(frame), read, &stamp))
            *out << plat::Format("%0.4f,%0.4f,%0.4f,%0.4f\n", expected, stamp, expected - stamp,
                                 std::fabs(expected - stamp));
        expected += static_cast<float>(h.samplesPerFrame) / static_cast<float>(h.sampleRate);
    }
    return true;
}

bool KelVorakMp3CompressedAudioFile::copyAndSplitAtOffset(double time, double* actualTime,
                                                          const std::string& firstPath, const std::string& secondPath,
                                                          float tolerance, MediaWriteCallback callback, void* context,
                                                          int mode, bool positionOnly) {
    errorText_.clear();
    // A time before the start would give a negative offset, so it is refused before mpeg_ is
    // asked.
    if (time < nameStartTime_) {
        errorText_ = "Split point(s) not in this file.";
        return false;
    }
    double reached = 0.0;
    if (!mpeg_.copyAndSplitAtOffset(time - nameStartTime_, &reached, firstPath, secondPath, tolerance, callback,
                                    context, mode, positionOnly))
        return false;
    if (actualTime) *actualTime = reached + nameStartTime_;
    return true;
}

bool KelVorakMp3CompressedAudioFile::copyAndSplitAtEpochTime(double time, const std::string& folder,
                                                             CompressedAudioFile** first, CompressedAudioFile** last,
                                                             float tolerance, MediaWriteCallback callback,
                                                             void* context, int mode) {
    errorText_.clear();
    double a1 = 0.0, a2 = 0.0;
    // The dry run writes nothing. It yields the epoch time at which the cut really falls, and the
    // second part's name needs that time before its file can be created.
    if (!copyAndSplitAtOffset(time, &a1, "", "", tolerance, nullptr, nullptr, kSplitAllParts, true)) return false;
    const uint32_t splitByte = mpeg_.getCurrentByteOffset();
    const std::string firstName = buildFileName(folder, prefix_, nameStartTime_, utcOffset_,
                                                static_cast<unsigned>(folderIndex_), channel_, extension_);
    const std::string secondName = buildFileName(folder, prefix_, a1, utcOffset_,
                                                 static_cast<unsigned>(folderIndex_), channel_, extension_);
    if (!copyAndSplitAtOffset(time, &a2, firstName, secondName, tolerance, callback, context, mode, false))
        return false;
    // The second name was built from a1, so a cut landing anywhere else would leave a file whose
    // name gives the wrong start time.
    if (a2 != a1) {
        errorText_ = "The split point moved between the dry run and the split.";
        return false;
    }
    // Empty parts were not written and get no object.
    const bool firstHasBytes = splitByte > 0;
    const bool lastHasBytes = splitByte < mpeg_.getFileLength();
    // The outputs are touched only after a successful split, so a caller sees its old pointers
    // when the result is false. Objects created below belong to the caller, and a failed
    // allocation leaves null although the call returns true.
    if (first) *first = nullptr;
    if (last) *last = nullptr;
    if (first && firstHasBytes && SplitModeWrites(mode, kSplitFirstPart))
        *first = new (std::nothrow) KelVorakMp3CompressedAudioFile(firstName, true);
    if (last && lastHasBytes && SplitModeWrites(mode, kSplitLastPart))
        *last = new (std::nothrow) KelVorakMp3CompressedAudioFile(secondName, true);
    return true;
}

bool KelVorakMp3CompressedAudioFile::copyAndSplitAtEpochTime(double firstTime, double secondTime,
                                                             const std::string& folder, CompressedAudioFile** first,
                                                             CompressedAudioFile** middle, CompressedAudioFile** last,
                                                             float tolerance, MediaWriteCallback callback,
                                                             void* context, int mode) {
    errorText_.clear();
    const double o1 = firstTime - nameStartTime_;
    const double o2 = secondTime - nameStartTime_;
    // Here a1 to b2 are offsets from the file's start, not epoch times as in the split at one
    // point, which is why the names below add nameStartTime_.
    double a1 = 0.0, a2 = 0.0, b1 = 0.0, b2 = 0.0;
    if (!mpeg_.copyAndSplitAtOffset(o1, o2, &a1, &a2, "", "", "", tolerance, nullptr, nullptr, kSplitAllParts, true))
        return false;
    // The dry run leaves the read position at the second split point.
    const uint32_t p2 = mpeg_.getCurrentByteOffset();
    // The first cut is worked back from its time: 1.08 s at 0.036 s per frame rounds to 30 frames,
    // or byte 4320 with 144-byte frames. Rounding absorbs the floating-point error of the
    // division.
    const uint32_t p1 = static_cast<uint32_t>(std::lround(a1 / mpeg_.getFrameSeconds())) * mpeg_.getFrameLength();
    const auto name = [&](double start) {
        return buildFileName(folder, prefix_, start, utcOffset_, static_cast<unsigned>(folderIndex_), channel_,
                             extension_);
    };
    const std::string firstName = name(nameStartTime_);
    const std::string middleName = name(nameStartTime_ + a1);
    const std::string lastName = name(nameStartTime_ + a2);
    if (!mpeg_.copyAndSplitAtOffset(o1, o2, &b1, &b2, firstName, middleName, lastName, tolerance, callback, context,
                                    mode, false))
        return false;
    if (b1 != a1 || b2 != a2) {
        errorText_ = "The split points moved between the dry run and the split.";
        return false;
    }
    // Two split times that fall on the same frame boundary give p2 equal to p1, and the middle
    // output stays null.
    const bool middleHasBytes = p2 > p1;
    const bool lastHasBytes = p2 < mpeg_.getFileLength();
    if (first) *first = nullptr;
    if (middle) *middle = nullptr;
    if (last) *last = nullptr;
    if (first && SplitModeWrites(mode, kSplitFirstPart))
        *first = new (std::nothrow) KelVorakMp3CompressedAudioFile(firstName, true);
    if (middle && middleHasBytes && SplitModeWrites(mode, kSplitMiddlePart))
        *middle = new (std::nothrow) KelVorakMp3CompressedAudioFile(middleName, true);
    if (last && lastHasBytes && SplitModeWrites(mode, kSplitLastPart))
        *last = new (std::nothrow) KelVorakMp3CompressedAudioFile(lastName, true);
    return true;
}
