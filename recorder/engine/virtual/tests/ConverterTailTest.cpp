// A recording that stops when the captured stream has paused: the audio still
// in the rate converter is part of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "recorder/engine/CQAudioElement.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "recorder/engine/virtual/tests/RecorderRig.h"

namespace {

constexpr int32_t kInputRate = 48000;
constexpr int32_t kBlockSamples = 4800;  // 0.1 s

// Feeds count silent 0.1-s blocks from t0 on, the last one a loud tone, as a
// capture device would hand them to the audio path, then stops.
void FeedBlocks(RecorderAudioPath* path, double t0, int count) {
    CQAudioElement element;
    ASSERT_TRUE(element.AllocateChannels(1, kBlockSamples * 2, 0.1));
    std::vector<int16_t> samples(kBlockSamples);
    for (int k = 0; k < count; ++k) {
        for (int i = 0; i < kBlockSamples; ++i)
            samples[i] = k + 1 < count ? 0 : static_cast<int16_t>(16000 * std::sin(2 * M_PI * 1000.0 * i / kInputRate));
        std::memcpy(element.GetChannelBuffer(0), samples.data(), samples.size() * 2);
        element.SetFilledBytes(kBlockSamples * 2);
        element.SetStartTime(t0 + 0.1 * k);
        path->ProcessAudioInQueue(&element);
    }
}

TEST(ConverterTail, EveryBlockFedBeforeTheStopIsRecorded) {
    rig::RecorderRig rig(rig::Maps{{0}});
    ASSERT_TRUE(rig.path->Initialize(kInputRate, 1, rig::kOutputRate, &rig.core, rig.app->GetLogger()));
    rig.path->AddRecorder(rig.recorder);
    const double t0 = std::floor(CaptureDevice::NowEpochSeconds()) + 0.25;
    const int fed = 90;

    rig.recorder->StartRecording();
    ASSERT_TRUE(rig.recorder->IsRecording());
    FeedBlocks(rig.path, t0, fed);
    // The converter holds the end of the feed until the stream goes on...
    EXPECT_LT(rig.path->GetBlocksHandedOut(), static_cast<uint64_t>(fed));
    // ...and the stream pauses: the stop takes what it holds.
    rig.recorder->StopRecordingAt(t0 + 0.1 * fed);
    EXPECT_EQ(rig.path->GetBlocksHandedOut(), static_cast<uint64_t>(fed));
    EXPECT_NEAR(rig.recorder->GetLatestBlockEnd(), t0 + 0.1 * fed, 0.001);

    std::string channelFile;
    for (const std::string& file : rig::ListTree(rig.RecordingsRoot()))
        if (file.rfind("000/", 0) == 0 && rig::EndsWith(file, ".mp3")) channelFile = file;
    ASSERT_FALSE(channelFile.empty()) << ::testing::PrintToString(rig::ListTree(rig.RecordingsRoot()));
    std::vector<int16_t> pcm;
    long rate = 0;
    int channels = 0;
    ASSERT_TRUE(mp3test::Decode(testsupport::ReadWholeFile(rig.RecordingsRoot() + channelFile), &pcm, &rate,
                                &channels));
    ASSERT_EQ(rate, rig::kOutputRate);
    // The marker block: loud, in the last tenth of a second of the feed
    // (give or take the encoder's delay).
    size_t loudest = 0;
    for (size_t i = 0; i < pcm.size(); ++i)
        if (std::abs(pcm[i]) > std::abs(pcm[loudest])) loudest = i;
    EXPECT_GT(std::abs(pcm[loudest]), 8000);
    const double at = static_cast<double>(loudest) / rate;
    EXPECT_GT(at, 0.1 * (fed - 1));
    EXPECT_LT(at, 0.1 * fed + 0.2);
    // The whole feed is there, give or take the encoder's delay and padding.
    EXPECT_NEAR(static_cast<double>(pcm.size()) / rate, 0.1 * fed, 0.216 + 1105.0 / 16000.0 + 0.001);
}

TEST(ConverterTail, TheNextRecordingAfterThePauseStartsWithNewAudioAtItsOwnTimes) {
    rig::RecorderRig rig(rig::Maps{{0}});
    ASSERT_TRUE(rig.path->Initialize(kInputRate, 1, rig::kOutputRate, &rig.core, rig.app->GetLogger()));
    rig.path->AddRecorder(rig.recorder);
    const double t0 = std::floor(CaptureDevice::NowEpochSeconds()) + 0.25;
    rig.recorder->StartRecording();
    FeedBlocks(rig.path, t0, 15);
    rig.recorder->StopRecordingAt(t0 + 1.5);
    ASSERT_EQ(rig.path->GetBlocksHandedOut(), 15u);

    // The stream resumes 10 s later; its first block carries its own time.
    const double t1 = t0 + 11.5;
    rig.recorder->StartRecording();
    FeedBlocks(rig.path, t1, 20);
    rig.recorder->StopRecordingAt(t1 + 2.0);
    EXPECT_EQ(rig.path->GetBlocksHandedOut(), 35u);
    EXPECT_NEAR(rig.recorder->GetLatestBlockEnd(), t1 + 2.0, 0.001);
}

}  // namespace
