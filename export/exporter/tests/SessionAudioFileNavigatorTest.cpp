// The lock-step channel navigator over a day the recorder's engine wrote:
// three channels, two recordings with a gap.
#include "export/exporter/SessionAudioFileNavigator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "CommonLibrary/audioVideo/tests/Mp3Fixtures.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "recorder/engine/ChannelBufferCollection.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// The quarter second checks that a start with a fraction is kept. It is exact in a double, so the
// sums with whole seconds below carry no rounding error.
constexpr double kT0 = 1713787200.25;  // 2024-04-22 12:00:00.25 UTC

// The day is recorded once; each test works on its own copy, which it may damage.
class SessionAudioFileNavigatorTest : public ::testing::Test {
protected:
    // Runs once before the first test. The two recordings last 6 and 4 seconds and start 20
    // seconds apart, which leaves a gap of about 14 seconds between them.
    static void SetUpTestSuite() {
        recorded_ = new testsupport::TempDir();
        const std::string root = recorded_->file("job/Recordings");
        ASSERT_TRUE(plat::fs::CreateDirectories(root));
        mediatest::EngineRecording recording(root, "Court", 3, false);
        for (double start : {kT0, kT0 + 20.0}) {
            ASSERT_TRUE(recording.Start(start));
            ASSERT_TRUE(recording.Append(start == kT0 ? 6.0 : 4.0));
            ASSERT_TRUE(recording.Stop());
            // Taken once per recording, because the next Start gives new paths. The outer index is
            // the recording, the inner one the channel.
            recordedSegments_.push_back(recording.Paths());
        }
    }
    // The list must be emptied as well: SetUpTestSuite appends to it, so a repeated run in the
    // same process would otherwise find four recordings instead of two.
    static void TearDownTestSuite() {
        delete recorded_;
        recorded_ = nullptr;
        recordedSegments_.clear();
    }

    void SetUp() override {
        // An ASSERT that fails in SetUpTestSuite just leaves that function. These checks stop the
        // test before it indexes recordings or channels that were never made.
        ASSERT_EQ(recordedSegments_.size(), 2u);
        ASSERT_EQ(recordedSegments_[0].size(), 3u);
        root_ = dir_.file("job/Recordings");
        for (const auto& recording : recordedSegments_) {
            segments_.emplace_back();
            for (const std::string& path : recording) {
                // Swaps the shared directory's prefix for this test's own and keeps the rest. The
                // folders below must stay the same, because the navigator derives the root and the
                // other channels' files from the path it is given.
                const std::string copy = dir_.path() + path.substr(recorded_->path().size());
                ASSERT_TRUE(plat::fs::CreateDirectories(plat::path::Parent(copy)));
                ASSERT_TRUE(plat::fs::CopyFile(path, copy, false));
                segments_.back().push_back(copy);
            }
        }
    }

    static std::string Bytes(const std::string& path) { return testsupport::ReadWholeFile(path); }

    static testsupport::TempDir* recorded_;
    static std::vector<std::vector<std::string>> recordedSegments_;
    testsupport::TempDir dir_;
    std::string root_;
    // Paths of this test's copies, as segments_[recording][channel], in the order of
    // recordedSegments_.
    std::vector<std::vector<std::string>> segments_;
};

testsupport::TempDir* SessionAudioFileNavigatorTest::recorded_ = nullptr;
std::vector<std::vector<std::string>> SessionAudioFileNavigatorTest::recordedSegments_;

TEST_F(SessionAudioFileNavigatorTest, OpensEveryChannelOfTheSegmentWithTheRecordersFrameFormat) {
    SessionAudioFileNavigator navigator;
    // Opens the second recording, so that the start time and the channel paths checked below can't
    // come from the first one in the same folders.
    ASSERT_TRUE(navigator.OpenAndParseFirstHeader(segments_[1][0])) << navigator.GetErrorText();
    EXPECT_EQ(navigator.GetChannelCount(), 3);
    // The values agree with each other: 32 kbit/s is 4000 bytes per second, 576 samples at 16000
    // Hz last 0.036 s, and 4000 * 0.036 gives 144 bytes per frame.
    EXPECT_EQ(navigator.GetFrameLength(), 144u);
    EXPECT_EQ(navigator.GetSamplesPerFrame(), 576);
    EXPECT_EQ(navigator.GetBitRateKbps(), 32);
    EXPECT_EQ(navigator.GetSampleRate(), 16000);
    EXPECT_EQ(navigator.GetBytesPerSecond(), 4000);
    EXPECT_NEAR(navigator.GetFrameDuration(), 0.036, 1e-6);
    EXPECT_DOUBLE_EQ(navigator.GetSegmentStartTime(), kT0 + 20.0);
    EXPECT_EQ(navigator.GetRecordingsRoot(), root_);
    // Channel n's file is the engine's file of that channel, whatever the milliseconds field says.
    for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(navigator.BuildChannelFilePath(c), segments_[1][c]) << c;
    EXPECT_EQ(navigator.GetCurrentFilePath(), segments_[1][0]);

    // A path written with "\" is read the same.
    std::string backslashed = segments_[1][0];
    // Changes the text of the path alone. The navigator has to find the same files from it,
    // including those of the other channels.
    for (char& ch : backslashed)
        if (ch == '/') ch = '\\';
    SessionAudioFileNavigator other;
    EXPECT_TRUE(other.OpenAndParseFirstHeader(backslashed)) << other.GetErrorText();
    EXPECT_EQ(other.BuildChannelFilePath(2), segments_[1][2]);
}

TEST_F(SessionAudioFileNavigatorTest, BlocksAreTheChannelBytesFromTheLastFrameBoundaryInLockStep) {
    std::vector<std::string> files;
    for (const std::string& path : segments_[0]) files.push_back(Bytes(path));
    // Integer division drops the started second. The navigator accepts times before the start plus
    // these whole seconds, so the cases are built from this number.
    const int64_t wholeSeconds = static_cast<int64_t>(files[0].size()) / 4000;
    // The cases need room: one lies 1.01 s into the file, another half a second before the last
    // whole second.
    ASSERT_GE(wholeSeconds, 5);
    struct Case {
        const char* what;
        double time;
        bool ok;
        int64_t offset;
    };
    // The expected offset is the time in bytes rounded down to a frame of 144. For 1.01 s that is
    // 4040 bytes, 28 whole frames, so 4032. With 5 whole seconds, 4.5 s gives 18000, which is
    // exactly 125 frames. The time at start plus the whole seconds is refused even if the file
    // holds some bytes beyond it.
    const Case cases[] = {
        {"segment start", kT0, true, 0},
        {"inside a frame", kT0 + 1.01, true, 4040 / 144 * 144},
        {"last whole second", kT0 + wholeSeconds - 0.5, true, (wholeSeconds * 4000 - 2000) / 144 * 144},
        {"at start plus the whole seconds", kT0 + wholeSeconds, false, 0},
        {"past the end", kT0 + 10.0, false, 0},
        {"before the start", kT0 - 0.001, false, 0},
    };
    for (const Case& c : cases) {
        SessionAudioFileNavigator navigator;
        ASSERT_TRUE(navigator.OpenAndParseFirstHeader(segments_[0][0])) << navigator.GetErrorText();
        ASSERT_EQ(navigator.SetPositionByTime(c.time), c.ok) << c.what;
        if (!c.ok) continue;
        ChannelBufferCollection buffers;
        // A block is 200 bytes, or 800 samples: both are 50 ms, at 4000 bytes and 16000 samples
        // per second. As 200 isn't a multiple of 144, just the starting position is put on a frame
        // boundary, and later blocks may begin inside a frame.
        ASSERT_TRUE(buffers.AllocateNonPCM(200, 800, 16000, navigator.GetChannelCount()));
        int64_t offset = c.offset;
        bool end = false;
        int blocks = 0;
        // A read can deliver data and report the end at the same time, so the block is checked
        // first and the flag afterwards.
        while (navigator.ReadDataAndProceed(buffers, end)) {
            // One filled size holds for all channels. That is the lock step: each channel gives
            // the same number of bytes from the same offset.
            const int32_t filled = buffers.GetFilledBytes();
            ASSERT_GT(filled, 0) << c.what;
            for (int32_t ch = 0; ch < 3; ++ch) {
                const SimpleBuffer* b = buffers.GetBufferForChannel(ch);
                const std::string got(reinterpret_cast<const char*>(b->GetData()), static_cast<size_t>(filled));
                ASSERT_EQ(got, files[static_cast<size_t>(ch)].substr(static_cast<size_t>(offset), static_cast<size_t>(filled)))
                    << c.what << " channel " << ch << " offset " << offset;
                // The block's time comes from its byte offset, not from the time asked for. A
                // request for 1.01 s starts at byte 4032 and is stamped 1.008 s.
                EXPECT_DOUBLE_EQ(b->GetStartTime(), kT0 + static_cast<double>(offset) / 4000.0) << c.what;
            }
            offset += filled;
            ++blocks;
            if (end) break;
        }
        EXPECT_TRUE(end) << c.what;
        EXPECT_EQ(offset, static_cast<int64_t>(files[0].size())) << c.what;
        // The position counts from the start of the file, not from where reading began, so it ends
        // at the file size in each accepted case.
        EXPECT_EQ(navigator.GetBytePosition(), offset) << c.what;
        // The last block is the file's tail; after it nothing more comes.
        EXPECT_EQ(buffers.GetFilledBytes(), static_cast<int32_t>((files[0].size() - c.offset) % 200 == 0
                                                                     ? 200
                                                                     : (files[0].size() - c.offset) % 200))
            << c.what;
        // A read after the end returns false, yet still reports the end, which tells it apart from
        // a failure in the middle.
        EXPECT_FALSE(navigator.ReadDataAndProceed(buffers, end));
        EXPECT_TRUE(end);
        EXPECT_GE(blocks, 1);
    }
}

// A segment still being recorded: its files end early, the read meets that
// end, and once the files have grown the next reads go on from there.
TEST_F(SessionAudioFileNavigatorTest, FilesStillBeingWrittenAreReadOnAsTheyGrow) {
    std::vector<std::string> files;
    for (const std::string& path : segments_[0]) files.push_back(Bytes(path));
    // Chosen off both grids: 30 blocks of 200 leave 10 bytes, and 41 frames of 144 leave 106. The
    // first pass therefore ends with a short block in the middle of a frame, and the second must
    // resume at exactly that byte.
    constexpr size_t kWrittenSoFar = 6010;  // a second and a half
    for (size_t c = 0; c < 3; ++c)
        ASSERT_TRUE(testsupport::WriteWholeFile(segments_[0][c], files[c].substr(0, kWrittenSoFar)));
    SessionAudioFileNavigator navigator;
    ASSERT_TRUE(navigator.OpenAndParseFirstHeader(segments_[0][0])) << navigator.GetErrorText();
    ASSERT_TRUE(navigator.SetPositionByTime(kT0));
    ChannelBufferCollection buffers;
    ASSERT_TRUE(buffers.AllocateNonPCM(200, 800, 16000, 3));
    // Collects each channel's bytes over both passes, so a byte lost or read twice where they meet
    // makes the final comparison fail.
    std::vector<std::string> read(3);
    // Reads on from wherever the navigator stands and never sets the position. It returns true
    // only if the reads ended by reporting the end.
    const auto readToTheEnd = [&] {
        bool end = false;
        while (navigator.ReadDataAndProceed(buffers, end)) {
            for (int32_t c = 0; c < 3; ++c)
                read[static_cast<size_t>(c)].append(reinterpret_cast<const char*>(buffers.GetBufferForChannel(c)->GetData()),
                                                   static_cast<size_t>(buffers.GetFilledBytes()));
            if (end) break;
        }
        return end;
    };
    EXPECT_TRUE(readToTheEnd());
    EXPECT_EQ(navigator.GetBytePosition(), static_cast<int64_t>(kWrittenSoFar));
    for (size_t c = 0; c < 3; ++c) {
        // Append mode extends the file that is already being read and leaves its earlier bytes
        // alone. The close flushes the new bytes before the next pass reads them.
        FILE* f = std::fopen(segments_[0][c].c_str(), "ab");
        ASSERT_NE(f, nullptr);
        const std::string rest = files[c].substr(kWrittenSoFar);
        ASSERT_EQ(std::fwrite(rest.data(), 1, rest.size(), f), rest.size());
        std::fclose(f);
    }
    // The end met before isn't final: the same navigator, neither opened nor positioned again,
    // finds the added bytes.
    EXPECT_TRUE(readToTheEnd());
    // Compares inside EXPECT_TRUE, so a failure names the channel instead of printing whole binary
    // files.
    for (size_t c = 0; c < 3; ++c) EXPECT_TRUE(read[c] == files[c]) << "channel " << c;
}

TEST_F(SessionAudioFileNavigatorTest, ShortChannelEndsTheSegmentForAllChannelsAtOnce) {
    const std::string channel2 = Bytes(segments_[0][2]);
    // Cuts channel 2 to 1000 bytes, which is five blocks of 200 or a quarter second, while
    // channels 0 and 1 keep their full length.
    ASSERT_TRUE(testsupport::WriteWholeFile(segments_[0][2], channel2.substr(0, 1000)));
    SessionAudioFileNavigator navigator;
    ASSERT_TRUE(navigator.OpenAndParseFirstHeader(segments_[0][0]));
    ASSERT_TRUE(navigator.SetPositionByTime(kT0));
    ChannelBufferCollection buffers;
    ASSERT_TRUE(buffers.AllocateNonPCM(200, 800, 16000, 3));
    bool end = false;
    int64_t read = 0;
    while (navigator.ReadDataAndProceed(buffers, end)) {
        read += buffers.GetFilledBytes();
        if (end) break;
    }
    EXPECT_TRUE(end);
    // The shortest channel sets the length for all. Reading on in the longer ones would break the
    // lock step.
    EXPECT_EQ(read, 1000);
    EXPECT_EQ(navigator.GetBytePosition(), 1000);
    // Too few buffers for the channels: refused.
    ChannelBufferCollection two;
    ASSERT_TRUE(two.AllocateNonPCM(200, 800, 16000, 2));
    EXPECT_FALSE(navigator.ReadDataAndProceed(two, end));
}

TEST_F(SessionAudioFileNavigatorTest, MissingOrSealedChannelFailsTheOpenWithItsReason) {
    // Channel 1's file of the first recording is gone (its folder holds the second's).
    ASSERT_TRUE(plat::fs::RemoveFile(segments_[0][1]));
    SessionAudioFileNavigator missing;
    EXPECT_FALSE(missing.OpenAndParseFirstHeader(segments_[0][0]));
    // rfind with position 0 tests for a prefix, so the rest of the message may vary.
    EXPECT_EQ(missing.GetErrorText().rfind("channel 1 sealed or missing: no file", 0), 0u) << missing.GetErrorText();

    // Channel 1's folder holds none of the day's files at all: channel 2 behind it still counts.
    ASSERT_TRUE(plat::fs::RemoveFile(segments_[1][1]));
    SessionAudioFileNavigator gap;
    EXPECT_FALSE(gap.OpenAndParseFirstHeader(segments_[1][0]));
    // The channel count doesn't stop at the first channel without files, and it can be read
    // although the open failed.
    EXPECT_EQ(gap.GetChannelCount(), 3);
    EXPECT_EQ(gap.GetErrorText().rfind("channel 1 sealed or missing: no file", 0), 0u) << gap.GetErrorText();

    // Channel 2's file of the second recording was sealed: a placeholder in its place.
    const std::string sealed = plat::path::ReplaceExtension(segments_[1][2], ".sealedAudio");
    // The placeholder has the sealed file's name with another extension and carries the original
    // name and the recording's time span. It lets the navigator say "sealed" instead of "no file".
    ASSERT_TRUE(mediatest::WriteSealedFile(sealed, plat::path::FileName(segments_[1][2]), kT0 + 20.0, kT0 + 24.0, 2000));
    ASSERT_TRUE(plat::fs::RemoveFile(segments_[1][2]));
    // Without this copy, channel 1 would still be missing and the open would fail for that reason,
    // not for the sealed channel 2.
    ASSERT_TRUE(plat::fs::CopyFile(segments_[1][0], segments_[1][1], false));  // channel 1 back (its bytes do not matter)
    SessionAudioFileNavigator placeholder;
    EXPECT_FALSE(placeholder.OpenAndParseFirstHeader(segments_[1][0]));
    EXPECT_EQ(placeholder.GetErrorText().rfind("channel 2 sealed or missing: the segment is sealed", 0), 0u)
        << placeholder.GetErrorText();
    // Reset closes what was opened; the navigator opens another segment afterwards.
    placeholder.Reset();
    EXPECT_EQ(placeholder.GetChannelCount(), 0);
    EXPECT_FALSE(placeholder.SetPositionByTime(kT0));
}

// A FIFO or a folder where a channel's file should be fails the open at once
// with its reason; a FIFO's open would wait for a writer for ever.
TEST_F(SessionAudioFileNavigatorTest, AFifoOrAFolderInAChannelFilesPlaceFailsTheOpenAtOnce) {
    // The reason depends on the channel. Channel 0 is the path handed to the open, so its failure
    // reads "cannot open"; channel 1 is found from that path and reported as sealed or missing.
    struct Case {
        size_t channel;
        bool fifo;
        const char* reason;
    } cases[] = {
        {1, true, "channel 1 sealed or missing"},
        {1, false, "channel 1 sealed or missing"},
        {0, true, "cannot open"},
        {0, false, "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channel) + (c.fifo ? " FIFO" : " folder"));
        const std::string path = segments_[0][c.channel];
        const std::string kept = path + ".kept";
        // The real file is set aside, not deleted, so that each case starts from a complete
        // segment.
        ASSERT_EQ(std::rename(path.c_str(), kept.c_str()), 0);
        if (c.fifo) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        } else {
            ASSERT_TRUE(plat::fs::CreateDirectories(path));
        }
        SessionAudioFileNavigator navigator;
        EXPECT_FALSE(navigator.OpenAndParseFirstHeader(segments_[0][0]));
        EXPECT_EQ(navigator.GetErrorText().rfind(c.reason, 0), 0u) << navigator.GetErrorText();
        // A FIFO needs unlink and an empty folder rmdir. Either must be gone before the rename
        // below, which can't put a file in a folder's place.
        ASSERT_EQ(c.fifo ? ::unlink(path.c_str()) : ::rmdir(path.c_str()), 0);
        ASSERT_EQ(std::rename(kept.c_str(), path.c_str()), 0);
    }
    SessionAudioFileNavigator whole;
    EXPECT_TRUE(whole.OpenAndParseFirstHeader(segments_[0][0])) << whole.GetErrorText();
}

TEST_F(SessionAudioFileNavigatorTest, FirstBytesOtherThanARecorderFrameHeaderAreRefused) {
    const std::string good = Bytes(segments_[0][0]);
    struct Case {
        const char* what;
        std::string head;
    };
    // The lengths are given explicitly because a string literal with zero bytes would otherwise
    // end at the first of them. The heads from "Layer II" to "no sync" each differ in a single
    // byte from FF F3 48 C0, so each tests one reason for refusal.
    const Case cases[] = {
        {"ID3 tag", std::string("ID3\x04\x00\x00\x00\x00\x00\x00", 10)},
        {"Layer II", std::string("\xFF\xF5\x48\xC0", 4)},
        {"Layer I", std::string("\xFF\xF7\x48\xC0", 4)},
        {"reserved layer", std::string("\xFF\xF1\x48\xC0", 4)},
        {"reserved version", std::string("\xFF\xEB\x48\xC0", 4)},
        {"free-format bit rate", std::string("\xFF\xF3\x08\xC0", 4)},
        {"bad bit rate index", std::string("\xFF\xF3\xF8\xC0", 4)},
        {"reserved sample rate", std::string("\xFF\xF3\x4C\xC0", 4)},
        {"no sync", std::string("\x7F\xF3\x48\xC0", 4)},
        {"fewer than four bytes", std::string("\xFF\xF3", 2)},
        {"empty file", std::string()},
    };
    for (const Case& c : cases) {
        std::string bytes = c.head;
        // Puts the rest of the real file behind the head, so that the first bytes and not a short
        // file cause the refusal. The two cases with fewer than four bytes stay as short as they
        // are.
        if (!bytes.empty() && c.head.size() >= 4) bytes += good.substr(4);
        ASSERT_TRUE(testsupport::WriteWholeFile(segments_[0][0], bytes));
        SessionAudioFileNavigator navigator;
        EXPECT_FALSE(navigator.OpenAndParseFirstHeader(segments_[0][0])) << c.what;
        EXPECT_FALSE(navigator.GetErrorText().empty()) << c.what;
        // A failed open must not leave a navigator that can be positioned, even for the time at
        // which the segment starts.
        EXPECT_FALSE(navigator.SetPositionByTime(kT0)) << c.what;
    }
    SessionAudioFileNavigator none;
    // No file of that name exists, so the open has to fail before there is any header to read.
    EXPECT_FALSE(none.OpenAndParseFirstHeader(root_ + "/000/20240422/nothing~1~0~0~102.mp3"));
}

}  // namespace
