/*
 * Tests the class that measures, reads, splits and writes files of MPEG audio frames, mostly on
 * ten frames of 144 bytes and 0.036 s each. The frames are numbered, so a lost, repeated or
 * misplaced one shows when parts are joined and compared with the source. A test writes its source
 * into a temporary folder and parses the first frame before it seeks or splits. Split parts go to
 * files or to a callback, and a failed split must leave neither parts nor a reported time. Disk
 * failures are injected through process-wide hooks that share counters, which have to be reset
 * before each use.
 */
#include "CommonLibrary/audioVideo/MpegAudioFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/tests/Mp3Fixtures.h"
#include "platform/fs/fs.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using mediatest::FrameNumbers;
using mediatest::NumberedFrames;

TEST(MpegAudioFile, DecodesHeadersAndFrameLengths) {
    struct Case {
        uint8_t bytes[4];
        bool sync;
        // A recognised sync does not mean a usable header: a field with a reserved or unusable
        // code comes out as 0, and a 0 in rate or bit rate must give the length 0 instead of a
        // division by zero.
        unsigned kbps, rate, samples, length;
        int channelMode;
    };
    const Case cases[] = {
        {{0xFF, 0xF3, 0x48, 0xC0}, true, 32, 16000, 576, 144, 3},   // the recorder's channel frames
        {{0xFF, 0xFB, 0x90, 0x00}, true, 128, 44100, 1152, 417, 0},  // MPEG-1 layer III
        {{0xFF, 0xFB, 0x92, 0x00}, true, 128, 44100, 1152, 418, 0},  // ... with padding
        {{0xFF, 0xE3, 0x48, 0xC0}, true, 32, 8000, 576, 288, 3},    // MPEG-2.5
        {{0xFF, 0xEB, 0x48, 0xC0}, true, 0, 0, 0, 0, 3},            // reserved version
        {{0xFF, 0xF3, 0x08, 0xC0}, true, 0, 16000, 576, 0, 3},      // free format
        {{0xFF, 0xF3, 0xF8, 0xC0}, true, 0, 16000, 576, 0, 3},      // bad bit-rate index
        {{0xFF, 0xF3, 0x4C, 0xC0}, true, 32, 0, 576, 0, 3},         // reserved rate
        {{'I', 'D', '3', 0x03}, false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        MpegFrameHeader h;
        EXPECT_EQ(MpegAudioFile::decodeFrameHeader(c.bytes, &h), c.sync);
        // Without a sync the header's fields are not looked at, so nothing is promised about their
        // contents.
        if (!c.sync) continue;
        EXPECT_EQ(h.bitrateKbps, c.kbps) << int(c.bytes[2]);
        EXPECT_EQ(h.sampleRate, c.rate) << int(c.bytes[2]);
        EXPECT_EQ(h.samplesPerFrame, c.samples) << int(c.bytes[1]);
        // The length is samples / 8 * bit rate / sample rate, rounded down, plus the padding byte:
        // 72 * 32000 / 16000 = 144, and 144 * 128000 / 44100 = 417.96, which gives 417, or 418
        // with padding.
        EXPECT_EQ(MpegAudioFile::frameLengthInBytes(h.samplesPerFrame, h.bitrateKbps, h.sampleRate, h.padding),
                  c.length);
        EXPECT_EQ(h.channelMode, c.channelMode);
    }
}

// Gives each test its own temporary folder, so fixed names such as a.mp3 do not meet between
// tests.
class MpegFileTest : public testing::Test {
protected:
    // Returns the path, so that a file object can be built on the same line as its contents.
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_.file(name);
        EXPECT_TRUE(testsupport::WriteWholeFile(path, bytes));
        return path;
    }
    testsupport::TempDir dir_;
};

TEST_F(MpegFileTest, MeasuresSeeksAndReads) {
    MpegAudioFile file(Write("a.mp3", NumberedFrames(10)));
    ASSERT_TRUE(file.parseAndBufferFirstFrame(false));
    EXPECT_EQ(file.getFrameLength(), 144u);
    EXPECT_FLOAT_EQ(file.getFrameDuration(), 0.036f);
    EXPECT_FLOAT_EQ(file.getFileDuration(), 0.36f);

    float actual = -1.0f;
    ASSERT_TRUE(file.seekToTimeOffset(0.05f, &actual));
    // 0.05 / 0.036 is 1.39, so the seek goes back to the start of frame 1 and reports that frame's
    // time, not the one asked for.
    EXPECT_EQ(file.getCurrentByteOffset(), 144u);
    EXPECT_FLOAT_EQ(actual, 0.036f);
    // Times that are whole frame counts land on that frame despite rounding.
    for (int k = 0; k <= 10; ++k) {
        // The float product can fall just under a frame's start, and plain rounding down would
        // then land one frame early. The last round, k = 10, is the end of the file, which is a
        // valid position.
        ASSERT_TRUE(file.seekToTimeOffset(k * 0.036f, &actual)) << k;
        EXPECT_EQ(file.getCurrentByteOffset(), 144u * k) << k;
    }
    EXPECT_FALSE(file.seekToTimeOffset(0.37f, &actual));
    EXPECT_FALSE(file.seekToTimeOffset(-0.01f, &actual));
    // 1440 is where the loop's last seek left the file.
    EXPECT_EQ(file.getCurrentByteOffset(), 1440u) << "a refused seek does not move";

    ASSERT_TRUE(file.seekToTimeOffset(0.3f));  // frame 8
    std::vector<char> buffer(4 * 144);
    unsigned read = 0;
    bool eof = false;
    // Only frames 8 and 9 are left, so the call returns false although it delivered 288 bytes. A
    // caller has to use the byte count and the eof flag, not just the result.
    EXPECT_FALSE(file.readFrames(4, buffer.data(), static_cast<unsigned>(buffer.size()), &read, &eof));
    EXPECT_EQ(read, 288u);
    EXPECT_TRUE(eof);
    // Never past the caller's buffer.
    ASSERT_TRUE(file.seekToTimeOffset(0.0f));
    // Four frames would need 576 bytes. The buffer size wins and the call still succeeds, so the
    // data may end inside a frame: 200 bytes are one frame and 56 bytes of the next.
    EXPECT_TRUE(file.readFrames(4, buffer.data(), 200, &read, &eof));
    EXPECT_EQ(read, 200u);
    EXPECT_FALSE(file.readFrames(0, buffer.data(), 200, &read, &eof));
}

TEST_F(MpegFileTest, SyncTakesTheOtherFilesByteAndCloseReopensOnDemand) {
    const std::string path = Write("a.mp3", NumberedFrames(10));
    MpegAudioFile a(path), b(path);
    ASSERT_TRUE(a.parseAndBufferFirstFrame(false));
    ASSERT_TRUE(a.seekToTimeOffset(0.1f));
    // b has not parsed anything yet and still takes over the position. 0.1 / 0.036 is 2.78, so a
    // stands at frame 2, byte 288.
    ASSERT_TRUE(b.syncPositionWith(&a));
    EXPECT_EQ(b.getCurrentByteOffset(), 288u);
    a.close();
    ASSERT_TRUE(b.syncPositionWith(&a)) << "a closed file is read next from its start";
    EXPECT_EQ(b.getCurrentByteOffset(), 0u);
    std::vector<char> buffer(144);
    unsigned read = 0;
    bool eof = false;
    ASSERT_TRUE(a.readFrames(1, buffer.data(), 144, &read, &eof)) << "reopens on demand";
    EXPECT_EQ(FrameNumbers(std::string(buffer.data(), 144)), "0,");
}

// Every frame of the file once, in order, across the parts written.
std::string Joined(const std::vector<std::string>& parts) {
    std::string all;
    for (const std::string& p : parts) all += p;
    return all;
}

// Splits one source at chosen times and checks the parts, the reported time and the read position,
// for accepted and refused split points alike.
TEST_F(MpegFileTest, TwoPartSplitsHoldEveryFrameOnceOrFailWithAReason) {
    const std::string source = NumberedFrames(10);
    struct Case {
        double seconds;
        float tolerance;
        bool ok;
        uint32_t firstFrames;  // frames before the split
        const char* error;
    };
    // A split point moves back to the start of its frame: 0.17 falls in frame 4, which starts at
    // 0.144, a move of 0.026 s. That fits a tolerance of 0.036 but not one of 0.01. Lying outside
    // the file is a separate refusal, which a wide tolerance does not lift, as 0.5 with 0.1 shows.
    const Case cases[] = {
        {0.0, 0.01f, true, 0, ""},         // first frame: the first part is empty
        {0.17, 0.036f, true, 4, ""},       // middle, moved back to its frame
        {0.324, 0.01f, true, 9, ""},       // last frame
        {0.36, 0.01f, true, 10, ""},       // the very end: the second part is empty
        {0.36 + 9e-7, 0.01f, true, 10, ""},  // the end, as rounded by epoch-time arithmetic
        {0.3605, 0.01f, false, 0, "Split point(s) not in this file."},  // past the end
        {0.5, 0.1f, false, 0, "Split point(s) not in this file."},
        {0.17, 0.01f, false, 0, "Set position to split point was not in tolerance."},
    };
    int run = 0;
    for (const Case& c : cases) {
        // New names for every case, so the checks for absent parts cannot find a file of an
        // earlier case.
        const std::string path = Write("s" + std::to_string(run) + ".mp3", source);
        const std::string first = dir_.file("first" + std::to_string(run));
        const std::string second = dir_.file("second" + std::to_string(run));
        ++run;
        MpegAudioFile file(path);
        ASSERT_TRUE(file.parseAndBufferFirstFrame(false));
        // Puts the read position at frame 3, away from the start and from the tested split points,
        // so a split that moved it would be noticed.
        ASSERT_TRUE(file.seekToTimeOffset(0.108f));
        // A value no split can report, which shows whether a failure wrote to it.
        double actual = -7.0;
        const bool ok = file.copyAndSplitAtOffset(c.seconds, &actual, first, second, c.tolerance, nullptr, nullptr,
                                                  kSplitAllParts, false);
        ASSERT_EQ(ok, c.ok) << c.seconds << " " << file.getLastErrorText();
        // Stands before the branch on failure, so it holds for refused splits as well.
        EXPECT_EQ(file.getCurrentByteOffset(), 3 * 144u) << "the read position is kept";
        if (!ok) {
            EXPECT_EQ(file.getLastErrorText(), c.error);
            EXPECT_EQ(actual, -7.0) << "no actual time after a failure";
            continue;
        }
        // The tolerance leaves room for float arithmetic but is far below a frame, so a split one
        // frame off would fail.
        EXPECT_NEAR(actual, c.firstFrames * 0.036, 1e-5);
        const std::string a = testsupport::ReadWholeFile(first);
        const std::string b = testsupport::ReadWholeFile(second);
        EXPECT_EQ(a.size(), c.firstFrames * 144u);
        // A part without a file reads as an empty string, so the same comparison serves splits at
        // the very start and the very end.
        EXPECT_EQ(Joined({a, b}), source) << c.seconds;
        struct stat info {};
        EXPECT_EQ(::stat(first.c_str(), &info) == 0, c.firstFrames > 0) << "an empty part makes no file";
        EXPECT_EQ(::stat(second.c_str(), &info) == 0, c.firstFrames < 10);
    }
}

// Uses one file object for several splits in a row, which also shows that a split leaves it fit
// for the next one.
TEST_F(MpegFileTest, ThreePartSplitsAndTheirModes) {
    const std::string source = NumberedFrames(10);
    const std::string path = Write("t.mp3", source);
    MpegAudioFile file(path);
    ASSERT_TRUE(file.parseAndBufferFirstFrame(false));
    double a1 = -1, a2 = -1;
    const std::string p1 = dir_.file("p1"), p2 = dir_.file("p2"), p3 = dir_.file("p3");
    // 0.08 falls in frame 2 (0.072) and 0.2 in frame 5 (0.18). The moves of 0.008 and 0.02 s are
    // within the tolerance of 0.036.
    ASSERT_TRUE(file.copyAndSplitAtOffset(0.08, 0.2, &a1, &a2, p1, p2, p3, 0.036f, nullptr, nullptr, kSplitAllParts,
                                          false))
        << file.getLastErrorText();
    EXPECT_NEAR(a1, 0.072, 1e-6);
    EXPECT_NEAR(a2, 0.18, 1e-6);
    EXPECT_EQ(FrameNumbers(testsupport::ReadWholeFile(p1)), "0,1,");
    EXPECT_EQ(FrameNumbers(testsupport::ReadWholeFile(p2)), "2,3,4,");
    EXPECT_EQ(FrameNumbers(testsupport::ReadWholeFile(p3)), "5,6,7,8,9,");

    const std::string m = dir_.file("m");
    // With only the middle part asked for, the paths of the outer parts may be empty.
    ASSERT_TRUE(file.copyAndSplitAtOffset(0.08, 0.2, &a1, &a2, "", m, "", 0.036f, nullptr, nullptr, kSplitMiddlePart,
                                          false));
    EXPECT_EQ(FrameNumbers(testsupport::ReadWholeFile(m)), "2,3,4,");

    struct Refused {
        double first, second;
        const char* error;
    };
    // A first split at 0.0 is refused here, though a two-part split accepts it. The others are a
    // second point past the end and two points in the wrong order, which share one message.
    for (const Refused& r : {Refused{0.0, 0.2, "Set position to split point was not in tolerance."},
                             Refused{0.1, 0.5, "Split point(s) not in this file."},
                             Refused{0.2, 0.1, "Split point(s) not in this file."}}) {
        EXPECT_FALSE(file.copyAndSplitAtOffset(r.first, r.second, &a1, &a2, p1, p2, p3, 0.036f, nullptr, nullptr,
                                               kSplitAllParts, false));
        EXPECT_EQ(file.getLastErrorText(), r.error);
    }
}

// Collects what a split hands to its callback. A part begins with the first call after the
// previous one finished and ends with a call that has the finished flag set, so parts must arrive
// one after another, not interleaved.
struct Received {
    std::vector<std::string> parts;
    std::vector<std::string> paths;
    bool open = false;
    int refuseAt = -1;  // refuse the part with this index
    bool Add(const char* data, unsigned length, const std::string* path, bool finished) {
        // The path is read on the call that opens a part and not on the later ones.
        if (!open) {
            parts.emplace_back();
            paths.push_back(*path);
            open = true;
        }
        if (finished) {
            open = false;
            // A part is refused on its finishing call, after its data was taken. The default of -1
            // matches no index. Bytes passed along with the finished flag are not kept, so they
            // would show up as missing when compared with the source.
            return static_cast<int>(parts.size()) - 1 != refuseAt;
        }
        parts.back().append(data, length);
        return true;
    }
};

// Plain function in the shape the split expects; the context pointer leads back to the collecting
// object.
bool Receive(void* context, double time, const char* data, unsigned length, const std::string* path, bool finished) {
    EXPECT_EQ(time, 0.0);
    return static_cast<Received*>(context)->Add(data, length, path, finished);
}

TEST_F(MpegFileTest, CallbackReceivesPartsInsteadOfFilesAndMayRefuse) {
    const std::string source = NumberedFrames(10);
    MpegAudioFile file(Write("c.mp3", source));
    ASSERT_TRUE(file.parseAndBufferFirstFrame(false));
    Received received;
    double actual = 0;
    ASSERT_TRUE(file.copyAndSplitAtOffset(0.144, &actual, dir_.file("x1"), dir_.file("x2"), 0.01f, &Receive,
                                          &received, kSplitAllParts, false));
    ASSERT_EQ(received.parts.size(), 2u);
    // The second part comes first, as the sealer has always received them.
    EXPECT_EQ(received.paths[0], dir_.file("x2"));
    // Parts are stored in order of arrival, so they are swapped to restore the order of the
    // source.
    EXPECT_EQ(Joined({received.parts[1], received.parts[0]}), source);
    struct stat info {};
    EXPECT_NE(::stat(dir_.file("x1").c_str(), &info), 0) << "no file is made with a callback";

    Received refusing;
    // Index 0 is the first part to arrive, which is the one meant for path b. One refusal is
    // enough to fail the whole split.
    refusing.refuseAt = 0;
    EXPECT_FALSE(file.copyAndSplitAtOffset(0.144, &actual, "a", "b", 0.01f, &Receive, &refusing, kSplitAllParts,
                                           false));
    EXPECT_NE(file.getLastErrorText().find("refused"), std::string::npos) << file.getLastErrorText();
}

TEST_F(MpegFileTest, SplitNeverWritesOverTheFileItSplits) {
    const std::string source = NumberedFrames(10);
    const std::string path = Write("self.mp3", source);
    MpegAudioFile file(path);
    ASSERT_TRUE(file.parseAndBufferFirstFrame(false));
    double actual = 0;
    // The first part's path is the source itself; opening it for writing would empty the file
    // before its frames were copied.
    EXPECT_FALSE(file.copyAndSplitAtOffset(0.144, &actual, path, dir_.file("rest"), 0.01f, nullptr, nullptr,
                                           kSplitAllParts, false));
    EXPECT_NE(file.getLastErrorText().find("overwrite"), std::string::npos);
    EXPECT_EQ(testsupport::ReadWholeFile(path), source);
}

// The first part's folder does not exist, so that part fails at opening, at a time when the second
// is already complete on disk.
TEST_F(MpegFileTest, WriteFailureIsReported) {
    MpegAudioFile file(Write("w.mp3", NumberedFrames(10)));
    ASSERT_TRUE(file.parseAndBufferFirstFrame(false));
    double actual = -3;
    EXPECT_FALSE(file.copyAndSplitAtOffset(0.144, &actual, dir_.file("no/such/folder/a"), dir_.file("b"), 0.01f,
                                           nullptr, nullptr, kSplitAllParts, false));
    EXPECT_NE(file.getLastErrorText().find("First part write failed."), std::string::npos)
        << file.getLastErrorText();
    EXPECT_EQ(actual, -3);
    // The second part, written before the first failed, is gone again.
    EXPECT_FALSE(plat::fs::Exists(dir_.file("b")));
}

// Write and fsync failures of the n-th part written (counted from 1; 0 never).
int failingWrite = 0;
// Counts from 1 as well; the counter is raised before the comparison, so 0 matches no call.
int failingSync = 0;
// Counts the parts written, not the write calls: a part written in several calls raises it once.
// syncs goes up with every call of its hook.
int writes = 0;
int syncs = 0;
// Files told apart by inode (a closed part's descriptor number comes back).
ino_t fullFile = 0;
// The file of the previous write; a change of file is what marks the start of a new part.
ino_t lastFile = 0;
// Gives 0 when there is no inode to be had; fullFile and lastFile use 0 for none.
ino_t FileOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}
// The disk fills during the failing write: it takes half of it, then nothing.
size_t LimitWrites(int fd, size_t wanted) {
    const ino_t file = FileOf(fd);
    // Once full, a file stays full, so repeating the write for the remaining half cannot succeed.
    if (file == fullFile) return 0;
    if (file != lastFile) ++writes;
    lastFile = file;
    if (writes != failingWrite) return wanted;
    fullFile = file;
    return wanted / 2;
}
// Returns an errno value, where 0 stands for success.
int FailSyncs(int) { return ++syncs == failingSync ? EIO : 0; }

// Makes each stage of a split fail in turn and expects an empty output folder, an unchanged source
// and an untouched result time. The numbers in the table follow the order of writing: the second
// part before the first in two-way splits, and front to back in three-way ones.
TEST_F(MpegFileTest, AFailedSplitLeavesNoPartBehind) {
    const std::string source = NumberedFrames(10);
    const std::string path = Write("source.mp3", source);
    struct Case {
        const char* name;
        bool threeWay;
        int mode;
        int write;  // the part write that fails
        int sync;   // the part fsync that fails
    } cases[] = {
        {"two-way, second part's write (written first)", false, kSplitAllParts, 1, 0},
        {"two-way, first part's write after the second was done", false, kSplitAllParts, 2, 0},
        {"two-way, first part's fsync after the second was done", false, kSplitAllParts, 0, 2},
        {"two-way, only the second part, its fsync", false, kSplitLastPart, 0, 1},
        {"three-way, middle part's write", true, kSplitAllParts, 2, 0},
        {"three-way, last part's fsync", true, kSplitAllParts, 0, 3},
        {"three-way, only the middle part, its write", true, kSplitMiddlePart, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, named by its place in the table, so that whatever the listing
        // finds was left by this very split.
        const std::string out = dir_.file(std::string("out") + std::to_string(&c - cases));
        ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
        MpegAudioFile file(path);
        ASSERT_TRUE(file.parseAndBufferFirstFrame(false));
        // Counters of the previous case would shift the numbering of the parts, so they go back to
        // 0 before the hooks are set.
        writes = syncs = 0;
        fullFile = lastFile = 0;
        failingWrite = c.write;
        failingSync = c.sync;
        plat::fs::SetAppendLimitForTesting(&LimitWrites);
        MpegAudioFile::SetSyncHookForTesting(&FailSyncs);
        double a1 = -1, a2 = -1;
        // The result is kept and checked later, because the hooks have to be removed first,
        // whatever the outcome. The split points give 2, 4 and 4 frames, or 4 and 6, so no part is
        // empty and each one counts.
        const bool ok = c.threeWay ? file.copyAndSplitAtOffset(0.072, 0.216, &a1, &a2, out + "/1", out + "/2",
                                                               out + "/3", 0.01f, nullptr, nullptr, c.mode, false)
                                   : file.copyAndSplitAtOffset(0.144, &a1, out + "/1", out + "/2", 0.01f, nullptr,
                                                               nullptr, c.mode, false);
        plat::fs::SetAppendLimitForTesting(nullptr);
        MpegAudioFile::SetSyncHookForTesting(nullptr);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(file.getLastErrorText().empty());
        EXPECT_EQ(a1, -1);
        std::vector<plat::fs::DirEntry> left;
        ASSERT_TRUE(plat::fs::ListDirectory(out, &left));
        for (const auto& entry : left) ADD_FAILURE() << "left behind: " << entry.name;
        EXPECT_EQ(testsupport::ReadWholeFile(path), source);
    }
    // Without a failure the same splits write their parts, flushed.
    MpegAudioFile file(path);
    double a1 = 0;
    ASSERT_TRUE(file.copyAndSplitAtOffset(0.144, &a1, dir_.file("ok1"), dir_.file("ok2"), 0.01f, nullptr, nullptr,
                                          kSplitAllParts, false));
    EXPECT_EQ(testsupport::ReadWholeFile(dir_.file("ok1")) + testsupport::ReadWholeFile(dir_.file("ok2")), source);
}

TEST_F(MpegFileTest, WritesANewFileWholeWritesOnly) {
    const std::string path = dir_.file("new.mp3");
    ASSERT_TRUE(testsupport::WriteWholeFile(path, "old content that is emptied"));
    MpegAudioFile file(path);
    ASSERT_TRUE(file.openForWriting());
    const std::string frames = NumberedFrames(4);
    EXPECT_TRUE(file.writeBytes(frames.data(), 288));
    // A full disk takes half of the next write: the file stays at its last whole write.
    writes = 0;
    // With lastFile cleared, the next write counts as number 1 and fails, although the file
    // already holds 288 bytes.
    fullFile = lastFile = 0;
    failingWrite = 1;
    plat::fs::SetAppendLimitForTesting(&LimitWrites);
    // The hook lets 144 of the 288 bytes through. They must be taken back, or the repeated write
    // would follow half a write and the final comparison would fail.
    EXPECT_FALSE(file.writeBytes(frames.data() + 288, 288));
    plat::fs::SetAppendLimitForTesting(nullptr);
    EXPECT_FALSE(file.getLastErrorText().empty());
    EXPECT_TRUE(file.writeBytes(frames.data() + 288, 288));
    EXPECT_FALSE(file.writeBytes(nullptr, 4));
    EXPECT_FALSE(file.writeBytes(frames.data(), -1));
    EXPECT_TRUE(file.finishWriting());
    // A finished file takes no more bytes until it is opened again.
    EXPECT_FALSE(file.writeBytes(frames.data(), 4));
    EXPECT_EQ(testsupport::ReadWholeFile(path), frames);

    MpegAudioFile nowhere(dir_.file("no/such/folder/x.mp3"));
    EXPECT_FALSE(nowhere.openForWriting());
    EXPECT_FALSE(nowhere.writeBytes(frames.data(), 144));
}

// Opening a FIFO for reading normally blocks until a writer comes, so a hang here is a failure as
// much as a wrong result.
TEST_F(MpegFileTest, AFifoOrAFolderIsNoFile) {
    const std::string fifo = dir_.file("fifo.mp3");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    MpegAudioFile pipe(fifo);
    // Returns at once instead of waiting for a writer.
    EXPECT_FALSE(pipe.parseAndBufferFirstFrame(false));
    MpegAudioFile folder(dir_.path());
    EXPECT_FALSE(folder.parseAndBufferFirstFrame(false));
    // Nor is either written: refused at once, with the reason.
    for (MpegAudioFile* file : {&pipe, &folder}) {
        EXPECT_FALSE(file->openForWriting());
        // After a refused open there is nothing to write to, so the write fails too and the reason
        // for the refusal stays readable.
        EXPECT_FALSE(file->writeBytes("x", 1));
    }
    EXPECT_NE(pipe.getLastErrorText().find("not a regular file"), std::string::npos) << pipe.getLastErrorText();
    EXPECT_NE(folder.getLastErrorText().find("Is a directory"), std::string::npos) << folder.getLastErrorText();
    EXPECT_TRUE(plat::fs::IsDirectory(dir_.path()));
}

TEST_F(MpegFileTest, FileThatIsNotThereOrNotMpegHasNoFrames) {
    MpegAudioFile missing(dir_.file("none.mp3"));
    EXPECT_FALSE(missing.parseAndBufferFirstFrame(false));
    double actual = 0;
    // Even with a split time of 0.0 and a wide tolerance, the missing source is what gets
    // reported.
    EXPECT_FALSE(missing.copyAndSplitAtOffset(0.0, &actual, "a", "b", 1.0f, nullptr, nullptr, 0, false));
    EXPECT_NE(missing.getLastErrorText().find("could not be opened"), std::string::npos);

    // Real frames follow at byte 4, but they are not searched for: the file has to begin with a
    // frame header. Without one the frame length stays 0, and even a seek to 0 is refused.
    MpegAudioFile tag(Write("tag.mp3", "ID3\x03" + NumberedFrames(3)));
    EXPECT_FALSE(tag.parseAndBufferFirstFrame(false));
    EXPECT_EQ(tag.getFrameLength(), 0u);
    EXPECT_FALSE(tag.seekToTimeOffset(0.0f));
}

}  // namespace
