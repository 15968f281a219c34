#include "recorder/engine/virtual/CVirtualRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <unistd.h>

#include "CommonLibrary/ChxVirtualChannel.h"
#include "CommonLibrary/WallClockTime.h"
#include "platform/sync/named_event.h"
#include "recorder/engine/MediaFileNameBuilder.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "recorder/engine/virtual/tests/RecorderRig.h"
#include "tools/testsupport/wait_until.h"

namespace {

// 2024-04-22 18:05:30.250 UTC
constexpr double kStart = 1713809130.25;

int16_t SampleOf(CVirtualRecorder& recorder, int32_t position) {
    return recorder.GetChannel(position)->GetBuffer().GetData()[17];
}

class VirtualRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_F(VirtualRecorderTest, ChannelListIsTheConfiguredChannelsThenTheMix) {
    rig::RecorderRig rig(rig::Maps{{0}, {1}, {0, 1}});
    CVirtualRecorder& recorder = *rig.recorder;
    ASSERT_EQ(recorder.GetVirtualChannelCount(), 4);
    for (int32_t p = 0; p < 3; ++p) {
        EXPECT_EQ(recorder.GetChannel(p)->GetIndex(), p);
        EXPECT_FALSE(recorder.GetChannel(p)->IsMixChannel());
    }
    EXPECT_TRUE(recorder.GetChannel(3)->IsMixChannel());
    EXPECT_EQ(recorder.GetChannel(3)->GetIndex(), 3);
    EXPECT_EQ(recorder.GetChannel(4), nullptr);
    EXPECT_EQ(recorder.GetChannel(-1), nullptr);
    EXPECT_EQ(recorder.GetEncoder()->GetChannelCount(), 4);
}

TEST_F(VirtualRecorderTest, ChannelsTakeTheSaturatingSumOfTheirInputsAndTheMixTakesEveryInput) {
    struct Case {
        std::vector<int16_t> inputs;
        std::vector<std::vector<int32_t>> maps;
        std::vector<int16_t> expected;  // per list position, the mix last
    };
    const Case cases[] = {
        {{1000, 2000, 30000, 4000}, {{0, 2}, {1}, {}}, {31000, 2000, 0, 32767}},
        {{-30000, -10000}, {{0, 1}, {0}}, {-32768, -30000, -32768}},
        // The mix takes input 1 although no channel maps it.
        {{100, 200}, {{0}}, {100, 300}},
        // A map naming an input the block lacks takes nothing from it.
        {{5, 7}, {{1, 9}}, {7, 12}},
    };
    for (const Case& c : cases) {
        rig::RecorderRig rig(c.maps);
        ChannelBufferCollection block;
        std::vector<float> levels;
        for (size_t i = 0; i < c.inputs.size(); ++i) levels.push_back(static_cast<float>(10 * (i + 1)));
        rig::FillBlock(&block, kStart, c.inputs, levels);
        ASSERT_TRUE(rig.recorder->ProcessAudio(block));
        for (size_t p = 0; p < c.expected.size(); ++p)
            EXPECT_EQ(SampleOf(*rig.recorder, static_cast<int32_t>(p)), c.expected[p])
                << ::testing::PrintToString(c.inputs) << " position " << p;
    }
}

TEST_F(VirtualRecorderTest, LevelsFollowTheMappedInputsAndAnUnmappedChannelIsSilent) {
    rig::RecorderRig rig(rig::Maps{{1}, {}, {0, 1}});
    ChannelBufferCollection block;
    rig::FillBlock(&block, kStart, {300, 600}, {40.0f, 80.0f});
    ASSERT_TRUE(rig.recorder->ProcessAudio(block));
    EXPECT_DOUBLE_EQ(rig.recorder->GetChannelLevel(0), 80.0);
    EXPECT_DOUBLE_EQ(rig.recorder->GetChannelLevel(1), 0.0);
    EXPECT_DOUBLE_EQ(rig.recorder->GetChannelLevel(2), 60.0);  // levels of mixed inputs average
    EXPECT_DOUBLE_EQ(rig.recorder->GetChannelLevel(3), 60.0);
    EXPECT_DOUBLE_EQ(rig.recorder->GetChannelLevel(4), 0.0);
    EXPECT_EQ(SampleOf(*rig.recorder, 1), 0);
}

TEST_F(VirtualRecorderTest, MoreChannelsThanMetersOfOldStayWithinTheLevelArray) {
    std::vector<std::vector<int32_t>> maps(20, std::vector<int32_t>{0});
    rig::RecorderRig rig(maps);
    ASSERT_EQ(rig.recorder->GetVirtualChannelCount(), 21);
    ChannelBufferCollection block;
    rig::FillBlock(&block, kStart, {1000}, {50.0f});
    ASSERT_TRUE(rig.recorder->ProcessAudio(block));
    EXPECT_DOUBLE_EQ(rig.recorder->GetChannelLevel(19), 50.0);
    EXPECT_DOUBLE_EQ(rig.recorder->GetChannelLevel(20), 50.0);  // the mix
}

TEST_F(VirtualRecorderTest, ARecorderWithoutChannelsRefusesAudioAndRecording) {
    rig::RecorderRig rig(rig::Maps{});
    EXPECT_EQ(rig.recorder->GetVirtualChannelCount(), 0);
    ChannelBufferCollection block;
    rig::FillBlock(&block, kStart, {1}, {1.0f});
    EXPECT_FALSE(rig.recorder->ProcessAudio(block));
    rig.recorder->StartRecording();
    EXPECT_FALSE(rig.recorder->IsRecording());
}

TEST_F(VirtualRecorderTest, ARecordingStartingSoonAfterAStampIsStampedInItsFirstBlock) {
    rig::RecorderRig rig(rig::Maps{{0}});
    ChannelBufferCollection block;
    int k = 0;
    auto feed = [&](int blocks) {
        for (int i = 0; i < blocks; ++i, ++k) {
            rig::FillBlock(&block, kStart + 0.1 * k, {1000}, {30.0f});
            ASSERT_TRUE(rig.recorder->ProcessAudio(block));
        }
    };
    // Idle for 1.3 s: the encoder stamps its first block and the fifth
    // (1.08 s); the recording then starts less than a second after that.
    feed(13);
    ASSERT_TRUE(rig.recorder->GetEncoder()->WaitUntilEncoded(13 * 3200 / 6912, 10000));
    rig.recorder->StartRecording();
    feed(10);
    rig.recorder->StopRecordingAt(kStart + 0.1 * k);

    const std::vector<std::string> files = rig::ListTree(rig.RecordingsRoot());
    ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
    // The first channel's file (the mix, also in folder 000, has no stamps).
    const std::string first = rig::EndsWith(files[0], ".mp3") ? files[0] : files[1];
    ASSERT_TRUE(rig::EndsWith(first, ".mp3")) << first;
    std::vector<mp3test::Stamp> stamps;
    std::string problem;
    ASSERT_TRUE(mp3test::CheckFrames(testsupport::ReadWholeFile(rig.RecordingsRoot() + first), &stamps, &problem))
        << problem;
    ASSERT_FALSE(stamps.empty());
    // In the last frame of the file's first block, dated where that frame's
    // audio was captured: just after the recording's first element began.
    EXPECT_EQ(stamps[0].frameOffset, 5u * 144);
    MediaFileNameBuilder name(rig.RecordingsRoot() + first);
    ASSERT_TRUE(name.IsValid());
    EXPECT_NEAR(stamps[0].time - name.GetTime()->ToDouble(), (4 * 576 - 1105) / 16000.0, 0.001);
}

// A stop pushes what LAME holds back out with silence, which may take an
// element more than the one holding the stop instant; that element starts at
// the end of the audio but carries the recording's last frames. Wherever in
// an element the stop falls, each file holds the tone to its last sample and
// ends in the silence after it.
TEST_F(VirtualRecorderTest, AStopAnywhereInAnElementKeepsTheRecordingsLastSample) {
    for (int blocks = 10; blocks < 20; ++blocks) {
        rig::RecorderRig rig(rig::Maps{{0}});
        ChannelBufferCollection block;
        rig.recorder->StartRecording();
        for (int k = 0; k < blocks; ++k) {
            rig::FillBlock(&block, kStart + 0.1 * k, {0}, {50.0f});
            const std::vector<int16_t> tone = mp3test::Tone(440.0, rig::kOutputRate, int64_t{k} * 1600, 1600);
            std::copy(tone.begin(), tone.end(), block.GetBufferForChannel(0)->GetData());
            ASSERT_TRUE(rig.recorder->ProcessAudio(block));
        }
        rig.recorder->StopRecordingAt(kStart + 0.1 * blocks);
        const std::vector<std::string> files = rig::ListTree(rig.RecordingsRoot());
        ASSERT_EQ(files.size(), 2u) << blocks;
        for (const std::string& file : files) {
            std::vector<int16_t> pcm;
            long rate = 0;
            int channels = 0;
            ASSERT_TRUE(mp3test::Decode(testsupport::ReadWholeFile(rig.RecordingsRoot() + file), &pcm, &rate, &channels));
            size_t firstLoud = pcm.size(), lastLoud = 0;
            for (size_t i = 0; i < pcm.size(); ++i)
                if (std::abs(pcm[i]) > 1000) {
                    firstLoud = std::min(firstLoud, i);
                    lastLoud = i;
                }
            ASSERT_LT(firstLoud, pcm.size()) << blocks << " " << file;
            EXPECT_GE(lastLoud - firstLoud + 1, static_cast<size_t>(blocks) * 1600 - 16) << blocks << " " << file;
            EXPECT_LT(lastLoud + 1, pcm.size()) << blocks << " " << file << ": the file ends inside the recording";
        }
    }
}

TEST_F(VirtualRecorderTest, TheBlockTimeComesFromTheCapturedBlockNotFromTheFirstChannel) {
    // The first channel maps no input: its buffer stays cleared, time 0.
    rig::RecorderRig rig(rig::Maps{{}, {0}});
    rig.recorder->StartRecording();
    ChannelBufferCollection block;
    for (int k = 0; k < 10; ++k) {
        rig::FillBlock(&block, kStart + 0.1 * k, {1000}, {30.0f});
        rig.recorder->ProcessAudio(block);
    }
    rig.recorder->StopRecordingAt(kStart + 1.0);
    const std::vector<std::string> files = rig::ListTree(rig.RecordingsRoot());
    ASSERT_EQ(files.size(), 3u) << ::testing::PrintToString(files);
    for (const std::string& file : files) {
        MediaFileNameBuilder name(rig.RecordingsRoot() + file);
        ASSERT_TRUE(name.IsValid()) << file;
        EXPECT_NEAR(name.GetTime()->ToDouble(), kStart, 0.001) << file;
        EXPECT_EQ(file.find("/20240422/"), 3u) << file;
    }
}

TEST_F(VirtualRecorderTest, StartTwiceStopWhileIdleAndAnOfflineDriver) {
    rig::RecorderRig rig(rig::Maps{{0}});
    CVirtualRecorder& recorder = *rig.recorder;
    recorder.StopRecording();  // idle: nothing happens
    EXPECT_FALSE(recorder.IsRecording());

    rig.core.DriverStatus.store(-1);
    recorder.StartRecording();
    EXPECT_FALSE(recorder.IsRecording());
    CRecorderStatus status;
    recorder.GetStatus(&status);
    EXPECT_EQ(status.audioDriverStatus, -1);

    rig.core.DriverStatus.store(1);
    recorder.StartRecording();
    EXPECT_TRUE(recorder.IsRecording());
    recorder.StartRecording();
    EXPECT_TRUE(recorder.IsRecording());
    recorder.StopRecordingAt(kStart);
    EXPECT_FALSE(recorder.IsRecording());
    // No audio reached these recordings: no file and no annotation.
    EXPECT_TRUE(rig::ListTree(rig.RecordingsRoot()).empty());
    for (const std::string& file : rig::ListTree(rig.DatabaseFolder())) EXPECT_FALSE(rig::EndsWith(file, ".xml")) << file;
}

TEST_F(VirtualRecorderTest, TheNamedEventsAreSignalledAtEveryStartAndStop) {
    // The events are seen by every process of the user: a location of this
    // test's own keeps other tests' recorders out.
    const std::string location = "Court" + std::to_string(getpid());
    rig::RecorderRig rig(rig::Maps{{0}}, location);
    plat::NamedEvent started, stopped;
    ASSERT_TRUE(started.Open("Recording Started : " + location)) << started.LastError();
    ASSERT_TRUE(stopped.Open("Recording Stopped : " + location)) << stopped.LastError();
    EXPECT_FALSE(started.Wait(0));
    rig.recorder->StartRecording();
    EXPECT_TRUE(started.Wait(0));
    EXPECT_FALSE(stopped.Wait(0));
    rig.recorder->StopRecordingAt(kStart);
    EXPECT_TRUE(stopped.Wait(0));
    EXPECT_FALSE(started.Wait(0));
}

TEST_F(VirtualRecorderTest, VideoQualityStaysWithinZeroToHundred) {
    rig::RecorderRig rig(rig::Maps{{0}});
    struct Case {
        int32_t from;
        bool up;
        int expected;
    };
    const Case cases[] = {{100, true, 100}, {99, true, 100}, {0, false, 0}, {1, false, 0}, {50, true, 51}};
    for (const Case& c : cases) {
        rig.config->Quality.store(c.from);
        const int result = c.up ? rig.recorder->IncreaseVideoQualityIndex() : rig.recorder->DecreaseVideoQualityIndex();
        EXPECT_EQ(result, c.expected) << c.from;
        EXPECT_EQ(rig.config->Quality.load(), c.expected);
    }
    rig.recorder->SetVideoRecordingEnabled(true);
    EXPECT_TRUE(rig.config->EnableVideoRecorder.load());
}

TEST_F(VirtualRecorderTest, DiskTimeIsMeasuredOnTheRecordingsFolderAtTheBytesWritten) {
    rig::RecorderRig rig(rig::Maps{{0}, {1}});
    rig.config->AudioPath = "/nonexistent/100%/Recordings";
    // Two channel files and their copies, and the mix, at 32 kbit/s each.
    EXPECT_EQ(rig.recorder->GetBytesPerSecondWritten(), 5 * 4000);
    // The recordings folder does not exist yet: its volume is measured.
    ASSERT_TRUE(rig.recorder->GetRecordingSecondsAvailable());
    const DiskSpaceInfo& info = rig.recorder->GetDiskSpaceInfo();
    EXPECT_EQ(std::string(info.folder), rig.RecordingsRoot());
    EXPECT_GT(info.totalDays + info.totalHours, 0.0);
    EXPECT_GE(info.totalDays * 24 + info.totalHours, info.freeDays * 24 + info.freeHours);
}

TEST_F(VirtualRecorderTest, VoiceActivitySwitchesCopiesOnlyWhileRecording) {
    rig::RecorderRig rig(rig::Maps{{0}});
    CVirtualRecorder& recorder = *rig.recorder;
    VirtualRecorder_AudioChannel& channel = *recorder.GetChannel(0);
    ChannelBufferCollection block;
    double t = kStart;
    auto feed = [&](float level) {
        rig::FillBlock(&block, t, {static_cast<int16_t>(level > 0 ? 5000 : 0)}, {level});
        recorder.ProcessAudio(block);
        t += 0.1;
    };
    // Idle: loud blocks start no copy and count nothing.
    for (int i = 0; i < 3; ++i) feed(300.0f);
    EXPECT_FALSE(channel.IsAsrCopyOpen());
    EXPECT_EQ(channel.GetLoudCount(), 0);
    EXPECT_EQ(channel.GetQuietCount(), 0);

    recorder.StartRecording();
    // The first copy opens with the channel file, at the first encoded
    // block: three blocks fill one encoder element.
    for (int i = 0; i < 3; ++i) feed(300.0f);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return channel.IsFileOpen(); }));
    ASSERT_TRUE(channel.IsAsrCopyOpen());
    // The copies switch on the encoder thread, as it writes (the capture
    // thread never opens a file), so the decisions show in the copies made.
    // Four quiet blocks keep the copy, the fifth closes it.
    for (int i = 0; i < 5; ++i) feed(3.0f);
    // A loud block after the silence starts a copy named with its own time.
    const double speech = t;
    feed(25.0f);
    // A loud block among quiet ones resets the count: no third copy.
    for (int i = 0; i < 4; ++i) feed(3.0f);
    feed(25.0f);
    for (int i = 0; i < 4; ++i) feed(3.0f);
    recorder.StopRecordingAt(t);
    EXPECT_FALSE(channel.IsAsrCopyOpen());
    const std::vector<std::string> copies = rig::ListTree(rig.AsrRoot());
    ASSERT_EQ(copies.size(), 2u);
    std::vector<double> starts;
    for (const std::string& copy : copies) {
        MediaFileNameBuilder name(rig.AsrRoot() + copy);
        ASSERT_TRUE(name.IsValid()) << copy;
        starts.push_back(name.GetTime()->ToDouble());
    }
    std::sort(starts.begin(), starts.end());
    EXPECT_NEAR(starts[1], speech, 0.001);
    EXPECT_LT(starts[0], speech - 0.5);
    for (const std::string& copy : rig::ListTree(rig.AsrRoot())) EXPECT_TRUE(rig::EndsWith(copy, ".mp3")) << copy;
}

}  // namespace
