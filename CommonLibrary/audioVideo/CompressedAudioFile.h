#pragma once
#include <cstdint>
#include <ostream>
#include <string>

#include "CommonLibrary/audioVideo/EncodedAudioChunk.h"
#include "CommonLibrary/audioVideo/MediaFileCheckpoint.h"
#include "CommonLibrary/audioVideo/MediaWriteCallback.h"

// One channel's recorded audio file: a readable channel MP3 file or a sealed
// placeholder. Times are UTC epoch seconds (double); offsets from the start
// and durations are seconds (float). Positioning that fails leaves the read
// position unspecified unless the implementation says otherwise. Objects
// returned by splits and checkpoints belong to the caller. Not locked: the
// owning decoder serialises every call.
class CompressedAudioFile {
public:
    explicit CompressedAudioFile(std::string path) : path_(std::move(path)) {}
    virtual ~CompressedAudioFile() = default;
    CompressedAudioFile(const CompressedAudioFile&) = delete;
    CompressedAudioFile& operator=(const CompressedAudioFile&) = delete;

    // Whether the path's file name parses as a name of this kind of file.
    virtual bool isValidFileName(const std::string& path) = 0;
    virtual double getStartTime() = 0;
    // getStartTime + getDuration.
    virtual double getEndTime();
    virtual float getDuration() = 0;
    // Re-reads size, first frame and durations (a file may still grow).
    virtual bool openForReading() = 0;
    virtual uint32_t getFrameSizeInBytes() = 0;
    virtual float getFrameDuration() = 0;
    virtual uint32_t getBytesPerFrame() { return getFrameSizeInBytes(); }
    virtual float getSecondsPerFrame() { return getFrameDuration(); }
    virtual bool setPositionByTimeOffsetFromStart(float offset, float tolerance, float* actualOffset) = 0;
    virtual bool setPositionByFrameNumber(uint32_t frameNumber, float tolerance, uint32_t* actualFrame) = 0;
    virtual bool setPositionByEpochTime(double time, float tolerance, double* actualTime) = 0;
    // What another file takes over to stand where this one stands
    // (syncPositionTo): its start, and a channel MP3 file's byte position and
    // time-stamp state. A value, so that it may be taken on one thread and
    // followed on another.
    struct ReadPoint {
        double startTime = 0.0;
        bool decodable = false;
        // Set by a channel MP3 file; open when its stream was open for reading.
        bool channelMp3 = false;
        bool open = false;
        uint32_t byteOffset = 0;
        uint32_t stampFrameOffset = 0;
        double lastStampTime = -1.0;
    };
    virtual ReadPoint getReadPoint();
    // Moves this file to the read point's byte position (another file's).
    virtual bool syncPositionTo(const ReadPoint& point) = 0;
    // Moves this file to the other file's byte position.
    bool syncPositionWith(CompressedAudioFile* other);
    // A new checkpoint of the read position (owned by the caller), or null.
    virtual MediaFileCheckpoint* generateCheckpoint() = 0;
    virtual bool restoreCheckpoint(MediaFileCheckpoint* checkpoint) = 0;
    virtual double getCurrentEpochTime() = 0;
    virtual float getCurrentTimeOffset() = 0;
    // Reads about chunkSeconds of whole frames into a new chunk (owned by the
    // caller); false with *out untouched when nothing was read.
    virtual bool getNextEncodedChunk(EncodedAudioChunk** out, bool* endOfFile, float chunkSeconds) = 0;
    virtual bool dumpTimingDataAsCsv(std::ostream* out) = 0;
    // Three-way split into new files in folder; the outputs of the selected
    // parts are set only on success.
    virtual bool copyAndSplitAtEpochTime(double firstTime, double secondTime, const std::string& folder,
                                         CompressedAudioFile** first, CompressedAudioFile** middle,
                                         CompressedAudioFile** last, float tolerance, MediaWriteCallback callback,
                                         void* context, int mode) = 0;
    // Two-way split into new files in folder.
    virtual bool copyAndSplitAtEpochTime(double time, const std::string& folder, CompressedAudioFile** first,
                                         CompressedAudioFile** last, float tolerance, MediaWriteCallback callback,
                                         void* context, int mode) = 0;
    // Two-way split into the two given paths.
    virtual bool copyAndSplitAtOffset(double time, double* actualTime, const std::string& firstPath,
                                      const std::string& secondPath, float tolerance, MediaWriteCallback callback,
                                      void* context, int mode, bool positionOnly) = 0;
    // Why the last split failed; empty when it did not.
    virtual std::string getLastErrorText() = 0;
    // Without containedOnly: the file and [start, end] share a point (all
    // bounds inclusive). With it: the file lies wholly inside the range.
    virtual bool overlapsTimeRange(double start, double end, bool containedOnly);
    // Closes the stream; the object reopens on demand.
    virtual bool closeFile() = 0;
    virtual bool isDecodable() = 0;
    virtual int getUtcOffsetFromName() = 0;

    std::string getPath() const { return path_; }
    // Sort order of a channel's files: by start time.
    static bool compareStartTimes(CompressedAudioFile* a, CompressedAudioFile* b);

private:
    const std::string path_;
};

// The overlap rule shared by audio and video files.
bool MediaTimeRangeOverlaps(double fileStart, double fileEnd, double start, double end, bool containedOnly);
