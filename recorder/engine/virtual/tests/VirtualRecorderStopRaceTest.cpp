// Starts and stops racing the capture and encoder threads: no file stays
// open, no block after a stop opens a file, and the day database holds every
// recording's "Recording Started" before its "Recording Stopped". The
// device and the recorder run on a manual clock, so the test moves the audio
// on itself, one block at a time, however busy the machine is.
#include <gtest/gtest.h>

#include <random>

#include "platform/time/engine_clock.h"
#include "recorder/engine/virtual/tests/RecorderRig.h"
#include "tools/testsupport/clock_steps.h"

namespace {

constexpr int64_t kBlockNs = 10'000'000;  // 160 samples at 16000 Hz

TEST(VirtualRecorderStopRace, TwoHundredStartsAndStopsLeaveNoFileOpenAndNoEntryOutOfOrder) {
    plat::ManualClock clock(1'800'000'000.0);
    rig::RecorderRig rig(rig::Maps{{0}, {1}});
    ToneSettings tones;
    tones.channelCount = 2;
    tones.sampleRate = 16000;
    tones.samplesPerBlock = 160;
    tones.realTime = true;
    tones.onSeconds = 0.3;
    tones.offSeconds = 0.6;  // copies open and close by voice activity as well
    ASSERT_TRUE(rig.ConnectToneDevice(tones, &clock));
    ASSERT_TRUE(ToneCaptureDevice::StartCapture());
    // Until the recorder holds audio up to `end`: the device's blocks are
    // handed through to the recorder before the device waits again.
    const auto stepTo = [&](double end) {
        return testsupport::StepClockUntil(
            clock, kBlockNs, [&] { return rig.recorder->GetLatestBlockEnd() >= end - 1e-9; }, 100000);
    };
    ASSERT_TRUE(stepTo(1e-9));
    const int baseline = rig::CountOpenFiles(rig.DatabaseFolder());

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> blocks(0, 4);
    std::uniform_real_distribution<double> beyond(0.0, 0.15);
    for (int i = 0; i < 200; ++i) {
        rig.recorder->StartRecording();
        ASSERT_TRUE(rig.recorder->IsRecording());
        const double from = rig.recorder->GetLatestBlockEnd();
        ASSERT_TRUE(stepTo(from + 0.1 * blocks(random))) << i;
        {
            // The stop waits for the audio up to its instant: time moves on
            // meanwhile, up to a block past it. Simulated time stays a
            // minute or two, far from a day's end.
            const double stopInstant = rig.recorder->GetLatestBlockEnd() + beyond(random);
            testsupport::ClockDriver driver(clock, kBlockNs, 1,
                                            [&] { return rig.recorder->GetLatestBlockEnd() < stopInstant + 0.1; });
            rig.recorder->StopRecordingAt(stopInstant);
        }
        ASSERT_FALSE(rig.recorder->IsRecording());
        ASSERT_EQ(rig::CountOpenFiles(rig.DatabaseFolder()), baseline) << "after stop " << i;
        for (int32_t p = 0; p < rig.recorder->GetVirtualChannelCount(); ++p) {
            ASSERT_FALSE(rig.recorder->GetChannel(p)->IsFileOpen()) << i;
            ASSERT_FALSE(rig.recorder->GetChannel(p)->IsAsrCopyOpen()) << i;
        }
    }
    // Blocks still flowing after the last stop open nothing either.
    ASSERT_TRUE(stepTo(rig.recorder->GetLatestBlockEnd() + 1.0));
    ToneCaptureDevice::CloseCurrentDevice();
    rig.recorder->GetEncoder()->WaitUntilEncoded(rig.recorder->GetEncoder()->Flush(), 10000);
    EXPECT_EQ(rig::CountOpenFiles(rig.DatabaseFolder()), baseline);

    // Four hundred entries, each stored by a durable save of the day: on a
    // disk shared with a whole test run a sync can take a tenth of a second.
    ASSERT_TRUE(rig.app->WaitUntilAnnotationsStored(300000));
    std::vector<std::string> databases;
    for (const std::string& file : rig::ListTree(rig.DatabaseFolder()))
        if (rig::EndsWith(file, ".xml")) databases.push_back(file);
    ASSERT_EQ(databases.size(), 1u) << ::testing::PrintToString(databases);
    const auto entries = rig::ReadDatabase(rig.DatabaseFolder() + databases[0]);
    ASSERT_EQ(entries.size() % 2, 0u);
    for (size_t k = 0; k < entries.size(); ++k) {
        EXPECT_EQ(entries[k].event, k % 2 == 0 ? "Recording Started" : "Recording Stopped") << k;
        if (k > 0) {
            const auto key = [](const rig::Entry& e) { return e.ts * 1000 + e.index; };
            EXPECT_LT(key(entries[k - 1]), key(entries[k])) << k;
        }
    }
    const size_t recordings = entries.size() / 2;
    EXPECT_GE(recordings, 100u);

    // One file per channel and recording, and every copy renamed.
    int channel0 = 0, mixes = 0;
    for (const std::string& file : rig::ListTree(rig.RecordingsRoot())) {
        if (file.rfind("000/", 0) == 0 && rig::EndsWith(file, ".mp3")) ++channel0;
        if (rig::EndsWith(file, ".mix")) ++mixes;
    }
    EXPECT_EQ(channel0, static_cast<int>(recordings));
    EXPECT_EQ(mixes, static_cast<int>(recordings));
    for (const std::string& copy : rig::ListTree(rig.AsrRoot())) EXPECT_TRUE(rig::EndsWith(copy, ".mp3")) << copy;
}

}  // namespace
