// Things other than the expected files standing where a recording's files go:
// at a channel file's own name, and in place of a channel's day folder. A
// start neither waits on them nor writes into them; the channel either
// records beside them under the next free name or reports its lost audio
// with the reason, and every other channel records as usual.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "recorder/engine/MediaFileNameBuilder.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "recorder/engine/virtual/tests/RecorderRig.h"

namespace {

namespace fs = std::filesystem;

// 2024-04-22 18:05:30.250 UTC
constexpr double kStart = 1713809130.25;
constexpr int kBlocks = 10;
const std::string kGarbage = std::string("\xff\xfb\x00 not a frame", 15) + std::string(3000, '\x5a');

// Records kBlocks blocks of two channels from kStart on and stops.
void RecordASecond(rig::RecorderRig& rig) {
    rig.recorder->StartRecording();
    ASSERT_TRUE(rig.recorder->IsRecording());
    ChannelBufferCollection block;
    for (int k = 0; k < kBlocks; ++k) {
        rig::FillBlock(&block, kStart + 0.1 * k, {1000, 2000}, {30.0f, 30.0f});
        rig.recorder->ProcessAudio(block);
    }
    rig.recorder->StopRecordingAt(kStart + 0.1 * kBlocks);
    EXPECT_FALSE(rig.recorder->IsRecording());
}

struct Shape {
    const char* name;
    std::function<bool(const std::string&)> make;
    fs::file_type type;
};

const Shape kFolder{"a folder", [](const std::string& p) { return fs::create_directories(p); },
                    fs::file_type::directory};
const Shape kFifo{"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; },
                  fs::file_type::fifo};
const Shape kGarbageFile{"a file of garbage", [](const std::string& p) { return testsupport::WriteWholeFile(p, kGarbage); },
                         fs::file_type::regular};
const Shape kLinkToDevZero{"a link to /dev/zero", [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; },
                           fs::file_type::symlink};

// What the test left standing is as it was made.
void ExpectUntouched(const Shape& shape, const std::string& path) {
    EXPECT_EQ(fs::symlink_status(path).type(), shape.type) << path;
    if (shape.type == fs::file_type::regular) {
        EXPECT_EQ(testsupport::ReadWholeFile(path), kGarbage);
    }
    if (shape.type == fs::file_type::directory) {
        EXPECT_TRUE(fs::is_empty(path));
    }
}

bool Decodes(const std::string& path) {
    std::vector<int16_t> pcm;
    long rate = 0;
    int channels = 0;
    return mp3test::Decode(testsupport::ReadWholeFile(path), &pcm, &rate, &channels) && rate == rig::kOutputRate &&
           pcm.size() >= static_cast<size_t>(rig::kOutputRate / 2);
}

class WrongShapedRecordingFiles : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        // Where a clean recording of kStart puts its files, relative to the
        // recordings folder: channel 000's file, channel 001's and the mix.
        rig::RecorderRig clean(rig::Maps{{0}, {1}});
        RecordASecond(clean);
        for (const std::string& file : rig::ListTree(clean.RecordingsRoot())) {
            if (rig::EndsWith(file, ".mix")) continue;
            (file.rfind("000/", 0) == 0 ? channel0_ : channel1_) = file;
        }
        ASSERT_FALSE(channel0_.empty());
        ASSERT_FALSE(channel1_.empty());
    }
    std::string channel0_, channel1_;
};

TEST_F(WrongShapedRecordingFiles, AtAChannelFilesNameTheChannelRecordsUnderTheNextFreeName) {
    for (const Shape& shape : {kFolder, kFifo, kGarbageFile, kLinkToDevZero}) {
        SCOPED_TRACE(shape.name);
        rig::RecorderRig rig(rig::Maps{{0}, {1}});
        const std::string inTheWay = rig.RecordingsRoot() + channel0_;
        fs::create_directories(fs::path(inTheWay).parent_path());
        ASSERT_TRUE(shape.make(inTheWay));

        RecordASecond(rig);
        ExpectUntouched(shape, inTheWay);
        EXPECT_TRUE(rig.recorder->GetGaps().empty());
        std::string recorded;
        for (const std::string& file : rig::ListTree(rig.RecordingsRoot()))
            if (file.rfind("000/", 0) == 0 && rig::EndsWith(file, ".mp3") && file != channel0_) recorded = file;
        ASSERT_FALSE(recorded.empty()) << ::testing::PrintToString(rig::ListTree(rig.RecordingsRoot()));
        // Named a moment after the start, within the second.
        MediaFileNameBuilder name(rig.RecordingsRoot() + recorded);
        ASSERT_TRUE(name.IsValid()) << recorded;
        EXPECT_GT(name.GetTime()->ToDouble(), kStart);
        EXPECT_LT(name.GetTime()->ToDouble(), kStart + 1.0);
        EXPECT_TRUE(Decodes(rig.RecordingsRoot() + recorded)) << recorded;
        EXPECT_TRUE(Decodes(rig.RecordingsRoot() + channel1_));
    }
}

TEST_F(WrongShapedRecordingFiles, InPlaceOfAChannelsDayFolderTheLossIsReportedAndTheOtherChannelsRecord) {
    for (const Shape& shape : {kFifo, kGarbageFile, kLinkToDevZero}) {
        SCOPED_TRACE(shape.name);
        rig::RecorderRig rig(rig::Maps{{0}, {1}});
        const std::string inTheWay = rig.RecordingsRoot() + fs::path(channel0_).parent_path().string();
        fs::create_directories(fs::path(inTheWay).parent_path());
        ASSERT_TRUE(shape.make(inTheWay));

        RecordASecond(rig);
        ExpectUntouched(shape, inTheWay);
        // Channel 000 (and the mix beside it) could not be written: the
        // recording tells the lost audio from its start, with the reason.
        const std::vector<CVirtualRecorder::AudioGap> gaps = rig.recorder->GetGaps();
        ASSERT_EQ(gaps.size(), 1u);
        EXPECT_EQ(gaps[0].cause, CVirtualRecorder::GapCause::FilesNotWritten);
        EXPECT_EQ(gaps[0].error, ENOTDIR);
        EXPECT_NEAR(gaps[0].start, kStart, 0.001);
        EXPECT_FALSE(gaps[0].ongoing);
        // Channel 001 recorded the whole second.
        std::vector<std::string> recorded;
        for (const std::string& file : rig::ListTree(rig.RecordingsRoot()))
            if (rig.RecordingsRoot() + file != inTheWay) recorded.push_back(file);
        EXPECT_EQ(recorded, std::vector<std::string>{channel1_});
        EXPECT_TRUE(Decodes(rig.RecordingsRoot() + channel1_));
    }
}

}  // namespace
