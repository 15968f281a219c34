/*
 * Lets an encrypted recording take its place among playable ones through the common video file
 * interface. The constructor reads the sealed header once, and the start time and duration are
 * answered from that stored copy. Calls that would open, seek, read, split or copy refuse at once
 * without touching the disk. A failed header read leaves start and end at -1.0, so headerWasRead
 * tells whether the times mean anything.
 */
#pragma once
#include <string>

#include "CommonLibrary/audioVideo/CompressedVideoFile.h"
#include "CommonLibrary/audioVideo/SealedMediaHeader.h"

// A sealed video file ("sealedVideo") in a session: its time range from the
// sealed header, no frames; every data operation fails.
class SealedCompressedVideoFile : public CompressedVideoFile {
public:
    explicit SealedCompressedVideoFile(std::string path)
        : CompressedVideoFile(path), headerRead_(header_.read(path)) {}

    bool headerWasRead() const { return headerRead_; }

    bool isValidFileName(const std::string&) override { return false; }
    double getStartTime() override { return header_.getStartTime(); }
    // The subtraction is done in double and only the difference narrowed: a float near 1.7 billion
    // seconds steps by 128 seconds.
    float getDuration() override { return static_cast<float>(header_.getEndTime() - header_.getStartTime()); }
    bool openForReading() override { return false; }
    bool setPositionByTimeOffsetFromStart(float, float, float*) override { return false; }
    bool setPositionByTimeOffsetFromCurrent(float, float, float*) override { return false; }
    bool setPositionByEpochTime(double, float, double*) override { return false; }
    double getCurrentEpochTime() override { return 0.0; }
    float getCurrentTimeOffset() override { return 0.0f; }
    // Sets the end flag and a null frame as well as failing, so a loop that tests any of the three
    // stops.
    bool getNextFrame(VideoSegmentFrame** out, bool* endOfFile, bool) override {
        if (endOfFile) *endOfFile = true;
        if (out) *out = nullptr;
        return false;
    }
    bool dumpTimingDataAsCsv(std::ostream*) override { return false; }
    bool copyAndSplitAtEpochTime(double, double, const std::string&, CompressedVideoFile**, CompressedVideoFile**,
                                 CompressedVideoFile**, float, MediaWriteCallback, void*, int) override {
        return false;
    }
    bool copyAndSplitAtEpochTime(double, const std::string&, CompressedVideoFile**, CompressedVideoFile**, float,
                                 MediaWriteCallback, void*, int) override {
        return false;
    }
    bool copyFramesToFile(double, const std::string&, const std::string&, float, MediaWriteCallback, void*,
                          int) override {
        return false;
    }
    std::string getLastErrorText() override { return ""; }
    bool closeFile() override { return true; }
    bool isDecodable() override { return false; }
    bool isFileValid() override { return true; }

private:
    // Must stay declared before headerRead_, whose initializer calls read on it; members are built
    // in declaration order.
    SealedMediaHeader header_;
    bool headerRead_ = false;
};
