#pragma once
#include <cstdint>
#include <ostream>
#include <string>

#include "CommonLibrary/audioVideo/MediaFileCheckpoint.h"
#include "CommonLibrary/audioVideo/MediaWriteCallback.h"
#include "CommonLibrary/audioVideo/VideoSegmentFrame.h"

// One recorded video file: a readable HXV file or a sealed placeholder.
// Times are UTC epoch seconds (double); offsets and durations seconds
// (float). Frames and files returned belong to the caller.
class CompressedVideoFile {
public:
    explicit CompressedVideoFile(std::string path) : path_(std::move(path)) {}
    virtual ~CompressedVideoFile() = default;
    CompressedVideoFile(const CompressedVideoFile&) = delete;
    CompressedVideoFile& operator=(const CompressedVideoFile&) = delete;

    virtual bool isValidFileName(const std::string& path) = 0;
    virtual double getStartTime() = 0;
    // getStartTime + getDuration.
    virtual double getEndTime();
    virtual float getDuration() = 0;
    virtual bool openForReading() = 0;
    virtual bool setPositionByTimeOffsetFromStart(float offset, float tolerance, float* actualOffset) = 0;
    virtual bool setPositionByTimeOffsetFromCurrent(float offset, float tolerance, float* actualOffset) = 0;
    virtual bool setPositionByEpochTime(double time, float tolerance, double* actualTime) = 0;
    virtual double getCurrentEpochTime() = 0;
    virtual float getCurrentTimeOffset() = 0;
    // The next frame, compressed or decoded (owned by the caller); false at
    // the end of the file or on a failure.
    virtual bool getNextFrame(VideoSegmentFrame** out, bool* endOfFile, bool compressed) = 0;
    virtual bool dumpTimingDataAsCsv(std::ostream* out) = 0;
    virtual bool copyAndSplitAtEpochTime(double firstTime, double secondTime, const std::string& folder,
                                         CompressedVideoFile** first, CompressedVideoFile** middle,
                                         CompressedVideoFile** last, float tolerance, MediaWriteCallback callback,
                                         void* context, int mode) = 0;
    virtual bool copyAndSplitAtEpochTime(double time, const std::string& folder, CompressedVideoFile** first,
                                         CompressedVideoFile** last, float tolerance, MediaWriteCallback callback,
                                         void* context, int mode) = 0;
    virtual bool copyFramesToFile(double time, const std::string& firstPath, const std::string& secondPath,
                                  float tolerance, MediaWriteCallback callback, void* context, int mode) = 0;
    virtual std::string getLastErrorText() = 0;
    // The rule of CompressedAudioFile::overlapsTimeRange.
    virtual bool overlapsTimeRange(double start, double end, bool containedOnly);
    virtual bool closeFile() = 0;
    virtual bool isDecodable() = 0;
    // File header and first and final frame headers are valid.
    virtual bool isFileValid() = 0;

    std::string getPath() const { return path_; }

private:
    const std::string path_;
};
