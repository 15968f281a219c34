#include <gtest/gtest.h>

#include "CommonLibrary/audioVideo/CompressedAudioFile.h"

namespace {

// A file that is only a time range, for the shared rules.
class RangeFile : public CompressedAudioFile {
public:
    RangeFile(double start, float duration) : CompressedAudioFile("/r/x.mp3"), start_(start), duration_(duration) {}
    bool isValidFileName(const std::string&) override { return false; }
    double getStartTime() override { return start_; }
    float getDuration() override { return duration_; }
    bool openForReading() override { return false; }
    uint32_t getFrameSizeInBytes() override { return 0; }
    float getFrameDuration() override { return 0; }
    bool setPositionByTimeOffsetFromStart(float, float, float*) override { return false; }
    bool setPositionByFrameNumber(uint32_t, float, uint32_t*) override { return false; }
    bool setPositionByEpochTime(double, float, double*) override { return false; }
    bool syncPositionWith(CompressedAudioFile*) override { return false; }
    MediaFileCheckpoint* generateCheckpoint() override { return nullptr; }
    bool restoreCheckpoint(MediaFileCheckpoint*) override { return false; }
    double getCurrentEpochTime() override { return 0; }
    float getCurrentTimeOffset() override { return 0; }
    bool getNextEncodedChunk(EncodedAudioChunk**, bool*, float) override { return false; }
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
    int getUtcOffsetFromName() override { return 0; }

private:
    double start_;
    float duration_;
};

TEST(CompressedAudioFile, OverlapRule) {
    RangeFile file(100.0, 10.0f);  // [100, 110]
    EXPECT_DOUBLE_EQ(file.getEndTime(), 110.0);
    struct Case {
        double start, end;
        bool contained, expected;
    };
    const Case cases[] = {
        {110.0, 120.0, false, true},   // touches the end only
        {90.0, 100.0, false, true},    // touches the start only
        {102.0, 105.0, false, true},   // inside the file
        {90.0, 120.0, false, true},    // covers the file
        {110.5, 120.0, false, false},  // after
        {90.0, 99.9, false, false},    // before
        {100.0, 110.0, true, true},    // equal range counts as inside
        {101.0, 120.0, true, false},
        {90.0, 109.0, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(file.overlapsTimeRange(c.start, c.end, c.contained), c.expected) << c.start << ".." << c.end;
}

TEST(CompressedAudioFile, StartTimeOrderIsStrict) {
    RangeFile a(5.0, 1.0f), b(5.0, 2.0f), c(6.0, 1.0f);
    EXPECT_FALSE(CompressedAudioFile::compareStartTimes(&a, &b));
    EXPECT_FALSE(CompressedAudioFile::compareStartTimes(&b, &a));
    EXPECT_TRUE(CompressedAudioFile::compareStartTimes(&a, &c));
    EXPECT_EQ(a.getBytesPerFrame(), a.getFrameSizeInBytes());
    EXPECT_EQ(a.getPath(), "/r/x.mp3");
}

}  // namespace
