// Starts and stops racing the capture and encoder threads: no file stays
// open, no block after a stop opens a file, and the day database holds every
// recording's "Recording Started" before its "Recording Stopped".
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "recorder/engine/virtual/tests/RecorderRig.h"

namespace {

TEST(VirtualRecorderStopRace, TwoHundredStartsAndStopsLeaveNoFileOpenAndNoEntryOutOfOrder) {
    rig::RecorderRig rig(rig::Maps{{0}, {1}});
    ToneSettings tones;
    tones.channelCount = 2;
    tones.sampleRate = 16000;
    tones.samplesPerBlock = 160;
    tones.realTime = true;
    tones.speed = 50.0;  // 0.1 s of audio every 2 ms
    tones.onSeconds = 0.3;
    tones.offSeconds = 0.6;  // copies open and close by voice activity as well
    ASSERT_TRUE(rig.ConnectToneDevice(tones));
    ASSERT_TRUE(ToneCaptureDevice::StartCapture());
    while (rig.recorder->GetLatestBlockEnd() == 0.0) std::this_thread::yield();
    const int baseline = rig::CountOpenFiles();

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> blocks(0, 4);
    std::uniform_real_distribution<double> beyond(0.0, 0.15);
    for (int i = 0; i < 200; ++i) {
        rig.recorder->StartRecording();
        ASSERT_TRUE(rig.recorder->IsRecording());
        const double from = rig.recorder->GetLatestBlockEnd();
        const int wait = blocks(random);
        while (rig.recorder->GetLatestBlockEnd() < from + 0.1 * wait - 1e-9) std::this_thread::yield();
        rig.recorder->StopRecordingAt(rig.recorder->GetLatestBlockEnd() + beyond(random));
        ASSERT_FALSE(rig.recorder->IsRecording());
        ASSERT_EQ(rig::CountOpenFiles(), baseline) << "after stop " << i;
        for (int32_t p = 0; p < rig.recorder->GetVirtualChannelCount(); ++p) {
            ASSERT_FALSE(rig.recorder->GetChannel(p)->IsFileOpen()) << i;
            ASSERT_FALSE(rig.recorder->GetChannel(p)->IsAsrCopyOpen()) << i;
        }
    }
    // Blocks still flowing after the last stop open nothing either.
    const double last = rig.recorder->GetLatestBlockEnd();
    while (rig.recorder->GetLatestBlockEnd() < last + 1.0) std::this_thread::yield();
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
