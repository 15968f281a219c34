/*
 * Checks a channel recording whose start time, offset, folder and channel are coded in its file
 * name. The tests write small files of numbered frames, read them back in chunks and compare frame
 * numbers and times, so a lost, doubled or shifted frame shows at once. Times start from the name
 * and move to a stamp once an accepted one is read. Writing, positioning, checkpoints, following
 * another file and splitting all build on the same whole-frame steps of 144 bytes, 576 samples or
 * 0.036 seconds.
 */
#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/tests/Mp3Fixtures.h"
#include "platform/fs/fs.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using mediatest::FrameNumbers;
using mediatest::NumberedFrames;
using mediatest::StampFrame;

// The same instant as in kName: 5f5e1000 is 1600000000 in hexadecimal seconds, and the last field,
// 250, is milliseconds. The fields between are UTC offset 5, folder 3 and channel 2.
constexpr double kNameStart = 1600000000.25;
const char* const kName = "CH~5f5e1000~5~3~2~250.mp3";

TEST(ChannelFileName, ParsesTheNamePartOnly) {
    struct Case {
        const char* path;
        bool ok;
        const char* prefix;
        double start;
        int utc, folder, channel;
    };
    // The last field is a count of milliseconds, not decimal digits: ~5 means 0.005. A suffix such
    // as _7 after the channel is dropped, and a missing last field means zero. Tildes and dots in
    // folder names must not be taken for fields. Too few fields, no extension or nine hexadecimal
    // digits of time are refused.
    const Case cases[] = {
        {"CH~5f5e1000~5~3~2.mp3", true, "CH", 1600000000.0, 5, 3, 2},
        {"CH~5f5e1000~5~3~2_7~250.mp3", true, "CH", 1600000000.25, 5, 3, 2},
        {"/srv/a~b.c/Recordings/000/20200913/J~5f5e1000~0~0~102~5.mp3", true, "J", 1600000000.005, 0, 0, 102},
        {"C:\\Rec~x.y\\J~5f5e1000~1~2~3.mp3", true, "J", 1600000000.0, 1, 2, 3},
        {"CH~5f5e1000~5~3.mp3", false, "", 0, 0, 0, 0},
        {"CH~5f5e1000~5~3~2", false, "", 0, 0, 0, 0},
        {"/x/a~1~2~3~4/plain.mp3", false, "", 0, 0, 0, 0},
        {"CH~123456789~5~3~2.mp3", false, "", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::string prefix;
        double start = -1;
        int utc = -1, folder = -1, channel = -1;
        ASSERT_EQ(KelVorakMp3CompressedAudioFile::parseFileName(c.path, &prefix, &start, &utc, &folder, &channel), c.ok)
            << c.path;
        if (!c.ok) continue;
        EXPECT_EQ(prefix, c.prefix) << c.path;
        EXPECT_NEAR(start, c.start, 1e-6) << c.path;
        EXPECT_EQ(utc, c.utc);
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(channel, c.channel);
    }
    // The reverse direction: the fraction .25 is written back as the field 250.
    EXPECT_EQ(KelVorakMp3CompressedAudioFile::buildFileName("/x", "CH", 1600000000.25, 5, 3, 2),
              "/x/CH~5f5e1000~5~3~2~250.mp3");
}

class ChannelFileTest : public testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_.file(name);
        EXPECT_TRUE(testsupport::WriteWholeFile(path, bytes));
        return path;
    }
    // Reads the whole file in chunks; the frame numbers and times of each chunk.
    static std::vector<std::pair<std::string, double>> ReadAll(KelVorakMp3CompressedAudioFile& file, float seconds) {
        std::vector<std::pair<std::string, double>> chunks;
        for (;;) {
            // Each successful call hands over a new chunk that the caller must delete, hence the
            // unique_ptr below. The loop ends on the first call that returns false, not on eof.
            EncodedAudioChunk* raw = nullptr;
            bool eof = false;
            if (!file.getNextEncodedChunk(&raw, &eof, seconds)) break;
            std::unique_ptr<EncodedAudioChunk> chunk(raw);
            // Whole frames only: 576 bytes are 4 frames and so 2304 samples.
            EXPECT_EQ(chunk->getSampleCount(), chunk->getBytesUsed() / 144 * 576);
            chunks.emplace_back(FrameNumbers(std::string(reinterpret_cast<char*>(chunk->getBuffer()),
                                                         chunk->getBytesUsed())),
                                chunk->getEpochTime());
        }
        return chunks;
    }
    testsupport::TempDir dir_;
};

TEST_F(ChannelFileTest, BadNameStartsAtZeroAndStillReads) {
    KelVorakMp3CompressedAudioFile file(Write("plain.mp3", NumberedFrames(4)), true);
    EXPECT_FALSE(file.isValidFileName(file.getPath()));
    EXPECT_EQ(file.getStartTime(), 0.0);
    // Four frames last 4 * 0.036 = 0.144 seconds, so a single chunk takes the whole file even
    // without a usable name.
    EXPECT_EQ(ReadAll(file, 0.144f).size(), 1u);
}

TEST_F(ChannelFileTest, ChunksOfWholeFramesUpToTheLastFrame) {
    KelVorakMp3CompressedAudioFile file(Write(kName, NumberedFrames(10)), true);
    EXPECT_NEAR(file.getStartTime(), kNameStart, 1e-6);
    EXPECT_EQ(file.getUtcOffsetFromName(), 5);
    EXPECT_FLOAT_EQ(file.getDuration(), 0.36f);
    EXPECT_NEAR(file.getEndTime(), kNameStart + 0.36, 1e-6);
    // 0.144 seconds hold 4 frames, so 10 frames come as 4, 4 and 2. The short last chunk must not
    // be dropped.
    const auto chunks = ReadAll(file, 0.144f);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].first, "0,1,2,3,");
    EXPECT_EQ(chunks[1].first, "4,5,6,7,");
    EXPECT_EQ(chunks[2].first, "8,9,") << "the last frames are delivered";
    for (size_t i = 0; i < chunks.size(); ++i) EXPECT_NEAR(chunks[i].second, kNameStart + i * 0.144, 1e-5);
}

TEST_F(ChannelFileTest, TornLastFrameWaitsForTheRestOfIt) {
    std::string bytes = NumberedFrames(5);
    // Four whole frames and 50 of the 144 bytes of the fifth, like a file still being recorded.
    const std::string path = Write(kName, bytes.substr(0, 4 * 144 + 50));
    KelVorakMp3CompressedAudioFile file(path, true);
    auto chunks = ReadAll(file, 0.108f);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].first, "3,");
    // The recorder finishes the frame; the reader takes it from its start.
    ASSERT_TRUE(testsupport::WriteWholeFile(path, bytes));
    // Opening again goes on after the last whole frame delivered, not from the beginning, so only
    // frame 4 is left to read.
    ASSERT_TRUE(file.openForReading());
    chunks = ReadAll(file, 0.108f);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].first, "4,");
}

TEST_F(ChannelFileTest, StampsSetTheChunkTimeAndEveryTimeAfter) {
    std::string bytes = NumberedFrames(12);
    const double stamp = kNameStart + 100.0;
    StampFrame(&bytes, 6, stamp);  // the third frame of the second chunk
    KelVorakMp3CompressedAudioFile file(Write(kName, bytes), true);
    const auto chunks = ReadAll(file, 0.144f);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_NEAR(chunks[0].second, kNameStart, 1e-6) << "before a stamp: the name's time";
    // The second chunk starts at frame 4, two frames before the stamped frame 6, so its time is
    // counted back from the stamp by 0.072 seconds. The third starts at frame 8, two frames after
    // it.
    EXPECT_NEAR(chunks[1].second, stamp - 2 * 0.036, 1e-6);
    EXPECT_NEAR(chunks[2].second, stamp + 2 * 0.036, 1e-6);
    EXPECT_EQ(file.getStampFrameOffset(), 6 * 144u);
    EXPECT_DOUBLE_EQ(file.getLastStampTime(), stamp);

    std::ostringstream csv;
    EXPECT_TRUE(file.dumpTimingDataAsCsv(&csv));
    // The first column is the stamped frame's time by the name, 0.25 + 6 * 0.036 = 0.466; the
    // second is the stamp. They lie 100 - 0.216 = 99.784 seconds apart, printed with both signs.
    EXPECT_EQ(csv.str(), "1600000000.4660,1600000100.2500,-99.7840,99.7840\n");
}

TEST_F(ChannelFileTest, AStampThatLiesByMoreThanADayIsNotFollowed) {
    std::string bytes = NumberedFrames(12);
    // Each stamp is written as the frame's time by the name plus an error: 2 * 0.036 = 0.072 for
    // frame 2 and 0.216 for frame 6. The error alone then decides whether the stamp is followed.
    StampFrame(&bytes, 2, kNameStart + 0.072 + 1e9);  // lies
    StampFrame(&bytes, 6, kNameStart + 0.216 + 3600);  // an hour off: followed
    KelVorakMp3CompressedAudioFile file(Write(kName, bytes), true);
    const auto chunks = ReadAll(file, 0.144f);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_NEAR(chunks[0].second, kNameStart, 1e-6);
    // Frame 4 opens this chunk, 0.144 seconds into the file, and the accepted stamp moves it by
    // its full hour.
    EXPECT_NEAR(chunks[1].second, kNameStart + 0.144 + 3600, 1e-6);
    EXPECT_EQ(file.getStampFrameOffset(), 6 * 144u);
}

TEST_F(ChannelFileTest, WritesANewChannelFileUnderAPartNameUntilCommitted) {
    const std::string frames = NumberedFrames(6);
    // Builds a chunk from count frames of the source text, starting at frame number from. Both are
    // in frames and are turned into bytes by 144 and into samples by 576.
    auto chunkOf = [&](size_t from, size_t count) {
        auto chunk = std::make_unique<EncodedAudioChunk>(static_cast<uint32_t>(count * 144), 16000,
                                                         static_cast<uint32_t>(count * 576), "MPEG Audio", 0.0, false,
                                                         0, 0);
        EXPECT_TRUE(chunk->allocateBuffer(false));
        EXPECT_TRUE(chunk->appendData(frames.data() + from * 144, static_cast<uint32_t>(count * 144)));
        chunk->addBytesUsed(static_cast<int>(count * 144));
        return chunk;
    };
    {
        KelVorakMp3CompressedAudioFile file(dir_.path(), "Court", kNameStart, 0, 102);
        EXPECT_EQ(file.getPath(), dir_.file("Court~5f5e1000~0~0~102~250.mp3"));
        EXPECT_NEAR(file.getStartTime(), kNameStart, 1e-9);
        EXPECT_EQ(file.getChannel(), 102);
        ASSERT_TRUE(file.isOpenForWriting());
        // The temporary chunk is destroyed at the end of the statement, so the file may not keep a
        // pointer to it after the call.
        EXPECT_TRUE(file.writeEncodedChunk(chunkOf(0, 4).get()));
        EXPECT_TRUE(file.writeEncodedChunk(chunkOf(4, 2).get()));
        EXPECT_FALSE(file.writeEncodedChunk(nullptr));
        EXPECT_FALSE(plat::fs::Exists(file.getPath())) << "not named before it is whole";
        // The part file is read while the writer still has it open, so written chunks must be on
        // disk by now and not wait in a buffer until the commit.
        EXPECT_EQ(testsupport::ReadWholeFile(file.getPartPath()), frames);
        ASSERT_TRUE(file.commitWrittenFile());
        EXPECT_FALSE(plat::fs::Exists(file.getPartPath()));
        // A commit ends writing for good; a later chunk is refused rather than added to the
        // finished file.
        EXPECT_FALSE(file.writeEncodedChunk(chunkOf(0, 1).get()));
    }
    KelVorakMp3CompressedAudioFile back(dir_.file("Court~5f5e1000~0~0~102~250.mp3"), true);
    EXPECT_EQ(FrameNumbers(testsupport::ReadWholeFile(back.getPath())), "0,1,2,3,4,5,");
    EXPECT_FLOAT_EQ(back.getDuration(), 6 * 0.036f);

    // Given up: nothing stays. A folder that is not there fails at the first write.
    {
        // One second later gives another name. With the same start, the file committed above would
        // still exist and the last check of this block would fail.
        KelVorakMp3CompressedAudioFile file(dir_.path(), "Court", kNameStart + 1, 0, 102);
        EXPECT_TRUE(file.writeEncodedChunk(chunkOf(0, 1).get()));
        file.discardWrittenFile();
        EXPECT_FALSE(plat::fs::Exists(file.getPartPath()));
        EXPECT_FALSE(plat::fs::Exists(file.getPath()));
    }
    KelVorakMp3CompressedAudioFile nowhere(dir_.file("missing"), "Court", kNameStart, 0, 102);
    // A missing folder does not stop construction; it shows in isOpenForWriting, and writing and
    // committing then both return false.
    EXPECT_FALSE(nowhere.isOpenForWriting());
    EXPECT_FALSE(nowhere.writeEncodedChunk(chunkOf(0, 1).get()));
    EXPECT_FALSE(nowhere.commitWrittenFile());
}

TEST_F(ChannelFileTest, PositioningByTimeIgnoresStampsAndKeepsWholeFrames) {
    std::string bytes = NumberedFrames(10);
    // If positioning used this stamp, every time below would be off by 50 seconds.
    StampFrame(&bytes, 0, kNameStart + 50.0);
    KelVorakMp3CompressedAudioFile file(Write(kName, bytes), true);
    double actual = 0;
    // 0.2 / 0.036 is 5.55, so the position falls back to the start of frame 5, at 0.18. That is
    // 0.02 seconds early: within a tolerance of 0.036, but not within 0.01, where the call fails
    // and reports the file's start.
    ASSERT_TRUE(file.setPositionByEpochTime(kNameStart + 0.2, 0.036f, &actual));
    EXPECT_NEAR(actual, kNameStart + 0.18, 1e-6);
    EXPECT_FALSE(file.setPositionByEpochTime(kNameStart + 0.2, 0.01f, &actual));
    EXPECT_DOUBLE_EQ(actual, kNameStart);
    // A time outside the file is refused even when the tolerance would bridge the gap: 1 second
    // before the start is less than the 5 allowed.
    EXPECT_FALSE(file.setPositionByEpochTime(kNameStart - 1, 5.0f, &actual));
    EXPECT_FALSE(file.setPositionByEpochTime(kNameStart + 1, 5.0f, &actual)) << "past the end";
    float offset = 0;
    EXPECT_FALSE(file.setPositionByTimeOffsetFromStart(-0.1f, 1.0f, &offset));
    // 0.324 is exactly 9 * 0.036, so with a tolerance of a millisecond rounding may not drop it
    // into frame 8.
    ASSERT_TRUE(file.setPositionByTimeOffsetFromStart(0.324f, 0.001f, &offset));
    EXPECT_EQ(ReadAll(file, 0.036f).front().first, "9,");
}

TEST_F(ChannelFileTest, CheckpointsAndSyncCarryPositionAndStamps) {
    std::string bytes = NumberedFrames(12);
    StampFrame(&bytes, 1, kNameStart + 10.0);
    const std::string path = Write(kName, bytes);
    KelVorakMp3CompressedAudioFile file(path, true);
    EncodedAudioChunk* raw = nullptr;
    bool eof = false;
    ASSERT_TRUE(file.getNextEncodedChunk(&raw, &eof, 0.144f));
    delete raw;
    std::unique_ptr<MediaFileCheckpoint> checkpoint(file.generateCheckpoint());
    ASSERT_TRUE(checkpoint);
    const double before = file.getCurrentEpochTime();
    // Four frames were read, so the next is frame 4, three frames after the stamp in frame 1.
    EXPECT_NEAR(before, kNameStart + 10.0 + 3 * 0.036, 1e-6);
    // Reads to the end, so that restoring really has to move the position back.
    ReadAll(file, 0.144f);
    ASSERT_TRUE(file.restoreCheckpoint(checkpoint.get()));
    EXPECT_DOUBLE_EQ(file.getCurrentEpochTime(), before);
    EXPECT_EQ(ReadAll(file, 0.144f).front().first, "4,5,6,7,");

    // A second file of the same path follows the first's position and stamps
    // and no longer reads stamps itself.
    std::string other = bytes;
    // Only the follower's file has this stamp. If the follower read it, the chunk that starts at
    // frame 8 would jump to 99 seconds.
    StampFrame(&other, 8, kNameStart + 99.0);
    KelVorakMp3CompressedAudioFile follower(Write("F~5f5e1000~5~3~2~250.mp3", other), true);
    // The read above ran to the end, so the lead is put back to frame 4 before the follower takes
    // over its position.
    ASSERT_TRUE(file.restoreCheckpoint(checkpoint.get()));
    EXPECT_FALSE(follower.syncPositionWith(&follower));
    ASSERT_TRUE(follower.syncPositionWith(&file));
    const auto chunks = ReadAll(follower, 0.144f);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].first, "4,5,6,7,");
    // Frame 8 lies 7 frames after the lead's stamp in frame 1, so the follower goes on counting
    // from that stamp.
    EXPECT_NEAR(chunks[1].second, kNameStart + 10.0 + 7 * 0.036, 1e-6) << "the stamp in frame 8 is not read";
    EXPECT_FALSE(file.restoreCheckpoint(nullptr));
}

// A file opened for its first frame only and not read yet holds no
// descriptor; a channel that follows it still starts at its start, and a
// follower left where it was read to goes back there too (a day's first
// round: the other channels would otherwise read on by themselves).
TEST_F(ChannelFileTest, AFollowerOfAFileNotReadYetStartsAtItsStart) {
    KelVorakMp3CompressedAudioFile lead(Write(kName, NumberedFrames(8)), true);
    KelVorakMp3CompressedAudioFile follower(Write("F~5f5e1000~5~3~2~250.mp3", NumberedFrames(8)), true);
    EncodedAudioChunk* raw = nullptr;
    bool eof = false;
    // Moves the follower on to frame 4, so the sync has to take it backwards.
    ASSERT_TRUE(follower.getNextEncodedChunk(&raw, &eof, 0.144f));
    delete raw;
    const CompressedAudioFile::ReadPoint point = lead.getReadPoint();
    EXPECT_TRUE(point.open);
    EXPECT_EQ(point.byteOffset, 0u);
    ASSERT_TRUE(follower.syncPositionWith(&lead));
    EXPECT_EQ(ReadAll(follower, 0.144f).front().first, "0,1,2,3,");
    EXPECT_EQ(ReadAll(lead, 0.144f).front().first, "0,1,2,3,");

    // A file without a first frame gives no position to follow.
    KelVorakMp3CompressedAudioFile empty(Write("E~5f5e1000~5~3~2~250.mp3", ""), true);
    EXPECT_FALSE(empty.getReadPoint().open);
    EXPECT_FALSE(follower.syncPositionWith(&empty));
}

TEST_F(ChannelFileTest, SplitsByEpochTimeIntoChannelFilesNamedByTheirStart) {
    const std::string source = NumberedFrames(10);
    const std::string path = Write(kName, source);
    KelVorakMp3CompressedAudioFile file(path, true);
    const std::string out = dir_.file("out");
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    CompressedAudioFile* first = nullptr;
    CompressedAudioFile* last = nullptr;
    // 0.15 seconds fall into frame 4, which starts at 0.144, and the cut goes to that frame start.
    // The second part is therefore named 0.25 + 0.144 = .394, or 394 milliseconds.
    ASSERT_TRUE(file.copyAndSplitAtEpochTime(kNameStart + 0.15, out, &first, &last, 0.036f, nullptr, nullptr,
                                             kSplitAllParts))
        << file.getLastErrorText();
    // The parts come back as raw pointers that the caller owns. The variables first and last are
    // reused below, while a and b keep these two alive.
    std::unique_ptr<CompressedAudioFile> a(first), b(last);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->getPath(), out + "/CH~5f5e1000~5~3~2~250.mp3");
    EXPECT_EQ(b->getPath(), out + "/CH~5f5e1000~5~3~2~394.mp3");
    EXPECT_NEAR(b->getStartTime(), kNameStart + 0.144, 1e-3);
    // Joined again, the parts must give the source's frames in order, with none lost or doubled at
    // the cut.
    EXPECT_EQ(FrameNumbers(testsupport::ReadWholeFile(a->getPath())) +
                  FrameNumbers(testsupport::ReadWholeFile(b->getPath())),
              FrameNumbers(source));

    // Into the file's own folder the first part would replace the file itself.
    EXPECT_FALSE(file.copyAndSplitAtEpochTime(kNameStart + 0.15, dir_.path(), &first, &last, 0.036f, nullptr, nullptr,
                                              kSplitAllParts));
    EXPECT_EQ(testsupport::ReadWholeFile(path), source);
    EXPECT_FALSE(file.getLastErrorText().empty());

    CompressedAudioFile* middle = nullptr;
    const std::string three = dir_.file("three");
    ASSERT_EQ(mkdir(three.c_str(), 0755), 0);
    // 0.1 falls back to frame 2 at 0.072 and 0.2 to frame 5 at 0.18, so the middle part holds
    // frames 2 to 4.
    ASSERT_TRUE(file.copyAndSplitAtEpochTime(kNameStart + 0.1, kNameStart + 0.2, three, &first, &middle, &last,
                                             0.036f, nullptr, nullptr, kSplitAllParts))
        << file.getLastErrorText();
    std::unique_ptr<CompressedAudioFile> p1(first), p2(middle), p3(last);
    ASSERT_TRUE(p1 && p2 && p3);
    EXPECT_EQ(FrameNumbers(testsupport::ReadWholeFile(p2->getPath())), "2,3,4,");
    // A first cut at the very start, which would give an empty first part, is refused.
    EXPECT_FALSE(file.copyAndSplitAtEpochTime(kNameStart, kNameStart + 0.2, three, &first, &middle, &last, 0.036f,
                                              nullptr, nullptr, kSplitAllParts));
    EXPECT_EQ(file.getLastErrorText(), "Set position to split point was not in tolerance.");
}

}  // namespace
