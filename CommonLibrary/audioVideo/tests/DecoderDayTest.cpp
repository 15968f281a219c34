// A day of one channel written by the recorder's engine (three recordings with
// gaps, the middle of the second one sealed), played through the decoder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/AudioDecoder.h"
#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/KelVorakSealedCompressedAudioFile.h"
#include "CommonLibrary/audioVideo/MpegAudioCompressor.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "CommonLibrary/audioVideo/tests/Mp3Fixtures.h"
#include "platform/fs/path.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// 2024-04-22 18:05:30 UTC
constexpr double kT0 = 1713809130.0;
// A channel file is named by the time of the first sample of the first block
// it holds, and positions are reckoned from its name; its frames carry audio
// from the codec's delay (LAME's 576 samples and the decoder's 529) earlier,
// and the stamps date them so. Times read after a stamp therefore lie that
// delay before the name's reckoning, and no further.
constexpr double kStampSlack = 1105 / 16000.0 + 0.002;

struct Range {
    double start, end;
};

class DecoderDayTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        const std::string root = dir_.path() + "/J/Recordings/";
        const std::string r1 = mediatest::MakeEngineChannelFile(root, "J", kT0, 8.0, 7);
        const std::string r2 = mediatest::MakeEngineChannelFile(root, "J", kT0 + 12, 10.0, 7);
        const std::string r3 = mediatest::MakeEngineChannelFile(root, "J", kT0 + 32, 6.0, 7);
        ASSERT_FALSE(r1.empty() || r2.empty() || r3.empty());
        day_ = plat::path::Parent(r1);

        // Seal [3 s, 6 s) of the second recording: its parts are split into a
        // work folder, the middle one is replaced by a sealed file.
        const std::string work = dir_.path() + "/work";
        ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
        KelVorakMp3CompressedAudioFile second(r2, true);
        CompressedAudioFile* first = nullptr;
        CompressedAudioFile* middle = nullptr;
        CompressedAudioFile* last = nullptr;
        ASSERT_TRUE(second.copyAndSplitAtEpochTime(kT0 + 15, kT0 + 18, work, &first, &middle, &last, 0.036f, nullptr,
                                                   nullptr, kSplitAllParts))
            << second.getLastErrorText();
        std::unique_ptr<CompressedAudioFile> p1(first), p2(middle), p3(last);
        sealed_ = {p2->getStartTime(), p2->getEndTime()};
        const std::string middleName = plat::path::FileName(p2->getPath());
        const std::string sealedPath = day_ + "/" + middleName.substr(0, middleName.size() - 4) + ".sealedAudio";
        ASSERT_TRUE(mediatest::WriteSealedFile(sealedPath, middleName, sealed_.start, sealed_.end, 12000));
        ASSERT_EQ(std::rename(p1->getPath().c_str(), r2.c_str()), 0);  // the first part keeps the name
        const std::string lastPath = day_ + "/" + plat::path::FileName(p3->getPath());
        ASSERT_EQ(std::rename(p3->getPath().c_str(), lastPath.c_str()), 0);

        paths_ = {r3, sealedPath, r1, lastPath, r2};  // added out of order
        for (const std::string& path : paths_) {
            CompressedAudioFile* file = path.find(".sealedAudio") != std::string::npos
                                            ? static_cast<CompressedAudioFile*>(new KelVorakSealedCompressedAudioFile(path))
                                            : new KelVorakMp3CompressedAudioFile(path, true);
            if (file->isDecodable()) readable_.push_back({file->getStartTime(), file->getEndTime()});
            ASSERT_TRUE(decoder_.addFileToDecodeList(file));
        }
    }

    bool InsideReadable(double t) const {
        for (const Range& r : readable_)
            if (t >= r.start - kStampSlack && t <= r.end + kStampSlack) return true;
        return false;
    }
    double ReadableSeconds() const {
        double total = 0;
        for (const Range& r : readable_) total += r.end - r.start;
        return total;
    }
    // The time of the next decoded chunk.
    double NextDecodedTime() {
        bool end = false;
        std::unique_ptr<DecodedAudioChunk> chunk(decoder_.getNextDecodedChunk(&end));
        return chunk ? chunk->getEpochTime() : -1.0;
    }

    testsupport::TempDir dir_;
    std::string day_;
    std::vector<std::string> paths_;
    std::vector<Range> readable_;
    Range sealed_{};
    AudioDecoder decoder_{new MpegAudioCompressor(16000, 16000, 32, 7), 0.144f};
};

TEST_F(DecoderDayTest, DecodesInTimeOrderOverGapsAndTheSealedRange) {
    ASSERT_TRUE(decoder_.setPositionByWallClockTime(kT0 - 100, AudioDecoder::kMoveForwardIntoNextFile));
    double previous = 0;
    double seconds = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        bool end = false;
        std::unique_ptr<DecodedAudioChunk> chunk(decoder_.getNextDecodedChunk(&end));
        if (chunk) {
            const double t = chunk->getEpochTime();
            EXPECT_GT(t, previous - kStampSlack);
            EXPECT_TRUE(InsideReadable(t)) << t - kT0 << " lies in a gap or the sealed range";
            previous = t;
            seconds += chunk->getDuration();
        }
        if (end) break;
    }
    // All readable audio, the codec's last frames included.
    EXPECT_NEAR(seconds, ReadableSeconds(), 1e-3);
    EXPECT_NEAR(decoder_.totalPlayTimeIs(), ReadableSeconds() + (sealed_.end - sealed_.start), 1e-3);
}

TEST_F(DecoderDayTest, TimeBlocksReportGapsAndTheSealedRange) {
    std::list<TimeBlock> blocks;
    ASSERT_EQ(decoder_.getAvailableTimeBlocks(&blocks, true, 5.0f), 4);
    const std::vector<TimeBlock> got(blocks.begin(), blocks.end());
    // The first two recordings are 4 s apart: one block up to the sealed range.
    EXPECT_NEAR(got[0].start, kT0, 1e-3);
    EXPECT_NEAR(got[0].end, sealed_.start, 1e-3);
    EXPECT_FALSE(got[0].sealed);
    EXPECT_NEAR(got[1].start, sealed_.start, 1e-3);
    EXPECT_NEAR(got[1].end, sealed_.end, 2e-3);
    EXPECT_TRUE(got[1].sealed);
    EXPECT_NEAR(got[2].start, sealed_.end, 2e-3);
    EXPECT_FALSE(got[2].sealed);
    // The third recording is 10 s after the second: a block of its own.
    EXPECT_NEAR(got[3].start, kT0 + 32, 1e-3);
    EXPECT_FALSE(got[3].sealed);
    blocks.clear();
    EXPECT_EQ(decoder_.getAvailableTimeBlocks(&blocks, false, 5.0f), 5);
}

TEST_F(DecoderDayTest, PositioningTable) {
    const float forward = AudioDecoder::kMoveForwardIntoNextFile;
    const double firstEnd = readable_[0].end;  // files were added out of order; find r1
    double r1End = 0, partThreeStart = 0;
    for (const Range& r : readable_) {
        if (r.start == kT0) r1End = r.end;
        if (std::abs(r.start - sealed_.end) < 0.01) partThreeStart = r.start;
    }
    (void)firstEnd;
    struct Case {
        const char* what;
        double time;
        float mode;
        bool ok;
        double expectedStart;  // time of the first decoded chunk after it
    };
    const Case cases[] = {
        {"before the first file", kT0 - 5, forward, true, kT0},
        {"before the first file, exact mode", kT0 - 5, 0.0f, false, 0},
        {"inside the gap before the second", kT0 + 10, forward, true, kT0 + 12},
        {"inside the gap, exact mode", kT0 + 10, 0.0f, false, 0},
        {"inside the sealed range", (sealed_.start + sealed_.end) / 2, forward, true, partThreeStart},
        {"the first file's last frame", r1End - 0.02, 0.0f, true, r1End - 0.036},
        {"inside the third recording", kT0 + 34.0, 0.0f, true, kT0 + 34.0},
        {"past the end", kT0 + 100, forward, false, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(decoder_.setPositionByWallClockTime(c.time, c.mode), c.ok) << c.what;
        if (!c.ok) continue;
        EXPECT_NEAR(NextDecodedTime(), c.expectedStart, kStampSlack) << c.what;
    }
    // A position in the sealed range makes the sealed file current.
    ASSERT_TRUE(decoder_.setPositionByWallClockTime((sealed_.start + sealed_.end) / 2, 0.0f));
    EXPECT_FALSE(decoder_.getCurrentFile()->isDecodable());
}

}  // namespace
