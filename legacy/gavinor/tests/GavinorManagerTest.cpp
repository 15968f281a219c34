// The playback manager over a day the engine recorded, a GSM day made with
// sox and a G.723.1 day made with the ffmpeg command.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/CUniqueFile.h"
#include "legacy/gavinor/AudioConverter.h"
#include "legacy/gavinor/GavinorManager.h"
#include "legacy/gavinor/tests/DayFixture.h"
#include "legacy/gavinor/tests/WavFixture.h"
#include "platform/messages/queue_target.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using gavinor_test::FileBytes;
using gavinor_test::RecordedEngineDay;

long FileSize(const std::string& path) { return static_cast<long>(std::filesystem::file_size(path)); }

class GavinorManagerEngineDay : public ::testing::Test {
protected:
    // Two recordings per channel let the tests cross from one file to the next. The minimum of
    // 44000 bytes, 11 seconds at 4000 bytes a second, leaves room to seek 10 seconds in and still
    // read several chunks. A failed assertion here keeps the test body from running, so the tests
    // index the path lists without checks of their own.
    void SetUp() override {
        day_ = &RecordedEngineDay();
        ASSERT_EQ(day_->channel0.size(), 2u);
        ASSERT_EQ(day_->channel1.size(), 2u);
        ASSERT_GE(FileSize(day_->channel0[0]), 11 * 4000);
    }
    const gavinor_test::EngineDay* day_ = nullptr;
};

TEST_F(GavinorManagerEngineDay, PositionTenSecondsInAnnouncesItself) {
    plat::msg::QueueTarget owner;
    cGavinorManager manager(owner.Id());
    // The root that does not exist still takes index 0, which is why the working source is asked
    // for as number 1 below.
    manager.AddDataSource("/no/such/root");
    ASSERT_TRUE(manager.AddDataSource(day_->root));
    manager.SetUserData(77);
    long start = 0;
    unsigned int ms = 99;
    ASSERT_TRUE(manager.SetPosition("Court", day_->firstStart + 10, &start, &ms));
    EXPECT_EQ(manager.GetDataSource(1)->GetRootPath(), day_->root + "/");
    EXPECT_EQ(manager.GetCurrentRootPath(), day_->root + "/");
    EXPECT_EQ(manager.GetChannelCount(), 2);
    EXPECT_EQ(manager.GetFormatType(), 102);
    // 40000 bytes in: 277 whole 144-byte frames; a chunk of 7 frames.
    EXPECT_EQ(manager.GetCurrentOffset(), 277 * 144);
    EXPECT_EQ(manager.GetChunkSize(), 7 * 144);
    const unsigned int fileMs = CUniqueFile(day_->channel0[0]).GetMS();
    // The frame start at byte 39888 is 9.97 seconds in, and the position counts it as 9 whole
    // seconds. The milliseconds come from CUniqueFile, with whole thousands carried into the
    // seconds: 1250 would add 1 to start and leave 250 in ms.
    EXPECT_EQ(start, day_->firstStart + 9 + static_cast<long>(fileMs / 1000));
    EXPECT_EQ(ms, fileMs % 1000);
    EXPECT_EQ(manager.GetCurrentTimeOffset(), day_->firstStart + 9);
    long fileStart = 0, into = 0;
    std::string location;
    ASSERT_TRUE(manager.GetCurrentPositionInfo(&fileStart, &ms, &location, &into));
    EXPECT_EQ(fileStart, day_->firstStart);
    EXPECT_EQ(location, "Court");
    EXPECT_EQ(into, 9);
    plat::msg::Message message;
    ASSERT_TRUE(owner.Get(&message, 0));
    EXPECT_EQ(message.id, cGavinorManager::kPositionMessage);
    EXPECT_EQ(message.wParam, 77u);
    EXPECT_EQ(message.lParam, 0);
    EXPECT_EQ(manager.CalculateAudioSize(250), 1000);
    EXPECT_EQ(manager.CalculateAudioSize(0), 0);
}

TEST_F(GavinorManagerEngineDay, ChunksAreTheChannelFilesBytesAndRollOverToTheNextRecording) {
    cGavinorManager manager(plat::msg::kNoTarget);
    manager.AddDataSource(day_->root);
    ASSERT_TRUE(manager.SetPosition("Court", day_->firstStart + 10));
    const int size = manager.GetChunkSize();
    // One block per channel, back to back: channel 0 in the first size bytes, channel 1 in the
    // next.
    std::vector<uint8_t> buffer(2 * size);
    // A multiplier of 2 with a buffer of exactly two chunks of 1: nothing.
    manager.SetChunkSizeMultiplier(2);
    // Doubled chunks for two channels need 4 * 1008 = 4032 bytes and the buffer has 2016. The call
    // answers 0 instead of copying a part.
    EXPECT_EQ(manager.CopyNextChunk(buffer.data(), static_cast<int>(buffer.size())), 0);
    manager.SetChunkSizeMultiplier(0);
    EXPECT_EQ(manager.GetChunkSize(), size);

    // Read to the end of the first recording: each block holds its channel's
    // bytes, and past a channel's end zeros.
    long offset = manager.GetCurrentOffset();
    const long size0 = FileSize(day_->channel0[0]), size1 = FileSize(day_->channel1[0]);
    int chunks = 0;
    for (;; ++chunks) {
        ASSERT_LT(chunks, 100);
        const int read = manager.CopyNextChunk(buffer.data(), static_cast<int>(buffer.size()));
        if (read == 0) break;
        for (int k = 0; k < 2; ++k) {
            const std::string& path = k == 0 ? day_->channel0[0] : day_->channel1[0];
            std::string expected = FileBytes(path, offset, size);
            expected.resize(size, '\0');
            ASSERT_EQ(std::string(buffer.begin() + k * size, buffer.begin() + (k + 1) * size), expected)
                << "chunk " << chunks << " channel " << k;
        }
        // The return value counts bytes that came from the files, not the zero padding. With 300
        // bytes left in channel 0 and 200 in channel 1 it is 500, though both blocks are filled.
        // Channel 0 decides where the recording ends: once it is used up the answer is 0, whatever
        // channel 1 still holds.
        const long expectedRead = std::min<long>(size, size0 - offset) +
                                  (size0 > offset ? std::max<long>(0, std::min<long>(size, size1 - offset)) : 0);
        EXPECT_EQ(read, expectedRead);
        // A short last chunk moves the offset by a full chunk too, so it can end up past the
        // file's size.
        offset += size;
        EXPECT_EQ(manager.GetCurrentOffset(), offset);
    }
    EXPECT_GE(chunks, 2);
    // The 0 moved the manager to the second recording; the next call reads it.
    EXPECT_EQ(manager.GetCurrentFileTS(), day_->secondStart);
    EXPECT_EQ(manager.GetCurrentOffset(), 0);
    ASSERT_GT(manager.CopyNextChunk(buffer.data(), static_cast<int>(buffer.size())), 0);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + size), FileBytes(day_->channel0[1], 0, size));
    EXPECT_EQ(std::string(buffer.begin() + size, buffer.end()), FileBytes(day_->channel1[1], 0, size));
}

TEST_F(GavinorManagerEngineDay, DayQueriesAndPositionsOutsideTheFiles) {
    cGavinorManager manager(plat::msg::kNoTarget);
    manager.AddDataSource(day_->root);
    EXPECT_EQ(manager.GetSessionStartTime(day_->firstStart, "Court"), day_->firstStart);
    // The end is the last recording's start plus its length in whole seconds at 4000 bytes a
    // second; a remainder below 4000 bytes is dropped.
    EXPECT_EQ(manager.GetSessionEndTime(day_->firstStart, "Court"),
              day_->secondStart + FileSize(day_->channel0[1]) / 4000);
    EXPECT_EQ(manager.GetNextFileTime(day_->firstStart, "Court"), day_->secondStart);
    EXPECT_EQ(manager.GetSessionTimes(day_->firstStart, "Annex"), "");
    // Before the day's first file: false, but the day is current.
    EXPECT_FALSE(manager.SetPosition("Court", day_->firstStart - 1));
    EXPECT_EQ(manager.GetCurrentRootPath(), day_->root + "/");
    // A day without files: false, and no source.
    EXPECT_FALSE(manager.SetPosition("Court", day_->firstStart - 3 * 86400));
    EXPECT_FALSE(manager.SetPosition("Court", 0));
    std::vector<uint8_t> buffer(4096);
    EXPECT_EQ(manager.CopyNextChunkSet(buffer.data(), static_cast<int>(buffer.size())), 0);
}

TEST(GavinorManager, GsmDayPositionsOnBlocksAfterTheHeader) {
    testsupport::TempDir dir;
    const long t = 1765195200;  // 2025-12-08 12:00 UTC
    const std::string gsm20 = gavinor_test::SoxGsmWav(dir.path(), 20, 400);
    const std::string gsm12 = gavinor_test::SoxGsmWav(dir.path(), 12, 900);
    const std::string path0 = gavinor_test::WriteChannelFile(dir.path(), 0, "Hall", t, 49, "wav", gsm20);
    const std::string path1 = gavinor_test::WriteChannelFile(dir.path(), 1, "Hall", t, 49, "wav", gsm12);
    cGavinorManager manager(plat::msg::kNoTarget);
    manager.AddDataSource(dir.path());
    ASSERT_TRUE(manager.SetPosition("Hall", t + 10));
    EXPECT_EQ(manager.GetChannelCount(), 2);
    // GSM in WAV runs here at 1625 bytes a second in 65-byte blocks. Ten seconds are 16250 bytes,
    // exactly 250 blocks, and the 60 header bytes are added after the rounding to blocks. The
    // chunk of 390 bytes is 6 blocks, or 240 ms.
    EXPECT_EQ(manager.GetCurrentOffset(), 16250 + 60);
    EXPECT_EQ(manager.GetChunkSize(), 390);
    std::vector<uint8_t> buffer(2 * 390);
    // Chunk set: the size per channel from the buffer.
    ASSERT_EQ(manager.CopyNextChunkSet(buffer.data(), static_cast<int>(buffer.size())), 780);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 390), FileBytes(path0, 16310, 390));
    EXPECT_EQ(std::string(buffer.begin() + 390, buffer.end()), FileBytes(path1, 16310, 390));
    // Past channel 1's end its block is zeros.
    ASSERT_TRUE(manager.SetPosition("Hall", t + 15));
    // Fifteen seconds is byte 24435, beyond channel 1, whose 12 seconds end near 19560. Its zeros
    // are not counted, so the answer is 390, not 780.
    ASSERT_EQ(manager.CopyNextChunk(buffer.data(), static_cast<int>(buffer.size())), 390);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 390), FileBytes(path0, 15 * 1625 + 60, 390));
    EXPECT_EQ(std::string(buffer.begin() + 390, buffer.end()), std::string(390, '\0'));
    // A per-channel size of the caller's; sizes that could never fit answer 0.
    ASSERT_EQ(manager.CopyNextChunk(buffer.data(), static_cast<int>(buffer.size()), 65), 65);
    // Two channels of INT32_MAX bytes overflow 32 bits: the product would wrap to -2 and seem to
    // fit in 780 bytes. A negative size would pass such a comparison as well, so both have to be
    // refused before anything is copied.
    EXPECT_EQ(manager.CopyNextChunk(buffer.data(), static_cast<int>(buffer.size()), INT32_MAX), 0);
    EXPECT_EQ(manager.CopyNextChunk(buffer.data(), static_cast<int>(buffer.size()), -390), 0);
    manager.SetChunkSizeMultiplier(INT32_MAX);
    // The multiplied size stops at INT32_MAX where 390 * INT32_MAX would wrap.
    EXPECT_EQ(manager.GetChunkSize(), INT32_MAX);
    EXPECT_EQ(manager.CopyNextChunk(buffer.data(), static_cast<int>(buffer.size())), 0);
}

TEST(GavinorManager, G7231DayPlaysFromItsChunksAsTheFfmpegCommandDecodesIt) {
    // Two channels of G.723.1 recorded from t: their chunks, each block
    // converted as the audio player converts it, give every sample of the
    // channel as ffmpeg decodes its file.
    testsupport::TempDir dir;
    const long t = 1765195200;
    const char* const tones[] = {"0.5*sin(2*PI*500*t)", "0.3*sin(2*PI*1100*t)+0.1*(random(1)-0.5)"};
    std::vector<std::string> paths;
    for (int channel = 0; channel < 2; ++channel) {
        const std::string made = dir.file("made.wav");
        ASSERT_TRUE(gavinor_test::FfmpegG7231Wav(made, 3, tones[channel]));
        paths.push_back(gavinor_test::WriteChannelFile(dir.path(), channel, "Hall", t, 66, "wav",
                                                       testsupport::ReadWholeFile(made)));
    }
    cGavinorManager manager(plat::msg::kNoTarget);
    manager.AddDataSource(dir.path());
    ASSERT_TRUE(manager.SetPosition("Hall", t));
    EXPECT_EQ(manager.GetChannelCount(), 2);
    EXPECT_EQ(manager.GetChunkSize(), 192) << "a quarter second of whole 24-byte blocks";
    size_t dataOffset = 0;
    gavinor_test::WavData(testsupport::ReadWholeFile(paths[0]), &dataOffset);
    EXPECT_EQ(manager.GetCurrentOffset(), static_cast<long>(dataOffset));
    // At 24 bytes per 30 ms block the rate is 800 bytes a second. The whole file size is divided,
    // header included.
    EXPECT_EQ(manager.GetSessionEndTime(t, "Hall"), t + FileSize(paths[0]) / 800);

    // G.723.1 decoding carries state from one block to the next, so each channel keeps a converter
    // of its own through the whole loop.
    std::vector<std::unique_ptr<gavinor::CAudioConverter>> converters;
    for (int channel = 0; channel < 2; ++channel)
        converters.push_back(std::make_unique<gavinor::CAudioConverter>(66, 0));
    std::vector<std::string> pcm(2);
    // A block of 24 bytes decodes to 240 samples of 16 bits, 480 bytes, so a chunk of 8 blocks
    // gives 3840.
    std::vector<uint8_t> chunk(2 * 192), out(192 / 24 * 480);
    // The day holds one recording, so the first 0 is the end of the sound; the limit of 1000 calls
    // guards against a loop without end.
    for (int calls = 0; calls < 1000 && manager.CopyNextChunk(chunk.data(), static_cast<int>(chunk.size())) > 0;
         ++calls) {
        for (int channel = 0; channel < 2; ++channel) {
            const int32_t n = converters[channel]->Convert(chunk.data() + channel * 192, 192, out.data(), out.size(),
                                                           gavinor::CAudioConverter::kConvertBlockAlign);
            ASSERT_EQ(n, static_cast<int32_t>(out.size()));
            pcm[channel].append(out.begin(), out.end());
        }
    }
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel);
        const std::string want = gavinor_test::FfmpegDecode(paths[channel], dir.file("out.raw"));
        ASSERT_FALSE(want.empty());
        // The last chunk runs past the file's end in zeros.
        ASSERT_GE(pcm[channel].size(), want.size());
        // Less than one chunk of extra sound is allowed. Three seconds are 48000 bytes of PCM, or
        // 12.5 chunks of 3840; thirteen chunks give 49920, which is 1920 too many.
        ASSERT_LT(pcm[channel].size(), want.size() + out.size());
        EXPECT_TRUE(pcm[channel].compare(0, want.size(), want) == 0);
    }
}

TEST(GavinorManager, RollsOverToAFileThatStartsWhereTheCurrentOneEnds) {
    testsupport::TempDir dir;
    const long t = 1765195200;
    // Two MP3-typed files that meet at t + 2: the first covers that second too.
    gavinor_test::WriteChannelFile(dir.path(), 0, "Hall", t, 102, "mp3", std::string(8000, 'a'));
    // A search by the time t + 2 matches both files, and taking the first one again would never
    // reach the 'b' bytes.
    gavinor_test::WriteChannelFile(dir.path(), 0, "Hall", t + 2, 102, "mp3", std::string(8000, 'b'));
    cGavinorManager manager(plat::msg::kNoTarget);
    manager.AddDataSource(dir.path());
    ASSERT_TRUE(manager.SetPosition("Hall", t + 1));
    std::vector<uint8_t> buffer(manager.GetChunkSize());
    std::string read;
    // A 0 marks the step from one file to the next and is no reason to stop here, so the loop
    // makes a fixed number of calls. Five chunks finish the first file and eight the second; the
    // calls left over show that nothing is read twice.
    for (int calls = 0; calls < 40; ++calls) {
        const int n = manager.CopyNextChunk(buffer.data(), static_cast<int>(buffer.size()));
        if (n > 0) read.append(buffer.begin(), buffer.begin() + n);
    }
    // From the frame of t + 1 to the end of the first file, then all of the second.
    const size_t first = 8000 - 4000 / 144 * 144;
    // The seek to byte 4000 lands on the start of its frame at 27 * 144 = 3888, so 8000 - 3888 =
    // 4112 bytes of the first file follow.
    EXPECT_EQ(read, std::string(first, 'a') + std::string(8000, 'b'));
}

TEST(GavinorManager, PcmFilesHaveNoTimeOffset) {
    testsupport::TempDir dir;
    const long t = 1765195200;
    gavinor_test::WriteChannelFile(dir.path(), 0, "Hall", t, 0, "mp3", std::string(16000 * 5, '\x01'));
    cGavinorManager manager(plat::msg::kNoTarget);
    manager.AddDataSource("");
    // An empty root becomes "/" and is kept as a source, at index 0.
    EXPECT_EQ(manager.GetDataSource(0)->GetRootPath(), "/");
    manager.AddDataSource(dir.path());
    ASSERT_TRUE(manager.SetPosition("Hall", t + 2));
    EXPECT_EQ(manager.GetFormatType(), 0);
    // The 144-byte rounding applies to PCM in an mp3-named file too: 32000 / 144 is 222 whole
    // frames, which end at byte 31968.
    EXPECT_EQ(manager.GetCurrentOffset(), 32000 / 144 * 144);
    EXPECT_EQ(manager.GetCurrentTimeOffset(), -1);
    manager.RemoveDataSource(5);
    EXPECT_EQ(manager.GetDataSourceCount(), 2);
    EXPECT_EQ(manager.GetDataSource(2), nullptr);
    EXPECT_EQ(manager.GetDataSource(-1), nullptr);
    manager.RemoveAllDataSources();
    EXPECT_EQ(manager.GetDataSourceCount(), 0);
    EXPECT_FALSE(manager.SetPosition("Hall", t + 2));
}

// Recordings whose names carry a zone field, or a milliseconds field of 0:
// each channel's file is found beside channel 000's, for playback and for
// enciphering a range.
TEST(GavinorManager, FindsEveryChannelOfRecordingsNamedWithAZone) {
    const long t = 1765195200;
    struct Case {
        const char* zone;
        const char* tail;
    } cases[] = {{"5", "~250.mp3"}, {"8", ".mp3"}, {"3", "~999.mp3"}, {"0", "~0.mp3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + c.tail);
        testsupport::TempDir dir;
        for (int k = 0; k < 2; ++k) {
            // The fields are location, start time in hex, zone, channel and format; the tail adds
            // milliseconds or nothing. The first case gives Hall~6936bdc0~5~0~102~250.mp3 for
            // channel 0.
            char name[128];
            std::snprintf(name, sizeof name, "Hall~%lx~%s~%d~102%s", static_cast<unsigned long>(t), c.zone, k,
                          c.tail);
            const std::string path = gavinor_test::MakeDayFolder(dir.path(), k, t) + "/" + name;
            // Channel 0 is filled with 'a' and channel 1 with 'b', so a block shows which file it
            // was read from.
            ASSERT_TRUE(testsupport::WriteWholeFile(path, std::string(8000, static_cast<char>('a' + k))));
        }
        cGavinorManager manager(plat::msg::kNoTarget);
        manager.AddDataSource(dir.path());
        ASSERT_TRUE(manager.SetPosition("Hall", t));
        EXPECT_EQ(manager.GetChannelCount(), 2);
        const int size = manager.GetChunkSize();
        std::vector<uint8_t> buffer(2 * size);
        ASSERT_EQ(manager.CopyNextChunk(buffer.data(), static_cast<int>(buffer.size())), 2 * size);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + size), std::string(size, 'a'));
        EXPECT_EQ(std::string(buffer.begin() + size, buffer.end()), std::string(size, 'b'));

        // Set to a value the call must overwrite: success reports -1, for no failed channel.
        int failed = 5;
        EXPECT_TRUE(manager.EncryptRecordData(t, t + 1, "pw", "Hall", &failed));
        EXPECT_EQ(failed, -1);
        EXPECT_EQ(gavinor_test::FilesEndingIn(dir.path(), ".ear").size(), 2u);
    }
}

}  // namespace
