/*
 * Checks that a recorded video file can be cut in two at a given time without losing, repeating or
 * altering a frame. The recorder's writer makes a source file, a HxvNavigatorAndFormatter splits
 * it, and the parts are read back frame by frame or collected as bytes through a callback, then
 * compared with the source. Refused and broken splits are checked by their error texts. The paths
 * of both parts belong to the fixture, so a test that splits in a loop deletes the files between
 * rounds. One test leaves splitting aside and writes a file through the same class.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/CompressedImage.h"
#include "CommonLibrary/audioVideo/hxv/HxvNavigatorAndFormatter.h"
#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"
#include "platform/fs/fs.h"
#include "tools/testsupport/temp_dir.h"

namespace {

constexpr double kStart = 1600000000.0;

// One frame reduced to what a split must preserve. The defaulted comparison is exact for all three
// fields, with no tolerance for the time.
struct FrameCopy {
    double time;
    int64_t stamp;
    std::vector<uint8_t> bytes;
    bool operator==(const FrameCopy&) const = default;
};

// Every frame of a file; also walks the offset chain by frame number, which
// only works when each frame points to its neighbours.
std::vector<FrameCopy> ReadPart(const std::string& path, double* startTime = nullptr) {
    HxvNavigatorAndFormatter navigator;
    navigator.setFilePath(path, true);
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void; a
    // bad header is reported and reading goes on.
    EXPECT_TRUE(navigator.isFileHeaderValid()) << path;
    EXPECT_TRUE(navigator.isFinalFrameHeaderValid()) << path;
    if (startTime) *startTime = navigator.getFileHeader().getStartTime();
    std::vector<FrameCopy> frames;
    navigator.setCurrentFrameByTimeOffsetFromStart(0.0, 1.0f);
    // Stops at the first failed read, whether from the end of the file or from an error. A part
    // that breaks off early shows up as a short list when the caller compares it.
    for (;;) {
        VideoSegmentFrame* frame = nullptr;
        bool endOfFile = false;
        if (!navigator.getCurrentFrameAndAdvance(&frame, &endOfFile)) break;
        // The frame belongs to the caller, so its bytes are copied out before this owner deletes
        // it at the end of the round.
        std::unique_ptr<VideoSegmentFrame> owned(frame);
        const Image* image = frame->getImage();
        frames.push_back({frame->getEpochTime(), frame->getHighResolutionTimeStamp(),
                          std::vector<uint8_t>(image->getData(), image->getData() + image->getBytesUsed())});
    }
    // Reading has left the navigator at the end, so the walk runs from the last frame to the
    // first. Testing before decrementing keeps the unsigned index from wrapping: three frames give
    // 2, 1, 0, and an empty list gives no round.
    for (size_t i = frames.size(); i-- > 0;)
        EXPECT_TRUE(navigator.setCurrentFrameByFrameNumber(static_cast<uint32_t>(i))) << path << " frame " << i;
    return frames;
}

// Builds the expected frames with the same stamp formula as WriteRecorderVideo: at 10 frames per
// second frame 3 gets 5000000000 + 300000000 = 5300000000. Stamps follow the index and not the
// time, so frames that share a time can still be told apart. Both formulas must change together.
std::vector<FrameCopy> Original(const RecordedVideo& video, double fps) {
    std::vector<FrameCopy> frames;
    for (size_t i = 0; i < video.frames.size(); ++i)
        frames.push_back({video.times[i], static_cast<int64_t>(5000000000ull + static_cast<uint64_t>(i * 1e9 / fps)),
                          video.frames[i]});
    return frames;
}

// Collects the blocks a split hands to its callback, per part.
struct Collector {
    struct Part {
        std::vector<std::string> blocks;
        int finishedCalls = 0;
        bool blockAfterFinish = false;
    };
    // Keyed by the path given to the split; the first call for a path creates its entry.
    std::map<std::string, Part> parts;
    // Take answers false to every call for this path, which the split must treat as a failed
    // write.
    std::string refusePart;

    // Static so that it can serve as a plain function pointer; the Collector itself travels in
    // context. Data arrives in calls with finished false, and the closing call carries neither
    // data nor length.
    static bool Take(void* context, double time, const char* data, unsigned length, const std::string* partPath,
                     bool finished) {
        auto* self = static_cast<Collector*>(context);
        EXPECT_EQ(time, 0.0);
        Part& part = self->parts[*partPath];
        if (finished) {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(length, 0u);
            ++part.finishedCalls;
        } else {
            // Only noted here; the test that cares checks the flag after the split.
            if (part.finishedCalls > 0) part.blockAfterFinish = true;
            // The length is passed along because blocks hold zero bytes, which would cut off a
            // string built from the pointer alone.
            part.blocks.emplace_back(data, length);
        }
        // The block has been stored by now, so a refused call still leaves its data in the list.
        return *partPath != self->refusePart;
    }
    // Joins the blocks in the order of arrival. An unknown path gives an empty string, and the
    // lookup adds an empty entry for it, which is why this method is not const.
    std::string Joined(const std::string& path) {
        std::string all;
        for (const auto& b : parts[path].blocks) all += b;
        return all;
    }
};

class HxvSplitTest : public ::testing::Test {
protected:
    // Must stay ahead of the two paths: members are initialised in order of declaration, and both
    // paths are built from it.
    testsupport::TempDir dir;
    std::string first = dir.file("first.hxv");
    std::string second = dir.file("second.hxv");

    // Without this a file left by an earlier case would satisfy or spoil the checks on which parts
    // exist.
    void Clear() {
        plat::fs::RemoveFile(first);
        plat::fs::RemoveFile(second);
    }
};

TEST_F(HxvSplitTest, PartsTogetherAreTheOriginalFrames) {
    // Frames 8, 9 and 10 share one time stamp, as a camera can deliver them.
    const RecordedVideo video = WriteRecorderVideo(
        dir.path(), kStart, 10, 20, [](int i) { return PlainJpeg(160, 120, i * 9); }, "Court",
        [](int i) { return kStart + (i >= 8 && i <= 10 ? 0.8 : i * 0.1); });
    struct Case {
        const char* what;
        double time;
        // Also the index of the frame that opens the second part. A time between frames goes to
        // the nearer one: 0.46 is 0.04 from frame 5 and 0.06 from frame 4, so five frames stay in
        // front, while 0.44 leaves four. For the shared stamp 0.8 the first of the three frames is
        // chosen, so 8, 9 and 10 stay together.
        size_t firstCount;
    } cases[] = {
        {"first frame", kStart, 0},
        {"last frame", kStart + 1.9, 19},
        {"middle", kStart + 1.3, 13},
        {"between frames, nearer the later", kStart + 0.46, 5},
        {"between frames, nearer the earlier", kStart + 0.44, 4},
        {"duplicate stamps", kStart + 0.8, 8},
        {"just after duplicate stamps", kStart + 1.1, 11},
    };
    const auto original = Original(video, 10);
    for (const auto& c : cases) {
        Clear();
        // A new navigator for each case, so that no reading position carries over from the split
        // before.
        HxvNavigatorAndFormatter source;
        source.setFilePath(video.path, true);
        ASSERT_TRUE(source.splitAtCurrentFrame(c.time, first, second, 1.0f, nullptr, nullptr, 0))
            << c.what << ": " << source.getLastErrorText();
        std::vector<FrameCopy> joined;
        if (c.firstCount > 0) {
            double start = 0;
            joined = ReadPart(first, &start);
            EXPECT_DOUBLE_EQ(start, kStart) << c.what;
        } else {
            EXPECT_FALSE(plat::fs::Exists(first)) << c.what << ": an empty part makes no file";
        }
        EXPECT_EQ(joined.size(), c.firstCount) << c.what;
        double secondStart = 0;
        const auto after = ReadPart(second, &secondStart);
        ASSERT_FALSE(after.empty()) << c.what;
        // The second part has its own start time in the header, that of its first frame, here
        // within half a millisecond; the first part keeps the start of the source.
        EXPECT_NEAR(secondStart, after.front().time, 0.0005) << c.what;
        joined.insert(joined.end(), after.begin(), after.end());
        EXPECT_EQ(joined, original) << c.what;
    }
}

// Mode 1 writes the first part alone and mode 3 the second alone. Modes 2 and 7 write neither, yet
// the split still reports success. The cut at 0.5 s leaves 5 of the 12 frames in front and 7
// behind.
TEST_F(HxvSplitTest, ModesWriteOnlyTheirPart) {
    const RecordedVideo video =
        WriteRecorderVideo(dir.path(), kStart, 10, 12, [](int i) { return PlainJpeg(160, 120, i * 20); });
    const auto original = Original(video, 10);
    struct Case {
        int mode;
        bool firstFile;
        bool secondFile;
    } cases[] = {{1, true, false}, {3, false, true}, {2, false, false}, {7, false, false}};
    for (const auto& c : cases) {
        Clear();
        HxvNavigatorAndFormatter source;
        source.setFilePath(video.path, true);
        ASSERT_TRUE(source.splitAtCurrentFrame(kStart + 0.5, first, second, 1.0f, nullptr, nullptr, c.mode)) << c.mode;
        EXPECT_EQ(plat::fs::Exists(first), c.firstFile) << c.mode;
        EXPECT_EQ(plat::fs::Exists(second), c.secondFile) << c.mode;
        if (c.firstFile) {
            EXPECT_EQ(ReadPart(first), std::vector<FrameCopy>(original.begin(), original.begin() + 5));
        }
        if (c.secondFile) {
            EXPECT_EQ(ReadPart(second), std::vector<FrameCopy>(original.begin() + 5, original.end()));
        }
    }
}

TEST_F(HxvSplitTest, CallbackReceivesTheSameBytesInBlocks) {
    const RecordedVideo video =
        WriteRecorderVideo(dir.path(), kStart, 10, 12, [](int i) { return PlainJpeg(160, 120, i * 20); });
    // This split to disk supplies the reference bytes for the callback split of the same source at
    // the same time.
    HxvNavigatorAndFormatter onDisk;
    onDisk.setFilePath(video.path, true);
    ASSERT_TRUE(onDisk.splitAtCurrentFrame(kStart + 0.7, first, second, 1.0f, nullptr, nullptr, 0));

    Collector collector;
    HxvNavigatorAndFormatter source;
    source.setFilePath(video.path, true);
    // Different names from the reference files: with a callback the paths only label the blocks,
    // and no file may appear under them.
    const std::string firstAlias = dir.file("a.hxv"), secondAlias = dir.file("b.hxv");
    ASSERT_TRUE(source.splitAtCurrentFrame(kStart + 0.7, firstAlias, secondAlias, 1.0f, &Collector::Take, &collector, 0));
    EXPECT_FALSE(plat::fs::Exists(firstAlias));
    EXPECT_FALSE(plat::fs::Exists(secondAlias));
    struct Expect {
        std::string path, file;
        size_t frames;
    } expects[] = {{firstAlias, first, 7}, {secondAlias, second, 5}};
    for (const auto& e : expects) {
        // If the split never called back for this path, the lookup yields an empty part and the
        // count of finishing calls fails.
        const Collector::Part& part = collector.parts[e.path];
        EXPECT_EQ(part.finishedCalls, 1);
        EXPECT_FALSE(part.blockAfterFinish);
        // The header block (text, a zero byte, a zero word), then a frame
        // header and a picture per frame.
        ASSERT_EQ(part.blocks.size(), 1 + 2 * e.frames);
        // Five bytes are the one zero byte and the four of the zero word.
        EXPECT_EQ(part.blocks[0].substr(part.blocks[0].size() - 5), std::string(5, '\0'));
        // Frame headers sit at the odd indexes: 7 frames give 15 blocks, with headers at 1, 3, up
        // to 13 and pictures at 2, 4, up to 14.
        for (size_t i = 0; i < e.frames; ++i) EXPECT_EQ(part.blocks[1 + 2 * i].size(), 48u);
        EXPECT_EQ(collector.Joined(e.path), testsupport::ReadWholeFile(e.file));
    }
}

TEST_F(HxvSplitTest, FailuresSayWhy) {
    const RecordedVideo video =
        WriteRecorderVideo(dir.path(), kStart, 10, 12, [](int i) { return PlainJpeg(160, 120, i * 20); });
    HxvNavigatorAndFormatter source;
    source.setFilePath(video.path, true);
    // The 12 frames lie from 0 to 1.1 s after kStart, so both 2.1 s after it and 0.5 s before it
    // are outside, and neither attempt may leave a file.
    EXPECT_FALSE(source.splitAtCurrentFrame(kStart + 2.1, first, second, 1.0f, nullptr, nullptr, 0));
    EXPECT_EQ(source.getLastErrorText(), "Splitting at requested point not possible: point was not within this file.");
    EXPECT_FALSE(source.splitAtCurrentFrame(kStart - 0.5, first, second, 1.0f, nullptr, nullptr, 0));
    EXPECT_FALSE(plat::fs::Exists(first));
    EXPECT_FALSE(plat::fs::Exists(second));

    Collector collector;
    collector.refusePart = first;
    // The refusal meets the very first block of the part, so the message speaks of its header.
    EXPECT_FALSE(source.splitAtCurrentFrame(kStart + 0.5, first, second, 1.0f, &Collector::Take, &collector, 0));
    EXPECT_EQ(source.getLastErrorText(), "Failed to write header of first split part, path was \"" + first + "\"");

    // Mode 3 goes straight to the second part, whose folder does not exist. The text is checked by
    // its beginning only: rfind with position 0 finds a match at the start or none.
    EXPECT_FALSE(source.splitAtCurrentFrame(kStart + 0.5, first, dir.file("no/such/folder/b.hxv"), 1.0f, nullptr,
                                            nullptr, 3));
    EXPECT_EQ(source.getLastErrorText().rfind("Failed to write header of second split part", 0), 0u);
    // A frame in the middle that cannot be read: the split does not end
    // short and call that success.
    std::string bytes = testsupport::ReadWholeFile(video.path);
    // The first zero byte ends the header text; adding 5 skips it and the four-byte zero word,
    // which leads to the header of frame 0.
    size_t at = bytes.find('\0') + 5;
    // Each frame takes a 48-byte header plus its picture, so six steps pass frames 0 to 5 and stop
    // at the header of frame 6.
    for (int i = 0; i < 6; ++i) at += 48 + video.frames[i].size();
    bytes[at] = 0;  // frame 6 loses its marker
    const std::string damaged = dir.file("damaged.hxv");
    ASSERT_TRUE(testsupport::WriteWholeFile(damaged, bytes));
    HxvNavigatorAndFormatter broken;
    broken.setFilePath(damaged, true);
    // The cut at 0.3 s lies before the damage, so the split finds its place and meets the
    // unreadable frame only while copying.
    EXPECT_FALSE(broken.splitAtCurrentFrame(kStart + 0.3, first, second, 1.0f, nullptr, nullptr, 0));
    EXPECT_EQ(broken.getLastErrorText(),
              "Splitting stopped before the final frame: a frame of this file could not be read.");
}

TEST_F(HxvSplitTest, WrittenFileIsAValidVideoFile) {
    HxvNavigatorAndFormatter writer;
    // False here, where the readers pass true: the file does not exist until createFile makes it.
    writer.setFilePath(first, false);
    ASSERT_TRUE(writer.createFile(kStart, 1000000000, 160, 120, 10, "JPEG", nullptr, nullptr));
    std::vector<FrameCopy> written;
    for (int i = 0; i < 3; ++i) {
        const auto jpeg = PlainJpeg(160, 120, i * 50);
        auto* image = new CompressedImage(160, 120, static_cast<uint32_t>(jpeg.size()), "JPEG");
        ASSERT_TRUE(image->allocateBuffer());
        std::copy(jpeg.begin(), jpeg.end(), image->getData());
        // Readers take this count, not the size of the buffer, as the length of the picture.
        image->setBytesUsed(static_cast<uint32_t>(jpeg.size()));
        VideoSegmentFrame frame(image, kStart + i * 0.1, 100 + i);
        // The second argument marks the last frame. Appending it also closes the file, which is
        // why there is no close call before the isOpen check.
        ASSERT_TRUE(writer.appendFrame(&frame, i == 2, nullptr, nullptr));
        written.push_back({kStart + i * 0.1, 100 + i, jpeg});
    }
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(ReadPart(first), written);
    // The file's own bytes: the last frame points to itself.
    HxvNavigatorAndFormatter reader;
    reader.setFilePath(first, true);
    HxvFrameHeader finalHeader(&reader.getFileHeader());
    ASSERT_TRUE(reader.getFinalFrameHeader(finalHeader));
    EXPECT_EQ(finalHeader.getFrameNumber(), 2u);
    EXPECT_EQ(finalHeader.getOffsetToNextFrame(), finalHeader.getOffsetToThisFrame());
    // Offsets count from the header of frame 0, not from the start of the file: frame 1 begins
    // after one 48-byte header and the first picture.
    EXPECT_EQ(finalHeader.getOffsetToPriorFrame(), 48u + written[0].bytes.size());
}

}  // namespace
