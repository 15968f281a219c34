/*
 * Runs the navigator over real files on disk and compares the frames it stands on with the
 * pictures and times that went into them. The first tests search by time and by number, read in
 * order, use large frames and follow a file that is still being written. The later ones load a
 * small good file into memory, change some bytes, save it under a new name and open that. Frames
 * handed out by the navigator belong to the caller, so the helpers and loops here free them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/ByteOrder.h"
#include "CommonLibrary/audioVideo/CompressedImage.h"
#include "CommonLibrary/audioVideo/hxv/HxvNavigatorAndFormatter.h"
#include "CommonLibrary/audioVideo/hxv/ImageStreamVideoCodec.h"
#include "CommonLibrary/audioVideo/hxv/JpegImageCompressor.h"
#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"
#include "recorder/engine/video/HxvVideoFileWriter.h"
#include "tools/testsupport/temp_dir.h"

namespace {

constexpr double kStart = 1600000000.0;

// Copies the used part of the image, so the result stays valid after the frame is deleted. The
// frame must not be null.
std::vector<uint8_t> Bytes(VideoSegmentFrame* frame) {
    const Image* image = frame->getImage();
    return std::vector<uint8_t>(image->getData(), image->getData() + image->getBytesUsed());
}

// The frame the navigator stands on, read without moving.
std::vector<uint8_t> CurrentBytes(HxvNavigatorAndFormatter& navigator) {
    VideoSegmentFrame* frame = nullptr;
    // A frame that cannot be read gives an empty vector, which matches no recorded picture, so the
    // comparison in the test fails.
    if (!navigator.getCurrentFrame(&frame)) return {};
    std::unique_ptr<VideoSegmentFrame> owned(frame);
    return Bytes(frame);
}

// The current frame decoded: its width and height (0 when it does not decode).
std::pair<uint32_t, uint32_t> DecodedSize(HxvNavigatorAndFormatter& navigator) {
    VideoSegmentFrame* frame = nullptr;
    if (!navigator.getCurrentFrame(&frame)) return {0, 0};
    std::unique_ptr<VideoSegmentFrame> owned(frame);
    // The codec is given a pointer to the compressor, so the compressor is declared first and is
    // destroyed last.
    JpegImageCompressor jpeg(70, 2, JpegImageCompressor::kFlagBgr);
    ImageStreamVideoCodec codec(&jpeg);
    VideoSegmentFrame* decoded = nullptr;
    if (!codec.decodeFrame(frame, &decoded)) return {0, 0};
    // Decoding gives a second frame beside the encoded one, and both have to be freed.
    std::unique_ptr<VideoSegmentFrame> ownedDecoded(decoded);
    return {decoded->getImage()->getWidth(), decoded->getImage()->getHeight()};
}

// The directory is a member, so every test gets its own and the files of one test cannot meet
// those of another.
class HxvNavigatorTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
};

TEST_F(HxvNavigatorTest, FindsFramesByTimeInARecorderFile) {
    // 10 frames per second for 30 s, as the recorder writes them.
    const RecordedVideo video =
        WriteRecorderVideo(dir.path(), kStart, 10, 300, [](int i) { return PlainJpeg(320, 240, i % 256); });
    HxvNavigatorAndFormatter navigator;
    navigator.setFilePath(video.path, true);
    ASSERT_TRUE(navigator.isFileHeaderValid());
    ASSERT_TRUE(navigator.isFirstFrameHeaderValid());
    ASSERT_TRUE(navigator.isFinalFrameHeaderValid());
    EXPECT_DOUBLE_EQ(navigator.getStartTime(), video.times.front());
    // The duration runs from the first frame's time to the last one's: 299 steps of 0.1 s make
    // 29.9 s, not 30.
    EXPECT_NEAR(navigator.getDuration(), 29.9, 1e-3);
    EXPECT_EQ(navigator.getCounterFrequency(), 1000000000);
    // After opening, the navigator already stands on the first frame, without a search.
    EXPECT_DOUBLE_EQ(navigator.getCurrentEpochTime(), video.times.front());

    // In order: each search starts where the last one ended, so this walks
    // forward and back by stepping (under 10 s) and by jumping (over 10 s).
    struct Case {
        double offset;
        int frame;
    } cases[] = {
        {0.0, 0},   {0.104, 1},  {0.149, 1}, {0.151, 2}, {5.0, 50},   {20.0, 200}, {3.0, 30},
        {25.02, 250}, {22.0, 220}, {29.9, 299}, {15.0, 150}, {0.0, 0}, {29.87, 299},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(navigator.setCurrentFrameByWallClockTime(kStart + c.offset, 1.0f)) << c.offset;
        // The pictures are made from i % 256, so frames 43 and 299 get the same argument. The time
        // tells such frames apart where the bytes cannot.
        EXPECT_DOUBLE_EQ(navigator.getCurrentEpochTime(), video.times[c.frame]) << c.offset;
        EXPECT_EQ(CurrentBytes(navigator), video.frames[c.frame]) << c.offset;
        // Reading the current frame must not move the navigator, so a second read gives the same
        // picture.
        EXPECT_EQ(CurrentBytes(navigator), video.frames[c.frame]) << "reading again at " << c.offset;
    }

    // Covers both ends, a long move between them and the step from one frame to its neighbour.
    for (int number : {299, 0, 150, 151, 7}) {
        ASSERT_TRUE(navigator.setCurrentFrameByFrameNumber(number)) << number;
        EXPECT_DOUBLE_EQ(navigator.getCurrentEpochTime(), video.times[number]) << number;
        EXPECT_EQ(DecodedSize(navigator), (std::pair<uint32_t, uint32_t>(320, 240))) << number;
    }

    // Outside the file: refused, position kept.
    ASSERT_TRUE(navigator.setCurrentFrameByWallClockTime(kStart + 12.0, 1.0f));
    EXPECT_FALSE(navigator.setCurrentFrameByWallClockTime(kStart - 1.0, 1.0f));
    EXPECT_FALSE(navigator.setCurrentFrameByWallClockTime(kStart + 31.0, 1.0f));
    // The refused searches leave the navigator at 12.0 s, which is frame 120 at ten frames per
    // second.
    EXPECT_DOUBLE_EQ(navigator.getCurrentEpochTime(), video.times[120]);
    EXPECT_FALSE(navigator.setCurrentFrameByTimeOffsetFromCurrent(1.0, 1.0f));
}

TEST_F(HxvNavigatorTest, FindsFramesByNumberAndReadsThemInOrder) {
    const RecordedVideo video =
        WriteRecorderVideo(dir.path(), kStart, 25, 100, [](int i) { return PlainJpeg(320, 240, i); });
    HxvNavigatorAndFormatter navigator;
    navigator.setFilePath(video.path, true);
    for (int number : {0, 1, 57, 99, 10, 0}) {
        ASSERT_TRUE(navigator.setCurrentFrameByFrameNumber(number)) << number;
        EXPECT_EQ(CurrentBytes(navigator), video.frames[number]) << number;
    }
    ASSERT_TRUE(navigator.setCurrentFrameByFrameNumber(40));
    // Numbers count from 0, so 99 is the last of 100 frames. A refused number leaves the position
    // at frame 40.
    EXPECT_FALSE(navigator.setCurrentFrameByFrameNumber(100));
    EXPECT_DOUBLE_EQ(navigator.getCurrentEpochTime(), video.times[40]);

    ASSERT_TRUE(navigator.setCurrentFrameByTimeOffsetFromStart(0.0, 1.0f));
    for (int i = 0; i < 100; ++i) {
        if (i == 2) {
            // Two frames have been read and the navigator stands on the third, at 2 x 0.04 = 0.08
            // s. Reading with advance leaves it on the frame that comes next.
            EXPECT_NEAR(navigator.getCurrentTimeOffset(), 0.08, 1e-4);
        }
        VideoSegmentFrame* frame = nullptr;
        bool endOfFile = true;
        ASSERT_TRUE(navigator.getCurrentFrameAndAdvance(&frame, &endOfFile)) << i;
        std::unique_ptr<VideoSegmentFrame> owned(frame);
        EXPECT_EQ(Bytes(frame), video.frames[i]);
        EXPECT_DOUBLE_EQ(frame->getEpochTime(), video.times[i]);
        // At 25 frames per second a frame takes 40 ms, which is 40000000 counts of a counter
        // running at 1000000000 per second. Frame 1 therefore carries 5040000000.
        EXPECT_EQ(frame->getHighResolutionTimeStamp(), static_cast<int64_t>(5000000000ll + i * 40000000ll));
        EXPECT_EQ(frame->getImage()->getWidth(), 320u);
        EXPECT_EQ(frame->getImage()->getHeight(), 240u);
    }
    VideoSegmentFrame* after = nullptr;
    bool endOfFile = false;
    // Past the last frame the call fails and leaves the pointer null, so there is nothing to free.
    // The current time then reads 0.
    EXPECT_FALSE(navigator.getCurrentFrameAndAdvance(&after, &endOfFile));
    EXPECT_EQ(after, nullptr);
    EXPECT_DOUBLE_EQ(navigator.getCurrentEpochTime(), 0.0);
    // From the end of the file the search starts again at the first frame.
    ASSERT_TRUE(navigator.setCurrentFrameByWallClockTime(video.times[3], 1.0f));
    EXPECT_EQ(CurrentBytes(navigator), video.frames[3]);
}

TEST_F(HxvNavigatorTest, LargeFramesFindTheirFinalFrameAndJumpTargets) {
    // Frames of about 200 KB: the final frame is larger than the first window
    // searched from the end of the file.
    const RecordedVideo video =
        WriteRecorderVideo(dir.path(), kStart, 10, 130, [](int i) { return NoiseJpeg(300, 250, 98, i); });
    // Guards the test's own condition: with smaller pictures the final frame could fit the first
    // window, and the case would no longer be tried.
    ASSERT_GT(video.frames.back().size(), 200000u);
    HxvNavigatorAndFormatter navigator;
    navigator.setFilePath(video.path, true);
    ASSERT_TRUE(navigator.isFinalFrameHeaderValid());
    EXPECT_NEAR(navigator.getDuration(), 12.9, 1e-3);
    // Each move is longer than 10 s, the first one included, since it starts at the first frame.
    // So every search here goes by jumping and not by stepping.
    for (double offset : {11.0, 0.5, 12.9, 1.23, 12.0}) {
        // Rounds to the nearest frame as the navigator does: 1.23 s gives 12.3 and so frame 12. A
        // plain cast could lose a frame when the product falls just below a whole number.
        const int frame = static_cast<int>(std::lround(offset * 10));
        ASSERT_TRUE(navigator.setCurrentFrameByWallClockTime(kStart + offset, 1.0f)) << offset;
        EXPECT_EQ(CurrentBytes(navigator), video.frames[frame]) << offset;
    }
    for (int number : {129, 64, 3}) {
        ASSERT_TRUE(navigator.setCurrentFrameByFrameNumber(number)) << number;
        EXPECT_EQ(CurrentBytes(navigator), video.frames[number]) << number;
        EXPECT_EQ(DecodedSize(navigator), (std::pair<uint32_t, uint32_t>(300, 250))) << number;
    }
}

TEST_F(HxvNavigatorTest, GrowingFileIsReloadedAndKeepsThePosition) {
    const HxvFileHeaderInfo info = LiveHeader(kStart, 160, 120);
    HxvVideoFileWriter writer;
    ASSERT_TRUE(writer.Open(dir.path(), &info, "Court", kStart));
    // Appends frames from up to but not including to, 0.1 s apart: 0 to 10 ends at 0.9 s. The
    // writer stays open, so the navigator reads a file that is still growing.
    auto write = [&](int from, int to) { AppendPlainFrames(writer, kStart, 160, 120, from, to); };
    write(0, 10);
    HxvNavigatorAndFormatter navigator;
    navigator.setFilePath(writer.GetPath(), true);
    EXPECT_NEAR(navigator.getDuration(), 0.9, 1e-4);
    ASSERT_TRUE(navigator.setCurrentFrameByWallClockTime(kStart + 0.5, 1.0f));
    EXPECT_TRUE(navigator.reloadHeadersIfFileChanged(false));  // unchanged: nothing read again
    write(10, 20);
    // The new frames move the end from 0.9 to 1.9 s, while the position stays at 0.5 s, where the
    // search before the reload had put it.
    EXPECT_TRUE(navigator.reloadHeadersIfFileChanged(false));
    EXPECT_NEAR(navigator.getDuration(), 1.9, 1e-4);
    EXPECT_DOUBLE_EQ(navigator.getCurrentEpochTime(), kStart + 0.5);
    // 1.8 s lies past the old end, so this works only if the search uses the reloaded final frame.
    EXPECT_TRUE(navigator.setCurrentFrameByWallClockTime(kStart + 1.8, 1.0f));
}

// Damaged files: each is refused or read safely (the sanitizers catch any
// read out of bounds).
class HxvDamagedFileTest : public HxvNavigatorTest {
protected:
    RecordedVideo video;
    // The whole file in memory. Tests change this copy, and nothing reaches the disk until Save is
    // called.
    std::string bytes;
    size_t firstFrame = 0;
    // Where each frame's header starts in bytes. The picture follows 48 bytes later.
    std::vector<size_t> positions;

    void SetUp() override {
        video = WriteRecorderVideo(dir.path(), kStart, 10, 20, [](int i) { return PlainJpeg(160, 120, i * 10); });
        bytes = testsupport::ReadWholeFile(video.path);
        // The text ends at the first zero byte. That byte and the four after it are skipped to
        // reach the first frame.
        firstFrame = bytes.find('\0') + 5;
        size_t at = firstFrame;
        for (const auto& f : video.frames) {
            positions.push_back(at);
            // Frames lie back to back, each a 48-byte header and its picture, so the next start
            // follows from the picture's size.
            at += 48 + f.size();
        }
    }
    // Overwrites four bytes, high byte first as the frame headers store them. The size of the file
    // does not change, so the entries in positions stay right.
    void PutU32(size_t at, uint32_t value) {
        uint8_t b[4];
        WriteUInt32BE(value, b);
        bytes.replace(at, 4, reinterpret_cast<char*>(b), 4);
    }
    std::string Save(const std::string& name) {
        const std::string path = dir.file(name);
        // An ASSERT cannot be used here, because it returns without a value and this method
        // returns the path.
        EXPECT_TRUE(testsupport::WriteWholeFile(path, bytes));
        return path;
    }
    // Reads every frame from the start; the number read.
    static int ReadAll(HxvNavigatorAndFormatter& navigator) {
        // The result is not checked on purpose of the refused files: there the first read fails
        // too and the count is 0.
        navigator.setCurrentFrameByTimeOffsetFromStart(0.0, 1.0f);
        int count = 0;
        // The limit is well above the 20 frames of the file and ends the loop even if a changed
        // file keeps the navigator on one frame.
        for (int i = 0; i < 100; ++i) {
            VideoSegmentFrame* frame = nullptr;
            bool endOfFile = false;
            if (!navigator.getCurrentFrameAndAdvance(&frame, &endOfFile)) break;
            delete frame;
            ++count;
        }
        return count;
    }
};

TEST_F(HxvDamagedFileTest, TruncatedHeaderIsRefused) {
    // Half of the way to the first frame is still inside the header text, so the file has neither
    // the terminator nor any frame.
    bytes.resize(firstFrame / 2);
    HxvNavigatorAndFormatter navigator;
    navigator.setFilePath(Save("cut.hxv"), true);
    EXPECT_FALSE(navigator.isFileHeaderValid());
    EXPECT_FALSE(navigator.isFinalFrameHeaderValid());
    EXPECT_FALSE(navigator.setCurrentFrameByWallClockTime(kStart, 1.0f));
    EXPECT_EQ(ReadAll(navigator), 0);
}

TEST_F(HxvDamagedFileTest, LyingFieldTableIsRefused) {
    // The data checksum moved past the 48 bytes the table adds up to.
    const size_t at = bytes.find("offset='44'");
    ASSERT_NE(at, std::string::npos);
    // The new text has the same 11 characters, so nothing after it moves. A 4-byte field at 99
    // would end at 103, far past 48.
    bytes.replace(at, 11, "offset='99'");
    HxvNavigatorAndFormatter navigator;
    navigator.setFilePath(Save("table.hxv"), true);
    EXPECT_FALSE(navigator.isFileHeaderValid());
    EXPECT_FALSE(navigator.isFirstFrameHeaderValid());
    EXPECT_FALSE(navigator.setCurrentFrameByWallClockTime(kStart, 1.0f));
    EXPECT_EQ(ReadAll(navigator), 0);
}

TEST_F(HxvDamagedFileTest, FrameLengthPastTheEndStopsReadingThere) {
    // The data length stands at byte 36 of a frame header.
    PutU32(positions[19] + 36, 0x7FFFFFFF);  // the last frame
    PutU32(positions[12] + 36, 0x00FFFFFF);  // one in the middle
    HxvNavigatorAndFormatter navigator;
    navigator.setFilePath(Save("length.hxv"), true);
    // The last frame no longer fits the file: the one before it is final.
    ASSERT_TRUE(navigator.isFinalFrameHeaderValid());
    // Frame 18 becomes the final one, which gives 1.8 s. Frame 12 is changed as well but does not
    // affect the end found.
    EXPECT_NEAR(navigator.getDuration(), 1.8, 1e-4);
    // Frames 0 to 11 are read, and the reading stops at frame 12 because its length runs past the
    // end of the file.
    EXPECT_EQ(ReadAll(navigator), 12);
    ASSERT_TRUE(navigator.setCurrentFrameByWallClockTime(kStart + 0.5, 1.0f));
    EXPECT_EQ(CurrentBytes(navigator), video.frames[5]);
}

TEST_F(HxvDamagedFileTest, FrameTimesThatAreNotTimesAreNotRead) {
    // A header's time is a double the file declares: infinite, not a number
    // or past the year 3000 it is no time, and the file gives no start time
    // or duration from it.
    const double untimes[] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                              -6.17e92, 1e300, 32503680000.0};
    for (double untime : untimes) {
        // The first frame gives the start time and the last one the end, so each is spoiled in
        // turn. The time is the eight-byte field at byte 4 of the header.
        for (const size_t frame : {size_t{0}, positions.size() - 1}) {
            const std::string good = bytes;
            WriteDouble(untime, reinterpret_cast<uint8_t*>(bytes.data() + positions[frame] + 4));
            HxvNavigatorAndFormatter navigator;
            navigator.setFilePath(Save("untimed.hxv"), true);
            EXPECT_TRUE(std::isfinite(navigator.getStartTime())) << untime << " in frame " << frame;
            EXPECT_TRUE(std::isfinite(navigator.getDuration())) << untime << " in frame " << frame;
            // The good file lasts 1.9 s, so a larger value could only come from the spoiled time.
            EXPECT_LE(navigator.getDuration(), 2.0f) << untime << " in frame " << frame;
            if (frame == 0) {
                EXPECT_FALSE(navigator.isFirstFrameHeaderValid()) << untime;
                EXPECT_EQ(navigator.getStartTime(), 0.0) << untime;
            }
            // Puts the good bytes back, so that the next round has only one spoiled time in the
            // file.
            bytes = good;
        }
        // Read in order, a frame in the middle without a time ends the
        // reading there: no frame is handed out with a time that is no time.
        const std::string good = bytes;
        WriteDouble(untime, reinterpret_cast<uint8_t*>(bytes.data() + positions[7] + 4));
        HxvNavigatorAndFormatter navigator;
        navigator.setFilePath(Save("untimed-middle.hxv"), true);
        // Frames 0 to 6 come out before the spoiled frame 7.
        EXPECT_EQ(ReadAll(navigator), 7) << untime;
        bytes = good;
    }
}

TEST_F(HxvDamagedFileTest, MarkerInsidePictureDataIsNotTakenForAFrame) {
    // A fake frame header inside the last picture: marker, zero checksums,
    // a plausible time, but an offset that does not match where it stands.
    std::string fake(48, '\0');
    WriteUInt32BE(0x0BAFF1ED, reinterpret_cast<uint8_t*>(fake.data()));
    WriteDouble(kStart + 5.0, reinterpret_cast<uint8_t*>(fake.data() + 4));
    WriteUInt32BE(19, reinterpret_cast<uint8_t*>(fake.data() + 20));
    // The fake says it stands at offset 12, while it really lies 88 bytes after the start of frame
    // 19. Its number, 19, is believable, so the offset has to give it away.
    WriteUInt32BE(12, reinterpret_cast<uint8_t*>(fake.data() + 24));
    WriteUInt32BE(500, reinterpret_cast<uint8_t*>(fake.data() + 36));
    // The fake replaces 48 bytes of the picture, starting 40 bytes into it, so the file keeps its
    // size and the real headers stay untouched.
    bytes.replace(positions[19] + 48 + 40, 48, fake);
    HxvNavigatorAndFormatter navigator;
    navigator.setFilePath(Save("marker.hxv"), true);
    ASSERT_TRUE(navigator.isFinalFrameHeaderValid());
    EXPECT_NEAR(navigator.getDuration(), 1.9, 1e-4);
    EXPECT_EQ(ReadAll(navigator), 20);

    uint32_t index = 0;
    const auto* u = reinterpret_cast<const uint8_t*>(bytes.data());
    // The search starts one byte after frame 3's start, so that its own marker is not found again.
    // The index counts from the pointer passed in, hence the + 1 below. The extra 100 bytes take
    // in the whole header of frame 4.
    EXPECT_TRUE(navigator.findFrameStartMarker(u + positions[3] + 1, static_cast<uint32_t>(positions[4] - positions[3] + 100), &index));
    EXPECT_EQ(positions[3] + 1 + index, positions[4]);
    // Checksum bytes beyond the buffer: not a start.
    EXPECT_FALSE(navigator.findFrameStartMarker(u + positions[4], 44, &index));
}

TEST_F(HxvDamagedFileTest, OneFrameFileReadsAndHasNoDuration) {
    // Cutting at the second frame's start leaves the file header and one complete frame.
    bytes.resize(positions[1]);
    HxvNavigatorAndFormatter navigator;
    navigator.setFilePath(Save("one.hxv"), true);
    ASSERT_TRUE(navigator.isFinalFrameHeaderValid());
    // The first and the final frame are the same one, so the difference of their times is exactly
    // 0.
    EXPECT_EQ(navigator.getDuration(), 0.0f);
    EXPECT_TRUE(navigator.setCurrentFrameByWallClockTime(kStart, 1.0f));
    EXPECT_TRUE(navigator.setCurrentFrameByWallClockTimeSmartSearch(kStart, 1.0f, 0.0f));
    // Even 0.05 s after the only frame is outside the file and refused.
    EXPECT_FALSE(navigator.setCurrentFrameByWallClockTime(kStart + 0.05, 1.0f));
    EXPECT_EQ(ReadAll(navigator), 1);
}

TEST_F(HxvDamagedFileTest, TornLastFrameIsLeftOut) {
    // Leaves the last frame's 48-byte header and 52 bytes of its picture, as when writing stops in
    // the middle of a frame.
    bytes.resize(positions[19] + 100);
    HxvNavigatorAndFormatter navigator;
    navigator.setFilePath(Save("torn.hxv"), true);
    ASSERT_TRUE(navigator.isFinalFrameHeaderValid());
    // The header of frame 19 is whole but its data is not, so frame 18 is taken as the final one
    // and 19 frames remain to read.
    EXPECT_NEAR(navigator.getDuration(), 1.8, 1e-4);
    EXPECT_EQ(ReadAll(navigator), 19);
}

}  // namespace
