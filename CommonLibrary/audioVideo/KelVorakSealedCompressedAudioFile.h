#pragma once
#include <string>

#include "CommonLibrary/audioVideo/CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/SealedMediaHeader.h"

// A sealed channel file ("sealedAudio") in a session: it keeps its time range
// (from the sealed header) so that time-range queries and decoders see the
// sealed span, but delivers no audio: every data operation fails and reading
// reports the end of the file at once. Positioning moves a virtual position
// only. A header that cannot be read gives start and end -1.0.
class KelVorakSealedCompressedAudioFile : public CompressedAudioFile {
public:
    explicit KelVorakSealedCompressedAudioFile(std::string path);

    bool headerWasRead() const { return headerRead_; }
    // Why the header could not be read ("" when it was).
    std::string headerError() const { return header_.getErrorText(); }

    bool isValidFileName(const std::string&) override { return false; }
    double getStartTime() override { return header_.getStartTime(); }
    float getDuration() override;
    bool openForReading() override { return false; }
    uint32_t getFrameSizeInBytes() override { return 0; }
    float getFrameDuration() override { return 0.0f; }
    // Within the duration: the virtual position moves (no lower bound).
    bool setPositionByTimeOffsetFromStart(float offset, float tolerance, float* actualOffset) override;
    bool setPositionByFrameNumber(uint32_t, float, uint32_t*) override { return false; }
    // Within [start, end] only.
    bool setPositionByEpochTime(double time, float tolerance, double* actualTime) override;
    bool syncPositionTo(const ReadPoint&) override { return false; }
    MediaFileCheckpoint* generateCheckpoint() override { return nullptr; }
    bool restoreCheckpoint(MediaFileCheckpoint*) override { return false; }
    double getCurrentEpochTime() override { return position_; }
    float getCurrentTimeOffset() override { return static_cast<float>(position_ - getStartTime()); }
    bool getNextEncodedChunk(EncodedAudioChunk** out, bool* endOfFile, float chunkSeconds) override;
    bool dumpTimingDataAsCsv(std::ostream*) override { return false; }
    bool copyAndSplitAtEpochTime(double, double, const std::string&, CompressedAudioFile**, CompressedAudioFile**,
                                 CompressedAudioFile**, float, MediaWriteCallback, void*, int) override {
        return false;
    }
    bool copyAndSplitAtEpochTime(double, const std::string&, CompressedAudioFile**, CompressedAudioFile**, float,
                                 MediaWriteCallback, void*, int) override {
        return false;
    }
    bool copyAndSplitAtOffset(double, double*, const std::string&, const std::string&, float, MediaWriteCallback,
                              void*, int, bool) override {
        return false;
    }
    std::string getLastErrorText() override { return ""; }
    bool closeFile() override { return true; }
    bool isDecodable() override { return false; }
    // The UTC-offset field of the unsealed file's name kept in the header.
    int getUtcOffsetFromName() override;

private:
    SealedMediaHeader header_;
    bool headerRead_ = false;
    double position_ = -1.0;
};
