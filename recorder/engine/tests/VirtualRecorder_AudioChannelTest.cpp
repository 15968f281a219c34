/*
 * Drives audio channels against a temporary folder and checks, by file name and content, what they
 * leave in the recordings tree and in the asr tree beside it. Tests open a channel with
 * ResetRecordingFile, feed it short blocks with made-up times, and read the names back after
 * CloseRecordingFile. Audio time is passed in with each block, so retry delays and silences need
 * no waiting. Expected names can be worked out by hand: the whole seconds of the start in
 * hexadecimal, the milliseconds last.
 */
#include "recorder/engine/VirtualRecorder_AudioChannel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// 2024-04-22 18:05:30.250 UTC
constexpr double kStart = 1713809130.25;

class ChannelFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The helpers below look in the fixed day folder 20240422. kStart is 18:05 UTC, so in a
        // zone six hours ahead the local date would already be the 23rd.
        setenv("TZ", "UTC", 1);
        tzset();
        root_ = dir_.path() + "/Hearing7/Recordings/";
        // Spelt out by hand rather than taken from BuildAsrRoot, so tests using it also check
        // where the channel itself puts its copies.
        asr_ = dir_.path() + "/Hearing7/asr/";
    }
    // File names in a channel's day folder of a tree.
    std::vector<std::string> Names(const std::string& tree, const char* folder) {
        std::vector<plat::fs::DirEntry> entries;
        // The result is ignored: a folder that was never created gives an empty list, which the
        // tests use to show that nothing was written there. Expected lists are compared in order
        // and stand in ascending name order.
        plat::fs::ListDirectory(tree + folder + "/20240422", &entries);
        std::vector<std::string> names;
        for (const auto& e : entries) names.push_back(e.name);
        return names;
    }
    std::string Read(const std::string& tree, const char* folder, const std::string& name) {
        return testsupport::ReadWholeFile(tree + folder + "/20240422/" + name);
    }
    // Returns what ProcessAudioBuffer reports; the count of bytes written is dropped, as the tests
    // compare file contents instead.
    static bool Write(VirtualRecorder_AudioChannel& channel, const std::string& bytes, double time) {
        int32_t written = 0;
        return channel.ProcessAudioBuffer(reinterpret_cast<const uint8_t*>(bytes.data()),
                                          static_cast<int32_t>(bytes.size()), time, &written);
    }

    testsupport::TempDir dir_;
    std::string root_;
    std::string asr_;
};

// Only the last folder of the path is replaced. The cases cover an earlier folder also called
// Recordings, a missing or doubled closing slash, and a job folder that itself ends in .asr.
TEST(ChannelAsrRoot, IsTheParentOfTheRecordingsFolderPlusAsr) {
    struct Case {
        const char* root;
        const char* asr;
    };
    const Case cases[] = {
        {"/data/Recorded Content/Hearing7/Recordings/", "/data/Recorded Content/Hearing7/asr/"},
        {"/Recordings/Hearing7/Recordings", "/Recordings/Hearing7/asr/"},
        {"/Data/CASE.asr/Recordings//", "/Data/CASE.asr/asr/"},
    };
    for (const Case& c : cases) EXPECT_EQ(VirtualRecorder_AudioChannel::BuildAsrRoot(c.root), c.asr) << c.root;
}

TEST_F(ChannelFilesTest, ChannelFileAndCopyOfOneRecording) {
    VirtualRecorder_AudioChannel first(0, nullptr, false);
    // The third argument makes this the mix: it gets the extension .mix and no asr copy. Its
    // number 2 doesn't show in the path, which is folder 000 and channel field 0.
    VirtualRecorder_AudioChannel mix(2, nullptr, true);
    ASSERT_TRUE(first.ResetRecordingFile("Hearing7", root_, kStart));
    ASSERT_TRUE(mix.ResetRecordingFile("Hearing7", root_, kStart));
    EXPECT_TRUE(first.IsAsrCopyOpen());
    EXPECT_FALSE(mix.IsAsrCopyOpen());
    EXPECT_TRUE(Write(first, "abc", kStart));
    EXPECT_TRUE(Write(mix, "mixed", kStart));
    // A copy carries .asr while it is open and takes its .mp3 name when it is closed, so the same
    // folder is listed again after the close below.
    EXPECT_EQ(Names(asr_, "000"), std::vector<std::string>{"Hearing7~6626a6ea~0~0~102~250.asr"});
    first.CloseRecordingFile();
    mix.CloseRecordingFile();
    EXPECT_FALSE(first.IsFileOpen());
    // Channel 0 and the mix share folder 000 and the name, not the extension.
    EXPECT_EQ(Names(root_, "000"),
              (std::vector<std::string>{"Hearing7~6626a6ea~0~0~102~250.mix", "Hearing7~6626a6ea~0~0~102~250.mp3"}));
    EXPECT_EQ(Read(root_, "000", "Hearing7~6626a6ea~0~0~102~250.mp3"), "abc");
    EXPECT_EQ(Read(root_, "000", "Hearing7~6626a6ea~0~0~102~250.mix"), "mixed");
    EXPECT_EQ(Names(asr_, "000"), std::vector<std::string>{"Hearing7~6626a6ea~0~0~102~250.mp3"});
    EXPECT_EQ(Read(asr_, "000", "Hearing7~6626a6ea~0~0~102~250.mp3"), "abc");
    // Would hold a file if the mix made a copy under its own number.
    EXPECT_EQ(Names(asr_, "002"), std::vector<std::string>{});
}

// Each level stands for one block of 0.1 s. ResetRecordingFile has already opened a copy, so the
// first closing needs only five quiet blocks in a row. In the third case, four quiet blocks on
// either side of a loud one never add up to five; in the last, nine quiet blocks close one copy,
// not two.
TEST_F(ChannelFilesTest, VoiceActivityOpensAndClosesCopies) {
    struct Case {
        std::vector<int32_t> levels;
        int copiesClosed;  // .mp3 files in the copy tree before the stop
        bool openAtEnd;
    };
    const Case cases[] = {
        {{25, 3, 3, 3, 3, 3}, 1, false},           // five quiet blocks close it
        {{25, 3, 3, 3, 3, 3, 20}, 1, true},        // a loud block starts the next
        {{3, 3, 3, 3, 25, 3, 3, 3, 3}, 0, true},   // a loud block resets the quiet count
        {{25, 3, 3, 3, 3, 3, 3, 3, 3, 3}, 1, false},
    };
    int run = 0;
    for (const Case& c : cases) {
        // Every case gets its own root. With the same job and start time in one tree, later cases
        // would meet taken names and count the files of earlier ones.
        const std::string root = dir_.path() + "/run" + std::to_string(run++) + "/Recordings/";
        const std::string asr = VirtualRecorder_AudioChannel::BuildAsrRoot(root);
        VirtualRecorder_AudioChannel channel(1, nullptr, false);
        ASSERT_TRUE(channel.ResetRecordingFile("J", root, kStart));
        for (size_t b = 0; b < c.levels.size(); ++b) {
            const double time = kStart + 0.1 * static_cast<double>(b);
            // The level goes in before the block's bytes, so the decision to open or close already
            // applies to this block.
            channel.ProcessVoiceActivity(c.levels[b], "J", root, time);
            Write(channel, "x", time);
        }
        // Listed before the stop, because closing the channel turns a copy that is still open into
        // one more .mp3 and would spoil the count.
        std::vector<std::string> names = Names(asr, "001");
        const auto closed = std::count_if(names.begin(), names.end(), [](const std::string& n) {
            // The length test comes first: size() is unsigned, and subtracting 4 from a shorter
            // name would wrap round.
            return n.size() > 4 && n.compare(n.size() - 4, 4, ".mp3") == 0;
        });
        // run has already been incremented, so a failure in the first case prints 1.
        EXPECT_EQ(closed, c.copiesClosed) << run;
        EXPECT_EQ(channel.IsAsrCopyOpen(), c.openAtEnd) << run;
        channel.CloseRecordingFile();
        names = Names(asr, "001");
        for (const std::string& n : names) EXPECT_EQ(n.substr(n.size() - 4), ".mp3") << n;
    }
}

TEST_F(ChannelFilesTest, SpeechSilenceSpeechGivesTwoCopiesNamedByTheirFirstBlock) {
    VirtualRecorder_AudioChannel channel(3, nullptr, false);
    ASSERT_TRUE(channel.ResetRecordingFile("J", root_, kStart));
    // Blocks 2 to 7 are quiet. Block 6 is the fifth of them and ends the first copy, so blocks 6
    // and 7 (g and h) are in no copy; the loud block 8 opens the second.
    const int32_t levels[] = {30, 30, 2, 2, 2, 2, 2, 2, 40, 40};
    for (int b = 0; b < 10; ++b) {
        channel.ProcessVoiceActivity(levels[b], "J", root_, kStart + 0.1 * b);
        Write(channel, std::string(1, static_cast<char>('a' + b)), kStart + 0.1 * b);
    }
    channel.CloseRecordingFile();
    // The second stretch starts at block 8: 0.25 + 0.8 s = 1.050.
    EXPECT_EQ(Names(asr_, "003"),
              (std::vector<std::string>{"J~6626a6ea~0~3~102~250.mp3", "J~6626a6eb~0~3~102~50.mp3"}));
    // The fifth quiet block (g) closes the copy before its bytes arrive.
    EXPECT_EQ(Read(asr_, "003", "J~6626a6ea~0~3~102~250.mp3"), "abcdef");
    // The milliseconds have no leading zeros: 1.050 s gives 50, not 050.
    EXPECT_EQ(Read(asr_, "003", "J~6626a6eb~0~3~102~50.mp3"), "ij");
    // Silence affects only the copies; the channel file keeps all ten blocks.
    EXPECT_EQ(Read(root_, "003", "J~6626a6ea~0~3~102~250.mp3"), "abcdefghij");
}

TEST_F(ChannelFilesTest, ATakenNameIsNeverOverwritten) {
    // Two recorders of one job start in the same millisecond.
    VirtualRecorder_AudioChannel a(1, nullptr, false), b(1, nullptr, false);
    ASSERT_TRUE(a.ResetRecordingFile("J", root_, kStart));
    // Opened while a still holds its file. The second recorder moves on to the next millisecond,
    // 251, for its file and its copy alike.
    ASSERT_TRUE(b.ResetRecordingFile("J", root_, kStart));
    Write(a, "first", kStart);
    Write(b, "second", kStart);
    a.CloseRecordingFile();
    b.CloseRecordingFile();
    EXPECT_EQ(Read(root_, "001", "J~6626a6ea~0~1~102~250.mp3"), "first");
    EXPECT_EQ(Read(root_, "001", "J~6626a6ea~0~1~102~251.mp3"), "second");
    EXPECT_EQ(Read(asr_, "001", "J~6626a6ea~0~1~102~250.mp3"), "first");
    EXPECT_EQ(Read(asr_, "001", "J~6626a6ea~0~1~102~251.mp3"), "second");
}

TEST_F(ChannelFilesTest, AFileThatCannotBeCreatedIsReportedAndRetried) {
    // A plain file where the recordings folder should be.
    const std::string blocked = dir_.path() + "/Blocked";
    ASSERT_TRUE(testsupport::WriteWholeFile(blocked, "x"));
    const std::string root = blocked + "/Recordings/";
    VirtualRecorder_AudioChannel channel(0, nullptr, false);
    // The failed reset still leaves the channel knowing its job and root: a later Write opens the
    // file without another reset.
    EXPECT_FALSE(channel.ResetRecordingFile("J", root, kStart));
    EXPECT_FALSE(channel.IsFileOpen());
    EXPECT_TRUE(channel.HasFileError());
    EXPECT_FALSE(Write(channel, "lost", kStart + 0.2));
    ASSERT_TRUE(plat::fs::RemoveFile(blocked));
    EXPECT_FALSE(Write(channel, "too soon", kStart + 1.0));  // retried every 2 s of audio
    // 2.5 s after the failed attempt, so a retry is due, and it also creates the folders. The
    // blocks refused earlier are not kept: the file holds this one alone.
    EXPECT_TRUE(Write(channel, "kept", kStart + 2.5));
    EXPECT_TRUE(channel.IsFileOpen());
    EXPECT_FALSE(channel.HasFileError());
    channel.CloseRecordingFile();
    // Named with the time of the first block it holds.
    EXPECT_EQ(testsupport::ReadWholeFile(root + "000/20240422/J~6626a6ec~0~0~102~750.mp3"), "kept");
}

// A disk that takes a given number of bytes more, then nothing.
size_t diskRoom = SIZE_MAX;
// Grants at most what is left and takes it off the shared total, so the channel file and its copy
// draw on the same disk. Room is never given back: cutting a file shorter frees nothing.
size_t TakeRoom(int, size_t wanted) {
    const size_t taken = std::min(wanted, diskRoom);
    diskRoom -= taken;
    return taken;
}

// The disk fills in the middle of a block: the channel file and the copy
// keep whole blocks only, the loss is reported from the first block that no
// file took, retries on the full disk leave no empty file, and once there is
// room the channel goes on in a new file named by the block it resumes with.
TEST_F(ChannelFilesTest, AFullDiskEndsTheFileOnAWholeBlockAndTheChannelResumesInANewFile) {
    VirtualRecorder_AudioChannel channel(0, nullptr, false);
    ASSERT_TRUE(channel.ResetRecordingFile("J", root_, kStart));
    // A different letter for each block makes a lost, doubled or cut block visible in the
    // contents.
    const auto block = [](int i) { return std::string(100, static_cast<char>('A' + i)); };
    std::string kept;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(Write(channel, block(i), kStart + 0.1 * i));
        kept += block(i);
    }
    plat::fs::SetAppendLimitForTesting(&TakeRoom);
    diskRoom = 130;  // block 4 whole in the channel file, 30 bytes of it in the copy
    Write(channel, block(4), kStart + 0.4);
    double since = 0.0;
    int error = 0;
    EXPECT_FALSE(channel.GetLoss(&since, &error)) << "the channel file took block 4";
    EXPECT_FALSE(channel.IsAsrCopyOpen()) << "the copy that failed is closed";
    // Block 4 used up all 130 bytes, 100 in the channel file and 30 in the copy, so this block
    // finds no room.
    EXPECT_FALSE(Write(channel, block(5), kStart + 0.5));
    ASSERT_TRUE(channel.GetLoss(&since, &error));
    EXPECT_DOUBLE_EQ(since, kStart + 0.5);
    EXPECT_EQ(error, ENOSPC);
    EXPECT_FALSE(channel.IsFileOpen());
    // 2.1 s after the failure at 0.5, so the file is tried again. The next attempt counts from
    // this one: 3.0 is too early although there is room by then, and 4.6 is 2 s later.
    EXPECT_FALSE(Write(channel, block(6), kStart + 2.6)) << "the retry on the full disk fails";
    diskRoom = SIZE_MAX;
    EXPECT_FALSE(Write(channel, block(7), kStart + 3.0)) << "retried only every 2 s of audio";
    EXPECT_TRUE(Write(channel, block(8), kStart + 4.6));
    EXPECT_FALSE(channel.GetLoss(&since, &error));
    // The limit is a global hook; left in place it would also govern the tests that follow.
    plat::fs::SetAppendLimitForTesting(nullptr);
    channel.CloseRecordingFile();

    // Two names only: the retry at 2.6 left nothing behind. The second file starts at 130.25 + 4.6
    // = 134.85 s, hence ee and 850.
    EXPECT_EQ(Names(root_, "000"),
              (std::vector<std::string>{"J~6626a6ea~0~0~102~250.mp3", "J~6626a6ee~0~0~102~850.mp3"}));
    EXPECT_EQ(Read(root_, "000", "J~6626a6ea~0~0~102~250.mp3"), kept + block(4));
    EXPECT_EQ(Read(root_, "000", "J~6626a6ee~0~0~102~850.mp3"), block(8));
    // The copy kept its whole blocks and has its final name.
    EXPECT_EQ(Read(asr_, "000", "J~6626a6ea~0~0~102~250.mp3"), kept);
}

TEST_F(ChannelFilesTest, ReopenAppendsPastTheInterval) {
    VirtualRecorder_AudioChannel channel(0, nullptr, true);
    ASSERT_TRUE(channel.ResetRecordingFile("J", root_, kStart));
    std::string expected;
    // Audio time moves on 11 s over the twelve blocks. The outcome must still be one file, named
    // by the first block, with all 24000 bytes in order.
    for (int i = 0; i < 12; ++i) {
        const std::string block(2000, static_cast<char>('A' + i));
        ASSERT_TRUE(Write(channel, block, kStart + i));
        expected += block;
    }
    EXPECT_TRUE(channel.IsFileOpen());
    channel.CloseRecordingFile();
    EXPECT_EQ(Read(root_, "000", "J~6626a6ea~0~0~102~250.mix"), expected);
}

// The job text becomes part of the file name, where a slash would lead to another folder and ~
// separates the fields. The refusal comes before any folder is made, which the last check shows.
TEST_F(ChannelFilesTest, UnsafeJobTextsWriteNothing) {
    VirtualRecorder_AudioChannel channel(0, nullptr, false);
    EXPECT_FALSE(channel.ResetRecordingFile("../../etc", root_, kStart));
    EXPECT_FALSE(channel.ResetRecordingFile("a~b", root_, kStart));
    EXPECT_FALSE(plat::fs::Exists(dir_.path() + "/Hearing7"));
}

TEST_F(ChannelFilesTest, RenameReplacesTheExtensionOnly) {
    // The folder name contains .asr as well. Replacing the first match in the path, rather than
    // the ending, would aim the rename at a folder that doesn't exist.
    const std::string root = dir_.path() + "/case.asr/Recordings/";
    VirtualRecorder_AudioChannel channel(0, nullptr, false);
    ASSERT_TRUE(channel.ResetRecordingFile("J", root, kStart));
    channel.CloseRecordingFile();
    EXPECT_TRUE(plat::fs::Exists(dir_.path() + "/case.asr/asr/000/20240422/J~6626a6ea~0~0~102~250.mp3"));
}

}  // namespace
