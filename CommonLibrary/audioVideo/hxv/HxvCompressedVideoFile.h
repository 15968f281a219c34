#pragma once
#include <functional>
#include <string>

#include "CommonLibrary/audioVideo/CompressedVideoFile.h"
#include "CommonLibrary/audioVideo/hxv/HxvNavigatorAndFormatter.h"
#include "CommonLibrary/audioVideo/hxv/ImageStreamVideoCodec.h"
#include "CommonLibrary/audioVideo/hxv/JpegImageCompressor.h"
#include "CommonLibrary/audioVideo/hxv/VideoSegment.h"

// One video file of a session: time range, positioning, frames (compressed
// or decoded to blue-green-red pixels), validity, a timing dump, and copying
// a time range out by splitting. A file that cannot be opened or read still
// makes an object; isFileValid tells. The navigator's lock guards the file;
// the object has none of its own.
//
// Video file names: prefix~<seconds %08x>~<zone offset>~<folder index>~<channel>~<ms>.hxv
class HxvCompressedVideoFile : public CompressedVideoFile {
public:
    // Told about a backward time step found by the timing dump (the dump
    // also logs it); a program with windows may show it.
    using TimeErrorHandler = std::function<void(const std::string& message)>;

    explicit HxvCompressedVideoFile(const char* path);
    ~HxvCompressedVideoFile() override = default;

    // The name of a video file, made and read by the foundation's channel
    // file names (CommonLibrary/RecordingFileNames.h): the zone is written
    // without sign, the milliseconds always.
    static std::string buildFileName(const std::string& folder, const std::string& prefix, double epochTime,
                                     int utcOffset, uint32_t folderIndex, uint32_t channel);
    // False for a name no writer of the suite makes (ReadChannelFileName);
    // a missing milliseconds field reads as 0.
    static bool parseFileName(const std::string& path, std::string* prefix, double* epochTime, int* utcOffset,
                              int* folderIndex, int* channel);

    bool isValidFileName(const std::string&) override { return false; }
    double getStartTime() override;
    float getDuration() override;
    // Reads the headers again when the file grew; the position is kept.
    bool openForReading() override;
    bool setPositionByTimeOffsetFromStart(float offset, float tolerance, float* actualOffset) override;
    bool setPositionByTimeOffsetFromCurrent(float offset, float tolerance, float* actualOffset) override;
    bool setPositionByEpochTime(double time, float tolerance, double* actualTime) override;
    double getCurrentEpochTime() override;
    float getCurrentTimeOffset() override;
    // endOfFile is left alone: the end shows as false.
    bool getNextFrame(VideoSegmentFrame** out, bool* endOfFile, bool compressed) override;
    // One line per frame: "<epoch>, <stamp / frequency>, <stamp>,<bytes>".
    // Duplicate and backward time stamps are logged. Returns false, always.
    bool dumpTimingDataAsCsv(std::ostream* out) override;
    // Three parts: before t1, t1 to t2, from t2 on, named in folder after
    // this file (before) and the split times (middle, after). The frames
    // from t1 on pass through a temporary file of mode 0600 in folder, which
    // is removed on every path. A part without frames makes no file and no
    // object.
    bool copyAndSplitAtEpochTime(double t1, double t2, const std::string& folder, CompressedVideoFile** before,
                                 CompressedVideoFile** middle, CompressedVideoFile** after, float endTolerance,
                                 MediaWriteCallback callback, void* context, int mode) override;
    bool copyAndSplitAtEpochTime(double t, const std::string& folder, CompressedVideoFile** before,
                                 CompressedVideoFile** after, float endTolerance, MediaWriteCallback callback,
                                 void* context, int mode) override;
    bool copyFramesToFile(double time, const std::string& firstPath, const std::string& secondPath, float tolerance,
                          MediaWriteCallback callback, void* context, int mode) override;
    std::string getLastErrorText() override;
    bool closeFile() override;
    bool isDecodable() override { return true; }
    bool isFileValid() override;

    void setTimeErrorHandler(TimeErrorHandler handler) { timeErrorHandler = std::move(handler); }
    HxvNavigatorAndFormatter& getNavigator() { return navigator; }

private:
    HxvNavigatorAndFormatter navigator;
    JpegImageCompressor jpegCompressor{70, 2, JpegImageCompressor::kFlagBgr};
    ImageStreamVideoCodec codec{&jpegCompressor};
    VideoSegment segment{&navigator, &codec};
    TimeErrorHandler timeErrorHandler;
    std::string lastErrorText;
};
