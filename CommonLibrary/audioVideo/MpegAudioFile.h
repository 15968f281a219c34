#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/MediaWriteCallback.h"
#include "platform/sync/mutex.h"

// The fields of one 32-bit MPEG audio frame header (ISO/IEC 11172-3 and
// 13818-3): versionId 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5; layerCode 1 layer III,
// 2 layer II, 3 layer I; channelMode 3 is single channel. Table values that
// do not exist (reserved or free format) decode as 0.
struct MpegFrameHeader {
    int versionId = 3;
    int layerCode = 3;
    unsigned bitrateKbps = 0;
    unsigned sampleRate = 0;
    bool padding = false;
    bool crcProtected = false;
    bool privateBit = false;
    int channelMode = 0;
    int modeExtension = 0;
    bool copyright = false;
    bool original = false;
    int emphasis = 0;
    unsigned samplesPerFrame = 0;

    // Sync present and every table value defined: the frame can be read.
    bool isUsable() const { return bitrateKbps != 0 && sampleRate != 0 && samplesPerFrame != 0; }
};

// One constant-bit-rate MPEG audio file (a channel file of the recorder) read
// as a run of equal frames from byte 0, the length of every frame taken from
// the first. Positions by time at frame boundaries and copies or splits the
// file at frame boundaries into new files or into a MediaWriteCallback.
// A file whose first four bytes are not a usable frame header has no frames:
// every read and seek fails. Sizes are bounded by the file: no read goes past
// the caller's buffer, a file of 4 GiB or more is refused.
// Locking: one recursive lock per object around reads, seeks and splits; the
// getters and parseAndBufferFirstFrame take none (the owner serialises them).
class MpegAudioFile {
public:
    explicit MpegAudioFile(std::string path);
    virtual ~MpegAudioFile();
    MpegAudioFile(const MpegAudioFile&) = delete;
    MpegAudioFile& operator=(const MpegAudioFile&) = delete;

    // Opens the file when needed, reads the first frame header, measures the
    // file and computes the durations; closes again with closeWhenDone when it
    // opened the file itself. False when the file cannot be opened or does not
    // start with a usable frame header.
    bool parseAndBufferFirstFrame(bool closeWhenDone);
    // Fills header from the big-endian word in bytes; true when the 11 sync
    // bits are set. No other field is validated.
    static bool decodeFrameHeader(const uint8_t bytes[4], MpegFrameHeader* header);
    // (samplesPerFrame / 8) × bitrate × 1000 / sampleRate (+1 with padding),
    // integer arithmetic; 0 when rate or bit rate is 0.
    static unsigned frameLengthInBytes(unsigned samplesPerFrame, unsigned bitrateKbps, unsigned sampleRate,
                                       bool padding);

    // Reads min(capacity, frameCount × frame length) bytes at the read
    // position. False when nothing was asked for or fewer bytes arrived (the
    // count read is still given; *endOfFile tells the end of the file, and
    // is set too when the file cannot be opened).
    bool readFrames(unsigned frameCount, char* buffer, unsigned capacity, unsigned* bytesRead, bool* endOfFile);
    // Moves to the start of the frame holding seconds (0 ≤ seconds ≤ the
    // file's duration) and gives that frame's offset; false otherwise,
    // position unchanged.
    bool seekToTimeOffset(double seconds, double* actualSeconds);
    bool seekToTimeOffset(float seconds, float* actualSeconds);
    bool seekToTimeOffset(float seconds);
    // Moves to a byte offset inside the file (a checkpoint's position).
    bool seekToByteOffset(uint32_t offset);
    // Moves this file to the other file's byte position.
    bool syncPositionWith(MpegAudioFile* other);
    // Where the next read starts: the read position of a file open for
    // reading, or its start for a file whose first frame is known but whose
    // descriptor was closed (it opens again at its start). False (nothing
    // written) for a file without a first frame.
    bool getOpenReadPosition(uint32_t* position);
    bool close();

    // The writing side: a new file at the path (created, or emptied when it
    // exists), appended to by writeBytes. Each write is whole or not at all
    // (a full disk leaves the file at its last whole write); false on any
    // failure, with a reason in getLastErrorText. finishWriting flushes the
    // file to disk and closes it. Reads and seeks of the object are not for
    // a file being written.
    bool openForWriting();
    bool writeBytes(const char* data, int length);
    bool finishWriting();
    bool isOpenForWriting() const { return writing_; }
    uint64_t getWrittenLength() const { return writtenLength_; }

    // Two parts at splitSeconds: [0, split) to firstPath, [split, end) to
    // secondPath (mode 0 both, 1 first, 3 second). Three parts at the two
    // times (mode 0 all, 1 first, 2 middle, 3 last). Every failure (file,
    // range, tolerance, read, write, a callback's refusal) gives false and
    // a reason in getLastErrorText; the actual times are set only on success.
    // With positionOnly nothing is written and the read position stays at
    // the (last) split point. An empty part is neither written nor handed to
    // the callback. A part path naming this file itself is refused. A part
    // file is flushed to disk with its folder before the split succeeds; a
    // split that fails removes every part file it wrote.
    bool copyAndSplitAtOffset(double splitSeconds, double* actualSplitSeconds, const std::string& firstPath,
                              const std::string& secondPath, float tolerance, MediaWriteCallback callback,
                              void* context, int mode, bool positionOnly);
    bool copyAndSplitAtOffset(double firstSeconds, double secondSeconds, double* actualFirst, double* actualSecond,
                              const std::string& firstPath, const std::string& middlePath,
                              const std::string& lastPath, float tolerance, MediaWriteCallback callback,
                              void* context, int mode, bool positionOnly);

    uint32_t getCurrentByteOffset() const { return position_; }
    // Whole frames from the start to the read position, in seconds.
    float getCurrentTimeOffset() const;
    float getFileDuration() const { return fileDuration_; }
    // The same, exactly: the file's length (up to the read limit) over its bit rate.
    double getFileSeconds() const {
        return header_.bitrateKbps
                   ? static_cast<double>(readableLength()) * 8.0 / (header_.bitrateKbps * 1000.0)
                   : 0.0;
    }
    // Reads stop at this byte of the file (its end stays where it is for
    // splits and copies), and the durations end there: for a reader that
    // takes no more of a file than its neighbours leave room for.
    void setReadLimit(uint32_t bytes);
    // Why the file has no frames to read ("" when it has): it cannot be
    // opened (with the reason), is empty, or does not begin with a usable
    // MPEG audio frame header. Set when the file is opened.
    const std::string& getFirstFrameProblem() const { return firstFrameProblem_; }
    float getFrameDuration() const { return frameDuration_; }
    // The exact frame duration (samples / rate) in double: positions and times
    // of long files are computed with it, so they do not drift by the float's
    // rounding over many frames.
    double getFrameSeconds() const {
        return header_.sampleRate ? static_cast<double>(header_.samplesPerFrame) / header_.sampleRate : 0.0;
    }
    unsigned getFrameLength() const { return frameLength_; }
    unsigned getSampleRate() const { return header_.sampleRate; }
    unsigned getSamplesPerFrame() const { return header_.samplesPerFrame; }
    uint32_t getFileLength() const { return fileLength_; }
    const MpegFrameHeader& getFirstFrameHeader() const { return header_; }
    std::string getLastErrorText() const { return lastErrorText_; }
    const std::string& getPath() const { return path_; }
    bool isOpen() const { return fd_ >= 0; }

    // Tests stand a failing disk in front of the fsync of split parts and of
    // written files: the hook returns 0 to let the fsync run, or the errno to
    // fail it with. Null (the default) for the real disk.
    using SyncHook = int (*)(int fd);
    static void SetSyncHookForTesting(SyncHook hook);

private:
    bool openLocked();
    void closeLocked();
    uint32_t readableLength() const { return fileLength_ < readLimit_ ? fileLength_ : readLimit_; }
    void computeDurations();
    uint32_t frameIndexAt(double seconds) const;
    // Whether seconds (from the file's start) lies in the file: from 0 to
    // its end. The end is the exact one or the float duration reported,
    // whichever is later, give or take a microsecond: a time computed as a
    // file's start plus its duration (epoch times round at a few tenths of a
    // microsecond) is the end, where a split leaves nothing after it.
    bool withinFile(double seconds) const;
    // Reads count bytes at offset; false on a short read or an error.
    bool readAt(uint32_t offset, char* buffer, uint32_t count, uint32_t* got);
    // Writes bytes [from, to) of this file to a part; sets the error text
    // (label names the part) and returns false on any failure.
    bool copyPart(uint32_t from, uint32_t to, const std::string& partPath, MediaWriteCallback callback,
                  void* context, const char* label);
    bool refusesPartPath(const std::string& partPath);
    void failSplit(const std::string& text);
    void removeWrittenParts();

    plat::Mutex mutex_;
    const std::string path_;
    int fd_ = -1;
    uint32_t position_ = 0;
    uint8_t firstHeaderBytes_[4] = {0, 0, 0, 0};
    MpegFrameHeader header_;
    uint32_t fileLength_ = 0;
    unsigned frameLength_ = 0;
    float frameDuration_ = 0.0f;
    float fileDuration_ = 0.0f;
    uint32_t readLimit_ = UINT32_MAX;
    std::string lastErrorText_;
    std::string firstFrameProblem_;
    bool writing_ = false;
    uint64_t writtenLength_ = 0;
    // The part files the running split created, removed again when it fails.
    std::vector<std::string> writtenParts_;
    // Bytes read ahead of readFrames, which reads a few frames at a time:
    // [aheadOffset_, aheadOffset_ + aheadLength_) of the open file. Files
    // only grow at their end, so what was read stays true; reading past it
    // reads the file again. Dropped with the descriptor.
    std::unique_ptr<char[]> ahead_;
    uint32_t aheadCapacity_ = 0;
    uint32_t aheadOffset_ = 0;
    uint32_t aheadLength_ = 0;
};
