/*
 * Checks the time-range rule and the start-time order that audio files share. RangeFile writes a
 * small sealed file with the wanted start and end into a temporary folder and opens it, so the
 * times under test come from a parsed header.
 */
#include <gtest/gtest.h>

#include "CommonLibrary/audioVideo/KelVorakSealedCompressedAudioFile.h"
#include "CommonLibrary/audioVideo/tests/Mp3Fixtures.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// A sealed placeholder is the plainest file: a time range from its header.
class RangeFile : public KelVorakSealedCompressedAudioFile {
public:
    RangeFile(const testsupport::TempDir& dir, double start, double end)
        : KelVorakSealedCompressedAudioFile(Write(dir, start, end)) {}

private:
    // Static because it runs before the base class is constructed, which needs the finished file's
    // path.
    static std::string Write(const testsupport::TempDir& dir, double start, double end) {
        const std::string path = dir.file(std::to_string(start) + "-" + std::to_string(end) + ".sealedAudio");
        EXPECT_TRUE(mediatest::WriteSealedFile(path, "x.mp3", start, end, 10));
        return path;
    }
};

TEST(CompressedAudioFile, OverlapRule) {
    testsupport::TempDir dir;
    RangeFile file(dir, 100.0, 110.0);
    EXPECT_DOUBLE_EQ(file.getEndTime(), 110.0);
    struct Case {
        double start, end;
        bool contained, expected;
    };
    // Both ends are inclusive, so a range that only touches 100 or 110 overlaps. With contained
    // set, a partial overlap is not enough: 101 to 120 and 90 to 109 each cross one end of the
    // file and fail.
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
    testsupport::TempDir dir;
    // a and b start together but end apart. Neither may come before the other, since std::sort
    // needs a strict order.
    RangeFile a(dir, 5.0, 6.0), b(dir, 5.0, 7.0), c(dir, 6.0, 7.0);
    EXPECT_FALSE(CompressedAudioFile::compareStartTimes(&a, &b));
    EXPECT_FALSE(CompressedAudioFile::compareStartTimes(&b, &a));
    EXPECT_TRUE(CompressedAudioFile::compareStartTimes(&a, &c));
    EXPECT_EQ(a.getBytesPerFrame(), a.getFrameSizeInBytes());
    EXPECT_EQ(a.getPath(), dir.file("5.000000-6.000000.sealedAudio"));
}

}  // namespace
