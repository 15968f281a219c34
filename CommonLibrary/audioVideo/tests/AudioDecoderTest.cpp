#include "CommonLibrary/audioVideo/AudioDecoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/KelVorakSealedCompressedAudioFile.h"
#include "CommonLibrary/audioVideo/MpegAudioCompressor.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "CommonLibrary/audioVideo/tests/Mp3Fixtures.h"
#include "tools/testsupport/temp_dir.h"

namespace {

constexpr double kT0 = 1713809130.0;

class AudioDecoderTest : public testing::Test {
protected:
    // A channel file of frames numbered from firstNumber, starting at start.
    CompressedAudioFile* Mp3(double start, uint32_t frames, uint32_t firstNumber, const std::string& prefix = "J") {
        const std::string path = KelVorakMp3CompressedAudioFile::buildFileName(dir_.path(), prefix, start, 0, 0, 102);
        EXPECT_TRUE(testsupport::WriteWholeFile(path, mediatest::NumberedFrames(frames, firstNumber)));
        return new KelVorakMp3CompressedAudioFile(path, true);
    }
    CompressedAudioFile* Sealed(double start, double end) {
        const std::string path = dir_.file("J~" + std::to_string(static_cast<long>(start)) + ".sealedAudio");
        EXPECT_TRUE(mediatest::WriteSealedFile(path, "J~0~0~0~102.mp3", start, end, 1000));
        return new KelVorakSealedCompressedAudioFile(path);
    }
    // First frame number of each chunk read until the end of the data.
    static std::string ReadNumbers(AudioDecoder& decoder) {
        std::string out;
        for (int guard = 0; guard < 1000; ++guard) {
            bool end = false;
            std::unique_ptr<EncodedAudioChunk> chunk(decoder.getNextEncodedChunk(&end, nullptr));
            if (chunk) out += mediatest::FrameNumbers(std::string(reinterpret_cast<char*>(chunk->getBuffer()),
                                                                  chunk->getBytesUsed()));
            if (end) break;
            if (!chunk) out += "|";
        }
        return out;
    }
    testsupport::TempDir dir_;
};

TEST_F(AudioDecoderTest, EmptyDecoder) {
    AudioDecoder decoder(new MpegAudioCompressor(16000, 16000, 32, 7), 0.144f);
    bool end = false;
    EXPECT_EQ(decoder.getNextDecodedChunk(&end), nullptr);
    EXPECT_TRUE(end);
    EXPECT_EQ(decoder.totalPlayTimeIs(), 0.0);
    std::list<TimeBlock> blocks;
    EXPECT_EQ(decoder.getAvailableTimeBlocks(&blocks, true, 5.0f), 0);
    EXPECT_EQ(decoder.generateCheckpoint(), nullptr);
    EXPECT_FALSE(decoder.setPositionByWallClockTime(kT0, AudioDecoder::kMoveForwardIntoNextFile));
}

TEST_F(AudioDecoderTest, FilesInStartOrderReadAcrossFileEndsAndOverSealedOnes) {
    AudioDecoder decoder(new MpegAudioCompressor(16000, 16000, 32, 7), 0.144f);
    EXPECT_TRUE(decoder.addFileToDecodeList(Mp3(kT0 + 20, 6, 200)));
    EXPECT_TRUE(decoder.addFileToDecodeList(Mp3(kT0, 6, 0)));
    EXPECT_TRUE(decoder.addFileToDecodeList(Sealed(kT0 + 10, kT0 + 15)));
    const std::string again = KelVorakMp3CompressedAudioFile::buildFileName(dir_.path(), "J", kT0, 0, 0, 102);
    EXPECT_FALSE(decoder.addFileToDecodeList(new KelVorakMp3CompressedAudioFile(again, true)));
    EXPECT_EQ(decoder.getFileCount(), 3u);
    EXPECT_TRUE(decoder.fileNameIsInDecodeList(again));
    // Adding keeps the current file (the first one added); positioning moves it.
    EXPECT_EQ(decoder.getCurrentFile()->getStartTime(), kT0 + 20);
    ASSERT_TRUE(decoder.setPositionByWallClockTime(kT0, 0.0f));
    // Chunks of 4 frames; each file's last frames come before the next file's first.
    EXPECT_EQ(ReadNumbers(decoder), "0,1,2,3,4,5,200,201,202,203,204,205,");
    bool end = false;
    EXPECT_EQ(decoder.getNextEncodedChunk(&end, nullptr), nullptr);
    EXPECT_TRUE(end);
    // A file that grows at the end is reached by the next read.
    EXPECT_TRUE(decoder.addFileToDecodeList(Mp3(kT0 + 30, 2, 300)));
    EXPECT_EQ(ReadNumbers(decoder), "300,301,");
}

// A file removed after it was listed gives nothing, and the data ends once
// the files that are there are read: the mix-down, which decodes until the
// end of the data, never waits on a file that cannot come back.
TEST_F(AudioDecoderTest, AFileRemovedAfterItWasListedEndsTheDataInsteadOfHoldingIt) {
    for (const bool removeLast : {true, false}) {
        SCOPED_TRACE(removeLast ? "the last file removed" : "a middle file removed");
        AudioDecoder decoder(new MpegAudioCompressor(16000, 16000, 32, 7), 0.144f);
        ASSERT_TRUE(decoder.addFileToDecodeList(Mp3(kT0, 6, 0)));
        ASSERT_TRUE(decoder.addFileToDecodeList(Mp3(kT0 + 10, 6, 100)));
        ASSERT_TRUE(decoder.addFileToDecodeList(Mp3(kT0 + 20, 6, 200)));
        ASSERT_TRUE(decoder.setPositionByWallClockTime(kT0, 0.0f));
        const std::string gone = KelVorakMp3CompressedAudioFile::buildFileName(
            dir_.path(), "J", removeLast ? kT0 + 20 : kT0 + 10, 0, 0, 102);
        ASSERT_EQ(::unlink(gone.c_str()), 0);
        EXPECT_EQ(ReadNumbers(decoder),
                  removeLast ? "0,1,2,3,4,5,100,101,102,103,104,105," : "0,1,2,3,4,5,200,201,202,203,204,205,");
        for (const std::string& path : {KelVorakMp3CompressedAudioFile::buildFileName(dir_.path(), "J", kT0, 0, 0, 102),
                                        KelVorakMp3CompressedAudioFile::buildFileName(dir_.path(), "J", kT0 + 10, 0, 0, 102),
                                        KelVorakMp3CompressedAudioFile::buildFileName(dir_.path(), "J", kT0 + 20, 0, 0, 102)})
            ::unlink(path.c_str());
    }
}

// A file whose time lies mostly within an earlier file's is a second copy
// of a recording and goes; files that follow, touch, overlap a little or
// are sealed stay, and reading starts again at the first file.
TEST_F(AudioDecoderTest, RepeatedRecordingsAreDroppedOnceAndTheRestStay) {
    AudioDecoder decoder(new MpegAudioCompressor(16000, 16000, 32, 7), 0.144f);
    // Frames of 36 ms: 100 frames last 3.6 s.
    ASSERT_TRUE(decoder.addFileToDecodeList(Mp3(kT0, 100, 0)));
    ASSERT_TRUE(decoder.addFileToDecodeList(Mp3(kT0 - 0.005, 100, 1000)));  // the copy, named 5 ms earlier
    ASSERT_TRUE(decoder.addFileToDecodeList(Mp3(kT0 + 1.0, 10, 2000)));    // inside the first
    ASSERT_TRUE(decoder.addFileToDecodeList(Mp3(kT0 + 3.0, 50, 3000)));    // a third of it overlaps
    ASSERT_TRUE(decoder.addFileToDecodeList(Mp3(kT0 + 10.0, 5, 4000)));    // after a gap
    ASSERT_TRUE(decoder.addFileToDecodeList(Sealed(kT0 + 1.5, kT0 + 2.5)));
    ASSERT_TRUE(decoder.setPositionByWallClockTime(kT0 + 10.0, 0.0f));
    const std::vector<std::string> dropped = decoder.dropRepeatedRecordings();
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(dropped[0], KelVorakMp3CompressedAudioFile::buildFileName(dir_.path(), "J", kT0, 0, 0, 102));
    EXPECT_EQ(dropped[1], KelVorakMp3CompressedAudioFile::buildFileName(dir_.path(), "J", kT0 + 1.0, 0, 0, 102));
    EXPECT_EQ(decoder.getFileCount(), 4u);
    EXPECT_NEAR(decoder.getCurrentFile()->getStartTime(), kT0 - 0.005, 1e-6);
    EXPECT_TRUE(decoder.dropRepeatedRecordings().empty());
    // A dropped file is no longer in the list.
    EXPECT_FALSE(decoder.fileNameIsInDecodeList(dropped[0]));
    EXPECT_TRUE(decoder.fileNameIsInDecodeList(
        KelVorakMp3CompressedAudioFile::buildFileName(dir_.path(), "J", kT0 + 3.0, 0, 0, 102)));
}

// Files added out of order go to their place by start time, files of one
// start in the order they came, and the file being read stays the one read.
TEST_F(AudioDecoderTest, FilesAddedOutOfOrderTakeTheirPlaceAndTheCurrentFileStays) {
    AudioDecoder decoder(new MpegAudioCompressor(16000, 16000, 32, 7), 0.144f);
    ASSERT_TRUE(decoder.addFileToDecodeList(Mp3(kT0 + 10, 2, 100)));
    ASSERT_TRUE(decoder.setPositionByWallClockTime(kT0 + 10, 0.0f));
    ASSERT_TRUE(decoder.addFileToDecodeList(Mp3(kT0, 2, 0)));
    ASSERT_TRUE(decoder.addFileToDecodeList(Mp3(kT0 + 10, 2, 300, "K")));  // same start, added later
    ASSERT_TRUE(decoder.addFileToDecodeList(Mp3(kT0 + 5, 2, 200)));
    ASSERT_TRUE(decoder.addFileToDecodeList(Mp3(kT0 + 10, 2, 400, "L")));
    EXPECT_EQ(decoder.getFileCount(), 5u);
    ASSERT_NE(decoder.getCurrentFile(), nullptr);
    EXPECT_EQ(decoder.getCurrentFile()->getPath(),
              KelVorakMp3CompressedAudioFile::buildFileName(dir_.path(), "J", kT0 + 10, 0, 0, 102));
    EXPECT_EQ(ReadNumbers(decoder), "100,101,300,301,400,401,");
    ASSERT_TRUE(decoder.setPositionByWallClockTime(kT0, 0.0f));
    EXPECT_EQ(ReadNumbers(decoder), "0,1,200,201,100,101,300,301,400,401,");
}

TEST_F(AudioDecoderTest, TimeBlocks) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, bool>> starts;  // 100.008-s files (2778 frames) or sealed 100-s ones
        std::vector<std::pair<double, bool>> blocks;  // block starts with sealed flags
    };
    const Case cases[] = {
        {"3 s apart: one block", {{0, false}, {103, false}}, {{0, false}}},
        {"6 s apart: two", {{0, false}, {106, false}}, {{0, false}, {106, false}}},
        {"readable then sealed: two", {{0, false}, {100, true}}, {{0, false}, {100, true}}},
        {"sealed between readable", {{0, false}, {101, true}, {202, false}}, {{0, false}, {101, true}, {202, false}}},
    };
    int run = 0;
    for (const Case& c : cases) {
        AudioDecoder decoder(nullptr, 0.144f);
        for (const auto& [start, sealed] : c.starts) {
            const double t = kT0 + 1000 * run + start;
            decoder.addFileToDecodeList(sealed ? Sealed(t, t + 100) : Mp3(t, 2778, 0));
        }
        std::list<TimeBlock> blocks;
        ASSERT_EQ(decoder.getAvailableTimeBlocks(&blocks, true, 5.0f), static_cast<int>(c.blocks.size())) << c.what;
        size_t i = 0;
        for (const TimeBlock& b : blocks) {
            EXPECT_NEAR(b.start, kT0 + 1000 * run + c.blocks[i].first, 1e-3) << c.what;
            EXPECT_EQ(b.sealed, c.blocks[i].second) << c.what;
            ++i;
        }
        EXPECT_NEAR(blocks.back().end, kT0 + 1000 * run + c.starts.back().first + 100.0, 0.01) << c.what;
        std::list<TimeBlock> unmerged;
        EXPECT_EQ(decoder.getAvailableTimeBlocks(&unmerged, false, 5.0f), static_cast<int>(c.starts.size()));
        ++run;
    }
}

TEST_F(AudioDecoderTest, PositioningByWallClockTime) {
    AudioDecoder decoder(new MpegAudioCompressor(16000, 16000, 32, 7), 0.144f);
    decoder.addFileToDecodeList(Mp3(kT0, 100, 0));          // [0, 3.6]
    decoder.addFileToDecodeList(Mp3(kT0 + 10, 100, 1000));  // [10, 13.6]
    const float forward = AudioDecoder::kMoveForwardIntoNextFile;
    struct Case {
        double offset;
        float mode;
        bool ok;
        const char* firstRead;  // frame numbers of the next chunk read
    };
    const Case cases[] = {
        {-3.0, forward, true, "0,1,2,3,"},         // before the first file
        {-3.0, 0.0f, false, ""},
        {8.0, forward, true, "1000,1001,1002,1003,"},  // 2 s before the second file
        {8.0, 0.0f, false, ""},
        {1.0, 0.0f, true, "27,28,29,30,"},
        {3.564, 0.0f, true, "99,"},                // the first file's last frame
        {13.59, 0.0f, true, "1099,"},
        {20.0, forward, false, ""},                // past the end
    };
    for (const Case& c : cases) {
        // A failure leaves the current file and its position as they were.
        ASSERT_TRUE(decoder.setPositionByWallClockTime(kT0 + 1.8, 0.0f));
        const bool ok = decoder.setPositionByWallClockTime(kT0 + c.offset, c.mode);
        ASSERT_EQ(ok, c.ok) << c.offset;
        bool end = false;
        std::unique_ptr<EncodedAudioChunk> chunk(decoder.getNextEncodedChunk(&end, nullptr));
        ASSERT_TRUE(chunk);
        const std::string numbers =
            mediatest::FrameNumbers(std::string(reinterpret_cast<char*>(chunk->getBuffer()), chunk->getBytesUsed()));
        EXPECT_EQ(numbers, ok ? c.firstRead : "50,51,52,53,") << c.offset;
    }
}

TEST_F(AudioDecoderTest, CheckpointsSlavingAndRanges) {
    AudioDecoder a(new MpegAudioCompressor(16000, 16000, 32, 7), 0.144f);
    AudioDecoder b(new MpegAudioCompressor(16000, 16000, 32, 7), 0.144f);
    a.addFileToDecodeList(Mp3(kT0, 40, 0));
    a.addFileToDecodeList(Mp3(kT0 + 10, 40, 100));
    // The other channel's files start within a second of these.
    auto other = [&](double start, uint32_t first) {
        const std::string path = KelVorakMp3CompressedAudioFile::buildFileName(dir_.path(), "K", start, 0, 1, 102);
        EXPECT_TRUE(testsupport::WriteWholeFile(path, mediatest::NumberedFrames(40, first)));
        return new KelVorakMp3CompressedAudioFile(path, true);
    };
    b.addFileToDecodeList(other(kT0 + 0.4, 500));
    b.addFileToDecodeList(other(kT0 + 10.4, 600));

    ASSERT_TRUE(a.setPositionByWallClockTime(kT0 + 10.5, 0.0f));
    std::unique_ptr<MediaFileCheckpoint> checkpoint(a.generateCheckpoint());
    ASSERT_TRUE(checkpoint);
    ASSERT_TRUE(b.slaveToAnotherDecoder(&a));
    EXPECT_FALSE(b.slaveToAnotherDecoder(&b));
    bool end = false;
    std::unique_ptr<EncodedAudioChunk> chunk(b.getNextEncodedChunk(&end, nullptr));
    ASSERT_TRUE(chunk);
    EXPECT_EQ(mediatest::FrameNumbers(std::string(reinterpret_cast<char*>(chunk->getBuffer()), 144)), "613,");

    ASSERT_TRUE(a.setPositionByWallClockTime(kT0, 0.0f));
    ASSERT_TRUE(a.restoreCheckpoint(checkpoint.get()));
    chunk.reset(a.getNextEncodedChunk(&end, nullptr));
    EXPECT_EQ(mediatest::FrameNumbers(std::string(reinterpret_cast<char*>(chunk->getBuffer()), 144)), "113,");
    EXPECT_FALSE(a.restoreCheckpoint(nullptr));

    std::list<CompressedAudioFile*> inRange;
    a.getAllFilesInTimeRange(kT0 + 1.0, kT0 + 10.0, &inRange, false);
    EXPECT_EQ(inRange.size(), 2u);
    inRange.clear();
    a.getAllFilesInTimeRange(kT0 + 1.0, kT0 + 20.0, &inRange, true);
    EXPECT_EQ(inRange.size(), 1u);
    EXPECT_NEAR(a.totalPlayTimeIs(), 80 * 0.036, 1e-4);
    EXPECT_TRUE(a.closeAllFilesExceptCurrent());
}

// The codec takes three chunks (0.432 s) before it hands out sound: a
// recording that ends sooner is drained at its end like any other, and
// every recording decodes to its whole length from its start.
TEST_F(AudioDecoderTest, RecordingsShorterThanTheCodecsStartUpDecodeWhole) {
    for (const double seconds : {0.1, 0.3, 0.5, 2.0}) {
        SCOPED_TRACE(seconds);
        testsupport::TempDir dir;
        const std::string path = mediatest::MakeEngineChannelFile(dir.path(), "J", kT0, seconds, 7);
        ASSERT_FALSE(path.empty());
        auto* file = new KelVorakMp3CompressedAudioFile(path, true);
        const double length = file->getEndTime() - file->getStartTime();
        AudioDecoder decoder(new MpegAudioCompressor(16000, 16000, 32, 7), 0.144f);
        ASSERT_TRUE(decoder.addFileToDecodeList(file));
        double decoded = 0.0, first = -1.0;
        bool end = false;
        for (int guard = 0; guard < 1000 && !end; ++guard) {
            std::unique_ptr<DecodedAudioChunk> chunk(decoder.getNextDecodedChunk(&end));
            if (!chunk) continue;
            if (first < 0.0) first = chunk->getEpochTime();
            decoded += chunk->getDuration();
        }
        EXPECT_TRUE(end);
        EXPECT_NEAR(decoded, length, 1e-3);
        EXPECT_NEAR(first, kT0, 1e-3);
    }
}

}  // namespace
