// A recording from the tone device through the application's audio path, the
// virtual recorder, the encoder and the channel files, checked on disk.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "CommonLibrary/WallClockTime.h"
#include "recorder/engine/MediaFileNameBuilder.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "recorder/engine/virtual/tests/RecorderRig.h"

namespace {

// Stops the recorder at a fixed audio instant: when the capture reaches the
// trigger, the stop is requested (on a thread of its own, as the window
// thread would) before the capture thread goes on.
struct StopAtInstant {
    RecorderAudioPath* path = nullptr;
    CVirtualRecorder* recorder = nullptr;
    double trigger = 0.0;
    double stopInstant = 0.0;
    bool launched = false;
    std::thread stopper;

    static bool Callback(CQAudioElement* element, void* user) {
        auto* self = static_cast<StopAtInstant*>(user);
        if (!self->launched && element->GetStartTime() >= self->trigger) {
            self->launched = true;
            self->stopper = std::thread([self] { self->recorder->StopRecordingAt(self->stopInstant); });
            while (self->recorder->IsRecording()) std::this_thread::yield();
        }
        return RecorderAudioPath::OnCapturedAudio(element, self->path);
    }
};

double EntryTime(const rig::Entry& e) { return static_cast<double>(e.ts) + e.index / 1000.0; }

TEST(VirtualRecorderEndToEnd, TwentySecondsOfTwoChannelsAndTheMix) {
    setenv("TZ", "UTC", 1);
    tzset();
    rig::RecorderRig rig(rig::Maps{{0}, {1}});
    ASSERT_EQ(rig.recorder->GetVirtualChannelCount(), 3);

    const double t0 = std::floor(CaptureDevice::NowEpochSeconds()) + 0.25;
    ToneSettings tones;
    tones.channelCount = 2;
    tones.frequencies = {440.0, 1000.0};
    tones.sampleRate = 48000;
    // Paced in real time, as a sound card delivers: voice activity is judged
    // as blocks are captured while the copies are written as the encoder
    // catches up, so a device far ahead of a starved encoder would merge
    // turns; and at four times real time a sanitizer build's encoder, starved
    // on a loaded machine, let its 10 s queue fill, and the recording rightly
    // ended at the gap that began there.
    tones.realTime = true;
    tones.speed = 1.0;
    tones.blockLimit = 2100;  // 21 s of 10-ms blocks
    tones.startTime = t0;
    // Input 1 speaks in turns: 2 s of tone, 1 s of silence.
    tones.onSeconds = 2.0;
    tones.offSeconds = 1.0;
    tones.gatedChannels = 0x2;
    ASSERT_TRUE(rig.ConnectToneDevice(tones));

    StopAtInstant stop;
    stop.path = rig.path;
    stop.recorder = rig.recorder;
    stop.stopInstant = t0 + 20.0;
    stop.trigger = t0 + 19.5;
    ToneCaptureDevice::SetDataCallback(&StopAtInstant::Callback, &stop);

    rig.recorder->StartRecording();
    ASSERT_TRUE(rig.recorder->IsRecording());
    ASSERT_TRUE(ToneCaptureDevice::StartCapture());
    ASSERT_TRUE(ToneCaptureDevice::WaitUntilFinished(120000));
    ASSERT_TRUE(stop.launched);
    stop.stopper.join();
    EXPECT_FALSE(rig.recorder->IsRecording());

    // The day database: started, then stopped at the stop instant.
    ASSERT_TRUE(rig.app->WaitUntilAnnotationsStored(60000));
    std::vector<std::string> databases;
    for (const std::string& file : rig::ListTree(rig.DatabaseFolder()))
        if (rig::EndsWith(file, ".xml")) databases.push_back(file);
    ASSERT_EQ(databases.size(), 1u) << ::testing::PrintToString(rig::ListTree(rig.DatabaseFolder()));
    const std::string day = WallClockTime(t0, 0).FormatDateCompact();
    EXPECT_EQ(databases[0], std::string(rig::kJob) + "~" + day + ".xml");
    const auto entries = rig::ReadDatabase(rig.DatabaseFolder() + databases[0]);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].event, "Recording Started");
    EXPECT_EQ(entries[1].event, "Recording Stopped");
    const double started = EntryTime(entries[0]);
    EXPECT_NEAR(started, t0, 0.01);
    EXPECT_NEAR(EntryTime(entries[1]), t0 + 20.0, 0.001);
    const double span = t0 + 20.0 - started;

    // One file per virtual channel, the mix in folder 000, all named with the
    // recording's start time.
    const std::vector<std::string> files = rig::ListTree(rig.RecordingsRoot());
    ASSERT_EQ(files.size(), 3u) << ::testing::PrintToString(files);
    EXPECT_EQ(files[0].rfind("000/" + day + "/", 0), 0u);
    EXPECT_EQ(files[2].rfind("001/" + day + "/", 0), 0u);
    int mixes = 0;
    for (const std::string& file : files) {
        MediaFileNameBuilder name(rig.RecordingsRoot() + file);
        ASSERT_TRUE(name.IsValid()) << file;
        EXPECT_EQ(name.GetPrefix(), rig::kJob);
        EXPECT_NEAR(name.GetTime()->ToDouble(), started, 0.0011) << file;
        if (rig::EndsWith(file, ".mix")) {
            ++mixes;
            EXPECT_EQ(file.rfind("000/", 0), 0u);
        } else {
            EXPECT_TRUE(rig::EndsWith(file, ".mp3")) << file;
        }
    }
    EXPECT_EQ(mixes, 1);

    // Durations: the recorded span, give or take LAME's delay and the one
    // encoder element the stop pads with silence.
    const double tolerance = 0.216 + 1105.0 / 16000.0 + 0.001;
    for (const std::string& file : files) {
        const std::string mp3 = testsupport::ReadWholeFile(rig.RecordingsRoot() + file);
        std::vector<int16_t> pcm;
        long rate = 0;
        int channels = 0;
        ASSERT_TRUE(mp3test::Decode(mp3, &pcm, &rate, &channels)) << file;
        ASSERT_EQ(rate, 16000);
        const double seconds = static_cast<double>(pcm.size()) / rate;
        EXPECT_NEAR(seconds, span, tolerance) << file;

        std::vector<mp3test::Stamp> stamps;
        std::string message;
        EXPECT_TRUE(mp3test::CheckFrames(mp3, &stamps, &message)) << file << ": " << message;
        if (file.rfind("000/", 0) == 0 && rig::EndsWith(file, ".mp3")) {
            // The first channel's stream carries the wall-clock stamps, about
            // one a second, inside the recording.
            EXPECT_GE(stamps.size(), 18u);
            for (const auto& s : stamps) {
                EXPECT_GE(s.time, started - 0.001);
                EXPECT_LT(s.time, t0 + 20.0);
            }
            EXPECT_NEAR(mp3test::ToneFrequency(pcm, 16000, 160000, 16000), 440.0, 2.0);
        } else {
            EXPECT_TRUE(stamps.empty()) << file;
        }
        // Input 1 sounds from 0 to 2 s of every 3 s.
        if (file.rfind("001/", 0) == 0) {
            EXPECT_NEAR(mp3test::ToneFrequency(pcm, 3200, 25600, 16000), 1000.0, 4.0);
        }
    }

    // The speech-recognition copies were all closed and renamed; the mix has none.
    const std::vector<std::string> copies = rig::ListTree(rig.AsrRoot());
    int copies0 = 0, copies1 = 0;
    for (const std::string& copy : copies) {
        EXPECT_TRUE(rig::EndsWith(copy, ".mp3")) << copy;
        if (copy.rfind("000/" + day + "/", 0) == 0) ++copies0;
        if (copy.rfind("001/" + day + "/", 0) == 0) ++copies1;
    }
    // Input 0 sounds throughout: one copy, opened with the channel file.
    EXPECT_EQ(copies0, 1);
    // Seven turns of speech in 20 s, each a copy of its own.
    EXPECT_EQ(copies1, 7);
    EXPECT_EQ(copies0 + copies1, static_cast<int>(copies.size()));
}

}  // namespace
