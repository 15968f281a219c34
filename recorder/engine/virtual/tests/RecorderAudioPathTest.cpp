#include "recorder/engine/virtual/RecorderAudioPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "CommonLibrary/ChxVirtualChannel.h"
#include "recorder/engine/virtual/tests/RecorderRig.h"

namespace {

TEST(RecorderAudioPathTest, EveryRecorderReceivesTheResampledBlocksWithTheirTimeAndLevels) {
    // The rig's recorder, and a second location on the same inputs.
    rig::RecorderRig rig(rig::Maps{{0}, {1}});
    auto* second = new CRecorderConfig();
    second->Location = "Court2";
    auto* channel = new ChxVirtualChannel();
    channel->AddMap(1);
    second->AddChannel(channel);
    ASSERT_TRUE(rig.core.AddVirtualRecorderConfiguration(second));

    const double t0 = 1713809130.0;
    ToneSettings tones;
    tones.channelCount = 2;
    tones.frequencies = {440.0, 0.0};  // input 1 is silent
    tones.sampleRate = 44100;          // a rate that is no multiple of the output's
    tones.samplesPerBlock = 441;
    tones.realTime = false;
    tones.blockLimit = 300;  // 3 s
    tones.startTime = t0;
    ASSERT_TRUE(rig.ConnectToneDevice(tones));
    ASSERT_EQ(rig.session->GetRecorderCount(), 2);
    CVirtualRecorder& other = *rig.session->GetRecorder(1);
    EXPECT_EQ(rig.path->GetOutputBlockBytes(), 3200);
    EXPECT_EQ(rig.core.DriverStatus.load(), 0);
    ASSERT_TRUE(ToneCaptureDevice::StartCapture());
    ASSERT_TRUE(ToneCaptureDevice::WaitUntilFinished(30000));
    ToneCaptureDevice::CloseCurrentDevice();

    EXPECT_EQ(rig.core.DriverStatus.load(), 1);
    // 3 s in 0.1-s blocks, less what the converter still holds.
    EXPECT_GE(rig.path->GetBlocksHandedOut(), 29u);
    EXPECT_LE(rig.path->GetBlocksHandedOut(), 30u);
    const double end = t0 + 0.1 * static_cast<double>(rig.path->GetBlocksHandedOut());
    EXPECT_NEAR(rig.recorder->GetLatestBlockEnd(), end, 0.002);
    EXPECT_NEAR(other.GetLatestBlockEnd(), end, 0.002);
    // A 440-Hz sine at half scale: RMS 0.354 of full scale.
    EXPECT_NEAR(rig.path->GetInputLevel(0), 353.6, 5.0);
    // The silent input stays far below the voice threshold (the converter
    // dithers its 16-bit output by a fraction of one step).
    EXPECT_LT(rig.path->GetInputLevel(1), 1.0);
    EXPECT_NEAR(rig.recorder->GetChannelLevel(0), 353.6, 5.0);
    EXPECT_LT(rig.recorder->GetChannelLevel(1), 1.0);
    EXPECT_LT(other.GetChannelLevel(0), 1.0);
    // Its mix: the levels of mixed inputs average.
    EXPECT_NEAR(other.GetChannelLevel(1), (rig.path->GetInputLevel(0) + rig.path->GetInputLevel(1)) / 2, 1e-3);
}

TEST(RecorderAudioPathTest, WithoutAUserPointerTheCallbackDoesNothing) {
    CQAudioElement element;
    ASSERT_TRUE(element.AllocateChannels(1, 320, 0.01));
    EXPECT_TRUE(RecorderAudioPath::OnCapturedAudio(&element, nullptr));
    RecorderAudioPath path;
    EXPECT_FALSE(path.Initialize(48000, 0, 16000, nullptr, nullptr));
}

}  // namespace
