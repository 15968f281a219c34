/*
 * Checks video files against a recording whose frames and times are known: names, opening,
 * positioning, decoding, splitting, the timing dump and a file that is still growing. The fixture
 * writes the recording with the recorder's own writer, and most tests then read it back through
 * HxvCompressedVideoFile. Frames are compared as stored bytes, so a split has to copy pictures
 * unchanged. Split parts go to the separate folder out, because splitting into the recording's own
 * folder is refused.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/hxv/HxvCompressedVideoFile.h"
#include "CommonLibrary/audioVideo/hxv/HxvFrameReader.h"
#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "recorder/engine/video/HxvVideoFileWriter.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// A whole second, 5f5e1000 in hexadecimal, which is how it appears in the file names below.
constexpr double kStart = 1600000000.0;

// Keeps the picture bytes and drops the other half of each pair, so results compare directly with
// RecordedVideo's frames. The reading starts at the first frame wherever the file was positioned,
// which the opening test relies on.
std::vector<std::vector<uint8_t>> Pictures(CompressedVideoFile* file) {
    std::vector<std::vector<uint8_t>> pictures;
    for (auto& frame : ReadFrames(file)) pictures.push_back(std::move(frame.second));
    return pictures;
}

// Names that begin with the prefix; rfind with position 0 looks at the start of the name and
// nowhere else.
std::vector<std::string> SplitLeftovers(const std::string& folder) {
    std::vector<plat::fs::DirEntry> entries;
    plat::fs::ListDirectory(folder, &entries);
    std::vector<std::string> names;
    for (const auto& e : entries)
        if (e.name.rfind(".HxvSplit", 0) == 0) names.push_back(e.name);
    return names;
}

// The fields after the prefix are the start in hexadecimal seconds, the zone, the folder, the
// channel and the milliseconds. The last may be missing, as in the second case, which then starts
// on the whole second. Milliseconds are a plain number without padding, so 7 means .007 and not
// .7. Both kinds of path separator are accepted, and dots in the prefix or in a folder name do not
// end the name early.
TEST(HxvVideoFileNameTest, BuildsAndParsesNames) {
    struct Case {
        const char* path;
        bool parses;
        const char* prefix;
        double time;
        int offset, folder, channel;
    } cases[] = {
        {"/rec/000/20200913/Cam~5f5e1000~5~0~0~250.hxv", true, "Cam", 1600000000.25, 5, 0, 0},
        {"C:\\rec\\Cam~5f5e1000~8~0~0.hxv", true, "Cam", 1600000000.0, 8, 0, 0},
        {"Court Room.2~5f5e1000~0~0~1~7.hxv", true, "Court Room.2", 1600000000.007, 0, 0, 1},
        {"/rec/a.b/Cam~5f5e1000~0~2~3~999.hxv", true, "Cam", 1600000000.999, 0, 2, 3},
        // Names no writer of the suite makes: too few fields, a start that
        // is not hexadecimal, a signed zone, no extension, a fourth "~".
        {"/rec/Cam~5f5e1000~0~0.hxv", false, "", 0, 0, 0, 0},
        {"/rec/Cam~zz~0~0~0~250.hxv", false, "", 0, 0, 0, 0},
        {"/rec/Cam~5f5e1000~-5~0~0~250.hxv", false, "", 0, 0, 0, 0},
        {"/rec/Cam~5f5e1000~0~0~0~250", false, "", 0, 0, 0, 0},
        {"/rec/Cam~5f5e1000~0~0~0~250~1.hxv", false, "", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        std::string prefix;
        double time = 0;
        int offset = 0, folder = 0, channel = 0;
        ASSERT_EQ(HxvCompressedVideoFile::parseFileName(c.path, &prefix, &time, &offset, &folder, &channel), c.parses)
            << c.path;
        // A refused name has no expected fields, so its outputs are not looked at.
        if (!c.parses) continue;
        EXPECT_EQ(prefix, c.prefix) << c.path;
        // Doubles of this size lie about 2.4e-7 apart, so a fraction such as .999 is not held
        // exactly.
        EXPECT_NEAR(time, c.time, 1e-6) << c.path;
        EXPECT_EQ(offset, c.offset) << c.path;
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(channel, c.channel) << c.path;
    }
    // As the recorder names its video files, the zone without sign.
    EXPECT_EQ(HxvCompressedVideoFile::buildFileName("/rec", "Cam", 1600000000.2509, -5, 0, 0),
              "/rec/Cam~5f5e1000~5~0~0~250.hxv");
    // A whole second still gets its millisecond field, written as 0. The name above shows that
    // milliseconds are cut and not rounded: .2509 gives 250, not 251.
    EXPECT_EQ(HxvCompressedVideoFile::buildFileName("/rec", "Cam", 1600000000.0, 0, 1, 2), "/rec/Cam~5f5e1000~0~1~2~0.hxv");
}

// Records 40 frames at 10 a second, the first at kStart + 0.5. Frame i is therefore at kStart +
// 0.5 + i / 10: frame 10 at kStart + 1.5 and the last, frame 39, at kStart + 4.4. The expected
// numbers in the tests below follow from this.
class HxvVideoFileTest : public ::testing::Test {
protected:
    // Must stay declared before out, whose initialiser uses it.
    testsupport::TempDir dir;
    RecordedVideo video;
    std::string out = dir.file("out");

    void SetUp() override {
        // The last argument of PlainJpeg runs from 0 to 234 in steps of 6, so that neighbouring
        // frames differ and a shifted or swapped frame shows up in a comparison.
        video = WriteRecorderVideo(dir.path(), kStart + 0.5, 10, 40, [](int i) { return PlainJpeg(176, 144, i * 6); });
        ASSERT_TRUE(plat::fs::CreateDirectories(out));
    }
};

TEST_F(HxvVideoFileTest, OpensARecorderFileAndReadsItsFrames) {
    HxvCompressedVideoFile file(video.path.c_str());
    // The recorder's own name parses.
    std::string prefix;
    double nameTime = 0;
    int offset = -1, folder = -1, channel = -1;
    ASSERT_TRUE(HxvCompressedVideoFile::parseFileName(file.getPath(), &prefix, &nameTime, &offset, &folder, &channel));
    EXPECT_EQ(prefix, "Court");
    EXPECT_NEAR(nameTime, kStart + 0.5, 1e-6);
    EXPECT_EQ(channel, 1);

    ASSERT_TRUE(file.isFileValid());
    EXPECT_TRUE(file.isDecodable());
    EXPECT_DOUBLE_EQ(file.getStartTime(), kStart + 0.5);
    // Duration runs from the first frame's time to the last one's: 39 steps of 0.1 give 3.9, not
    // 4.0.
    EXPECT_NEAR(file.getDuration(), 3.9, 1e-4);
    EXPECT_NEAR(file.getEndTime(), kStart + 4.4, 1e-4);
    // A range that merely touches the last frame's time still overlaps. With containment asked
    // for, the file must lie wholly inside, and its end at 4.4 is past the 4 given next.
    EXPECT_TRUE(file.overlapsTimeRange(kStart + 4.4, kStart + 10, false));
    EXPECT_FALSE(file.overlapsTimeRange(kStart, kStart + 4, true));

    double actualTime = 0;
    // Frames 15 and 16 are at 2.0 and 2.1 seconds after kStart, so 2.02 lands on frame 15.
    ASSERT_TRUE(file.setPositionByEpochTime(kStart + 2.02, 1.0f, &actualTime));
    EXPECT_DOUBLE_EQ(actualTime, video.times[15]);
    float actualOffset = 0;
    ASSERT_TRUE(file.setPositionByTimeOffsetFromStart(1.0f, 1.0f, &actualOffset));
    EXPECT_NEAR(actualOffset, 1.0, 1e-4);
    // A refused relative move must not disturb the position: the read below still gets frame 10,
    // set by the offset of 1.0 above.
    EXPECT_FALSE(file.setPositionByTimeOffsetFromCurrent(1.0f, 1.0f, &actualOffset));

    VideoSegmentFrame* frame = nullptr;
    // Starts as true so that a successful read which wrote false here would be noticed.
    bool endOfFile = true;
    ASSERT_TRUE(file.getNextFrame(&frame, &endOfFile, false));
    std::unique_ptr<VideoSegmentFrame> decoded(frame);
    EXPECT_TRUE(endOfFile) << "left as the caller set it";
    EXPECT_EQ(decoded->getImage()->getFormatName(), "RGB");
    EXPECT_EQ(decoded->getImage()->getWidth(), 176u);
    EXPECT_EQ(decoded->getImage()->getHeight(), 144u);
    EXPECT_DOUBLE_EQ(decoded->getEpochTime(), video.times[10]);
    // The file now stands past frame 10, yet the whole recording is expected.
    EXPECT_EQ(Pictures(&file), video.frames);
    EXPECT_TRUE(file.closeFile());
    EXPECT_EQ(Pictures(&file), video.frames) << "reopens on demand";

    // Constructing an object for a path that does not exist is allowed; the failure shows in the
    // calls that follow.
    HxvCompressedVideoFile missing(dir.file("none.hxv").c_str());
    EXPECT_FALSE(missing.isFileValid());
    EXPECT_FALSE(missing.setPositionByEpochTime(kStart + 1, 1.0f, &actualTime));
}

// A FIFO or a folder under a video file's name is refused at once, never
// waited on (a FIFO's open would wait for a writer).
TEST_F(HxvVideoFileTest, AFifoOrAFolderInAFilesPlaceIsNoVideo) {
    ASSERT_EQ(mkfifo(dir.file("fifo.hxv").c_str(), 0600), 0);
    ASSERT_TRUE(plat::fs::CreateDirectories(dir.file("folder.hxv")));
    for (const char* name : {"fifo.hxv", "folder.hxv"}) {
        SCOPED_TRACE(name);
        HxvCompressedVideoFile file(dir.file(name).c_str());
        EXPECT_FALSE(file.isFileValid());
        double actualTime = 0.0;
        EXPECT_FALSE(file.setPositionByEpochTime(kStart + 1, 1.0f, &actualTime));
        // The reader is tried by itself as well, since its own open has to refuse such paths too.
        HxvFrameReader reader;
        EXPECT_FALSE(reader.open(dir.file(name)));
    }
}

// Frame 2 is 2000 equal bytes that do not begin like a JPEG, so decoding it fails. getNextFrame
// has to step over it within one call.
TEST_F(HxvVideoFileTest, DecodedReadingPassesOverAFrameThatDoesNotDecode) {
    const RecordedVideo damaged = WriteRecorderVideo(
        out, kStart, 10, 5,
        [](int i) { return i == 2 ? std::vector<uint8_t>(2000, 0x5A) : PlainJpeg(176, 144, i); }, "Damaged");
    HxvCompressedVideoFile file(damaged.path.c_str());
    float actual = 0;
    ASSERT_TRUE(file.setPositionByTimeOffsetFromStart(0.0f, 1.0f, &actual));
    std::vector<double> times;
    for (;;) {
        VideoSegmentFrame* frame = nullptr;
        bool endOfFile = false;
        // The loop stops at the first false. Were the damaged frame reported that way, two times
        // would be collected and not the four expected.
        if (!file.getNextFrame(&frame, &endOfFile, false)) break;
        std::unique_ptr<VideoSegmentFrame> owned(frame);
        times.push_back(frame->getEpochTime());
    }
    EXPECT_EQ(times, (std::vector<double>{damaged.times[0], damaged.times[1], damaged.times[3], damaged.times[4]}));
}

// Mode 0 writes both parts, 1 the part before the split point and 3 the part after it. A frame
// exactly at the split time belongs to the later part: frame 10 is at kStart + 1.5, so the parts
// hold frames 0 to 9 and 10 to 39.
TEST_F(HxvVideoFileTest, TwoPartSplitMakesFilesNamedByTheirTimes) {
    HxvCompressedVideoFile file(video.path.c_str());
    struct Case {
        int mode;
        bool before, after;
    } cases[] = {{0, true, true}, {1, true, false}, {3, false, true}};
    for (const auto& c : cases) {
        // The part before has the same name in modes 0 and 1, and the part after in modes 0 and 3,
        // so the modes need folders of their own.
        const std::string folder = plat::path::Join(out, std::to_string(c.mode));
        ASSERT_TRUE(plat::fs::CreateDirectories(folder));
        // Both pointers start non-null, so the call has to set a part it does not write to null.
        CompressedVideoFile* before = &file;
        CompressedVideoFile* after = &file;
        ASSERT_TRUE(file.copyAndSplitAtEpochTime(kStart + 1.5, folder, &before, &after, 10.0f, nullptr, nullptr, c.mode))
            << file.getLastErrorText();
        std::unique_ptr<CompressedVideoFile> ownedBefore(before), ownedAfter(after);
        ASSERT_EQ(before != nullptr, c.before);
        ASSERT_EQ(after != nullptr, c.after);
        if (before) {
            // A part is named by the time of its own first frame and keeps the recording's prefix
            // and channel.
            EXPECT_EQ(before->getPath(), HxvCompressedVideoFile::buildFileName(folder, "Court", kStart + 0.5, 0, 0, 1));
            EXPECT_EQ(Pictures(before), std::vector<std::vector<uint8_t>>(video.frames.begin(), video.frames.begin() + 10));
        }
        if (after) {
            EXPECT_EQ(after->getPath(), HxvCompressedVideoFile::buildFileName(folder, "Court", kStart + 1.5, 0, 0, 1));
            EXPECT_TRUE(after->isFileValid());
            EXPECT_EQ(Pictures(after), std::vector<std::vector<uint8_t>>(video.frames.begin() + 10, video.frames.end()));
        }
    }
    // Splitting at the first frame: nothing comes before it.
    CompressedVideoFile* before = nullptr;
    CompressedVideoFile* after = nullptr;
    // An empty part is no failure: the call succeeds, sets before to null and puts the whole
    // recording in the other part.
    ASSERT_TRUE(file.copyAndSplitAtEpochTime(kStart + 0.5, out, &before, &after, 10.0f, nullptr, nullptr, 0));
    std::unique_ptr<CompressedVideoFile> ownedAfter(after);
    EXPECT_EQ(before, nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(Pictures(after), video.frames);
    // The recorder's file and the library's copy of all its frames end alike
    // (the last frame's next-frame offset points at itself): their frames
    // are the same bytes.
    const auto frames = [](const std::string& path) {
        const std::string bytes = testsupport::ReadWholeFile(path);
        // The comparison leaves out everything through the first zero byte and the four bytes
        // after it: with the zero at index 100, it starts at 105. A file without a zero byte gives
        // an empty string, which the check on recorded below would catch.
        const size_t text = bytes.find('\0');
        return text == std::string::npos ? std::string() : bytes.substr(text + 5);
    };
    const std::string recorded = frames(video.path);
    ASSERT_FALSE(recorded.empty());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole binary files.
    EXPECT_TRUE(frames(after->getPath()) == recorded);
}

// The first part would start at the recording's own first frame with the same prefix and channel,
// so in the same folder it would get the recording's name. The split has to be refused before
// anything is written, which the byte comparison at the end confirms.
TEST_F(HxvVideoFileTest, SplitNeverWritesOverItsOwnFile) {
    HxvCompressedVideoFile file(video.path.c_str());
    const std::string original = testsupport::ReadWholeFile(video.path);
    CompressedVideoFile* before = nullptr;
    CompressedVideoFile* after = nullptr;
    EXPECT_FALSE(file.copyAndSplitAtEpochTime(kStart + 1.5, plat::path::Parent(video.path), &before, &after, 10.0f,
                                              nullptr, nullptr, 0));
    EXPECT_EQ(file.getLastErrorText(), "Splitting refused: a part would be written over the file being split.");
    EXPECT_EQ(testsupport::ReadWholeFile(video.path), original);
}

// Looks for temporary files during the split, because one that is removed before the call returns
// could not be found afterwards.
struct TemporaryWatch {
    std::string folder;
    bool sawTemporary = false;
    int calls = 0;
    // Static, so that it can be passed as a plain function pointer; the watch itself arrives
    // through context.
    static bool Take(void* context, double, const char*, unsigned, const std::string*, bool) {
        auto* self = static_cast<TemporaryWatch*>(context);
        ++self->calls;
        if (!SplitLeftovers(self->folder).empty()) self->sawTemporary = true;
        return true;
    }
};

// The points at kStart + 1.0 and kStart + 3.0 are the times of frames 5 and 25, and a frame on a
// point goes to the later part. The parts therefore hold frames 0 to 4, 5 to 24 and 25 to 39,
// which is 5 + 20 + 15 = 40 with none lost or repeated. Mode 0 asks for the three together; 1, 2
// and 3 ask for one of them.
TEST_F(HxvVideoFileTest, ThreePartSplitWritesTheChosenPartsInOnePassWithoutATemporaryFile) {
    HxvCompressedVideoFile file(video.path.c_str());
    const auto& f = video.frames;
    using Frames = std::vector<std::vector<uint8_t>>;
    struct Case {
        int mode;
        bool before, middle, after;
    } cases[] = {{0, true, true, true}, {1, true, false, false}, {2, false, true, false}, {3, false, false, true}};
    for (const auto& c : cases) {
        const std::string folder = plat::path::Join(out, std::to_string(c.mode));
        ASSERT_TRUE(plat::fs::CreateDirectories(folder));
        CompressedVideoFile* before = nullptr;
        CompressedVideoFile* middle = nullptr;
        CompressedVideoFile* after = nullptr;
        ASSERT_TRUE(file.copyAndSplitAtEpochTime(kStart + 1.0, kStart + 3.0, folder, &before, &middle, &after, 10.0f,
                                                 nullptr, nullptr, c.mode))
            << c.mode << ": " << file.getLastErrorText();
        std::unique_ptr<CompressedVideoFile> b(before), m(middle), a(after);
        EXPECT_EQ(before != nullptr, c.before) << c.mode;
        EXPECT_EQ(middle != nullptr, c.middle) << c.mode;
        EXPECT_EQ(after != nullptr, c.after) << c.mode;
        if (before) {
            EXPECT_EQ(Pictures(before), Frames(f.begin(), f.begin() + 5));
        }
        if (middle) {
            EXPECT_EQ(Pictures(middle), Frames(f.begin() + 5, f.begin() + 25));
        }
        if (after) {
            EXPECT_EQ(Pictures(after), Frames(f.begin() + 25, f.end()));
        }
        std::vector<plat::fs::DirEntry> entries;
        plat::fs::ListDirectory(folder, &entries);
        // The flags add up as numbers, giving 3 files for mode 0 and 1 for the others. A stray
        // file that was not handed back would raise the count.
        EXPECT_EQ(entries.size(), static_cast<size_t>(c.before + c.middle + c.after)) << c.mode;
    }

    // Through a callback: the three parts come in one pass over the file, and
    // no temporary file is made for the frames after the first point (the
    // split once wrote them all to one and split that again).
    TemporaryWatch watch{out};
    CompressedVideoFile* parts[3] = {};
    ASSERT_TRUE(file.copyAndSplitAtEpochTime(kStart + 1.0, kStart + 3.0, out, &parts[0], &parts[1], &parts[2], 10.0f,
                                             &TemporaryWatch::Take, &watch, 0));
    for (auto* p : parts) delete p;
    // Without a call the watch would have seen nothing, and the next check would pass without
    // proving anything.
    EXPECT_GT(watch.calls, 0);
    EXPECT_FALSE(watch.sawTemporary);
    EXPECT_TRUE(SplitLeftovers(out).empty());
    // The second point lies far past the last frame at kStart + 4.4, so the split fails; it must
    // give a reason and leave no temporary file behind.
    EXPECT_FALSE(file.copyAndSplitAtEpochTime(kStart + 1.0, kStart + 30.0, out, &parts[0], &parts[1], &parts[2], 10.0f,
                                              nullptr, nullptr, 0));
    EXPECT_FALSE(file.getLastErrorText().empty());
    EXPECT_TRUE(SplitLeftovers(out).empty());
}

// The stamps are 0, 0.04, 0.04 and 0.02 seconds after kStart: frame 2 repeats frame 1's time and
// frame 3 goes back. The handler hears of the backward jump alone, and the dump returns false.
TEST_F(HxvVideoFileTest, TimingDumpReportsDuplicateAndBackwardStamps) {
    const RecordedVideo odd = WriteRecorderVideo(
        out, kStart, 25, 4, [](int i) { return PlainJpeg(64, 48, i); }, "Odd",
        [](int i) { return kStart + (i == 0 ? 0.0 : i == 3 ? 0.02 : 0.04); });
    HxvCompressedVideoFile file(odd.path.c_str());
    std::vector<std::string> told;
    file.setTimeErrorHandler([&told](const std::string& message) { told.push_back(message); });
    std::ostringstream csv;
    EXPECT_FALSE(file.dumpTimingDataAsCsv(&csv));
    EXPECT_EQ(told, std::vector<std::string>{"Error! Backward time stamp jump located!"});
    std::istringstream lines(csv.str());
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) all.push_back(line);
    // The false result does not cut the dump short: the four frames each have a line, including
    // those with odd stamps.
    ASSERT_EQ(all.size(), 4u);
    // The line starts with the frame's time to four decimals and ends with the size of its picture
    // in bytes.
    EXPECT_EQ(all[0], "1600000000.0000, 5.0000, 5000000000," + std::to_string(odd.frames[0].size()));
}

// The writer stays open throughout, so the file is read while it is still being recorded.
TEST_F(HxvVideoFileTest, OpenForReadingSeesAGrowingFile) {
    const HxvFileHeaderInfo info = LiveHeader(kStart, 64, 48);
    HxvVideoFileWriter writer;
    ASSERT_TRUE(writer.Open(out, &info, "Live", kStart));
    auto write = [&](int from, int to) { AppendPlainFrames(writer, kStart, 64, 48, from, to); };
    // The upper bound is not included: this writes frames 0 to 4, whose times span 0.4 seconds.
    // The later call adds 5 to 11, which makes the span 1.1.
    write(0, 5);
    HxvCompressedVideoFile file(writer.GetPath().c_str());
    EXPECT_NEAR(file.getDuration(), 0.4, 1e-4);
    double actual = 0;
    ASSERT_TRUE(file.setPositionByEpochTime(kStart + 0.2, 1.0f, &actual));
    write(5, 12);
    // Opening again picks up the frames added since and has to keep the position, which is still
    // at 0.2 seconds afterwards.
    EXPECT_TRUE(file.openForReading());
    EXPECT_NEAR(file.getDuration(), 1.1, 1e-4);
    EXPECT_DOUBLE_EQ(file.getCurrentEpochTime(), kStart + 0.2);
}

}  // namespace
