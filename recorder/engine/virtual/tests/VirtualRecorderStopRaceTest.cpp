// Starts and stops racing the capture and encoder threads: no file stays
// open, no block after a stop opens a file, and the day database holds every
// recording's "Recording Started" before its "Recording Stopped".
//
// The tone device runs on a manual clock: the test hands out one 0.1-s block
// at a time, so every combination of recording length, stop offset within a
// block and voice-activity phase comes up in a few dozen rounds, while each
// stop still runs on its own thread against blocks being delivered.
#include <gtest/gtest.h>

#include "platform/time/engine_clock.h"
#include "recorder/engine/virtual/tests/RecorderRig.h"
#include "tools/testsupport/wait_until.h"

namespace {

constexpr int64_t kBlockNs = 100'000'000;  // one 0.1-s block of 1600 samples at 16000 Hz

TEST(VirtualRecorderStopRace, StartsAndStopsLeaveNoFileOpenAndNoEntryOutOfOrder) {
    plat::ManualClock clock(1'700'000'000.0);
    rig::RecorderRig rig(rig::Maps{{0}, {1}});
    rig.clock = &clock;
    ToneSettings tones;
    tones.channelCount = 2;
    tones.sampleRate = 16000;
    tones.samplesPerBlock = 1600;
    tones.realTime = true;
    tones.onSeconds = 0.3;
    tones.offSeconds = 0.6;  // copies open and close by voice activity as well
    ASSERT_TRUE(rig.ConnectToneDevice(tones));
    ASSERT_TRUE(ToneCaptureDevice::StartCapture());

    // The next block, once the device waits for it (the previous one has
    // then gone through the audio path into the recorder).
    const auto step = [&] {
        ASSERT_TRUE(clock.WaitForWaiters(1)) << "the tone device stopped waiting for time";
        clock.Advance(kBlockNs);
    };
    step();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return rig.recorder->GetLatestBlockEnd() > 0.0; }));
    const int baseline = rig::CountOpenFiles();

    // Where the stop falls after the latest block: at its end, inside the
    // next one, exactly one block on, and into the block after that.
    const double kBeyond[] = {0.0, 0.001, 0.05, 0.099, 0.1, 0.12, 0.15};
    constexpr int kLengths = 5;  // blocks recorded before the stop: 0..4
    constexpr int kRounds = 70;  // every length with every offset, each twice, at changing voice phases
    for (int i = 0; i < kRounds; ++i) {
        rig.recorder->StartRecording();
        ASSERT_TRUE(rig.recorder->IsRecording());
        for (int k = 0; k < i % kLengths; ++k) step();
        ASSERT_TRUE(clock.WaitForWaiters(1));
        const double at = rig.recorder->GetLatestBlockEnd() + kBeyond[i % std::size(kBeyond)];
        rig::StopWhileClockRuns(rig.recorder, clock, kBlockNs, at);
        ASSERT_FALSE(rig.recorder->IsRecording());
        ASSERT_EQ(rig::CountOpenFiles(), baseline) << "after stop " << i;
        for (int32_t p = 0; p < rig.recorder->GetVirtualChannelCount(); ++p) {
            ASSERT_FALSE(rig.recorder->GetChannel(p)->IsFileOpen()) << i;
            ASSERT_FALSE(rig.recorder->GetChannel(p)->IsAsrCopyOpen()) << i;
        }
        // Blocks between recordings.
        for (int k = 0; k < i % 3; ++k) step();
    }
    // Blocks still flowing after the last stop open nothing either.
    for (int k = 0; k < 10; ++k) step();
    ASSERT_TRUE(clock.WaitForWaiters(1));
    ToneCaptureDevice::CloseCurrentDevice();
    rig.recorder->GetEncoder()->WaitUntilEncoded(rig.recorder->GetEncoder()->Flush(), 10000);
    EXPECT_EQ(rig::CountOpenFiles(), baseline);

    std::vector<std::string> databases;
    for (const std::string& file : rig::ListTree(rig.DatabaseFolder()))
        if (rig::EndsWith(file, ".xml")) databases.push_back(file);
    ASSERT_EQ(databases.size(), 1u);
    const auto entries = rig::ReadDatabase(rig.DatabaseFolder() + databases[0]);
    ASSERT_EQ(entries.size() % 2, 0u);
    for (size_t k = 0; k < entries.size(); ++k) {
        EXPECT_EQ(entries[k].event, k % 2 == 0 ? "Recording Started" : "Recording Stopped") << k;
        if (k > 0) {
            const auto key = [](const rig::Entry& e) { return e.ts * 1000 + e.index; };
            EXPECT_LT(key(entries[k - 1]), key(entries[k])) << k;
        }
    }
    // A recording that received no block writes nothing; with a stop that
    // lies at least at the latest block's end most of them do.
    const size_t recordings = entries.size() / 2;
    EXPECT_GE(recordings, static_cast<size_t>(kRounds / 2));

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
