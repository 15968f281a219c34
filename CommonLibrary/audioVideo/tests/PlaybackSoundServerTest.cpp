// A session recorded by the engine, decoded, mixed, correlated and played
// through ALSA into a private sound server whose null output's monitor is
// recorded: what comes out is checked tone by tone.
#include <gtest/gtest.h>
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CommonLibrary/audioVideo/AudioMixer.h"
#include "CommonLibrary/audioVideo/AudioVideoCorrelator.h"
#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/MpegAudioCompressor.h"
#include "CommonLibrary/audioVideo/Win32AudioVideoPlayer.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "CommonLibrary/audioVideo/tests/ToneAnalysis.h"
#include "platform/audio/capture_stream.h"
#include "platform/audio/tests/pulse_test_daemon.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/thread_count.h"
#include "tools/testsupport/wait_until.h"

namespace {

constexpr double kStart = 1713809130.25;
// A double, so that dividing sample counts by it gives fractions of a second.
constexpr double kRate = 16000.0;
// The three channels' tones (whole cycles in a 1 s window).
constexpr double kTones[] = {440.0, 1000.0, 1800.0};

using Channel = std::vector<std::unique_ptr<DecodedAudioChunk>>;

// Decodes a whole channel file in 0.144 s chunks.
Channel Decode(const std::string& path) {
    // Feeds one encoded chunk at a time and fetches decoded chunks of the same sample count.
    // Because of the decoder's lead-in the first feeds give nothing, and what the codec still
    // holds at the end is not fetched, so a channel comes out a little shorter than its file.
    Channel out;
    KelVorakMp3CompressedAudioFile file(path, true);
    MpegAudioCompressor codec(16000, 16000, 32, 7);
    for (;;) {
        EncodedAudioChunk* raw = nullptr;
        bool eof = false;
        if (!file.getNextEncodedChunk(&raw, &eof, 0.144f)) break;
        std::unique_ptr<EncodedAudioChunk> chunk(raw);
        codec.feedEncodedChunk(chunk.get());
        DecodedAudioChunk* decoded = nullptr;
        while (codec.getNextDecodedChunk(static_cast<int>(chunk->getSampleCount()), &decoded) ==
               AudioCompressor::kChunkReady)
            out.emplace_back(decoded);
    }
    return out;
}

// Counts the chunks the player reports as played. The player gets a pointer to this object, so it
// has to outlive the player; the tests declare it first for that reason.
struct Heard {
    std::mutex mutex;
    std::condition_variable changed;
    size_t count = 0;
    // Static, because the player takes a plain function and an argument, and the argument carries
    // the object.
    static void OnPlayed(double, double, float, void* argument, TransactionId) {
        auto* self = static_cast<Heard*>(argument);
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->count;
        self->changed.notify_all();
    }
    bool WaitFor(size_t n, int timeoutMs) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate looks at the count before sleeping, so chunks played before the wait began
        // are not missed.
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return count >= n; });
    }
};

// The capture's packet handler appends while the test polls the size, so both go through the
// mutex.
struct Recording {
    std::mutex mutex;
    std::vector<int16_t> samples;
    size_t Size() {
        std::lock_guard<std::mutex> lock(mutex);
        return samples.size();
    }
};

// What the private server lists as playing streams, one line each.
std::string SinkInputLines() {
    std::string out;
    if (FILE* pipe = popen("pactl list short sink-inputs", "r")) {
        char line[512];
        while (fgets(line, sizeof line, pipe)) out += line;
        // A failed pactl adds text to the result, so it cannot pass for a server without streams.
        if (pclose(pipe) != 0) out += "(pactl failed)";
    }
    return out;
}

class PlaybackSoundServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        std::string error;
        // The null output runs at 16000 Hz with one channel, the rate of the decoded chunks. Its
        // monitor, out.monitor, is what the tests record.
        ASSERT_TRUE(daemon_.Start({"module-null-sink sink_name=out rate=16000 channels=1 "
                                   "sink_properties=device.description=Out"},
                                  &error))
            << error;
    }

    // Channel files made by the engine, one tone each, decoded.
    std::vector<Channel> MakeSession(size_t channels, double seconds) {
        // Channel c gets the tone kTones[c], so at most three channels can be made. Each has a
        // folder of its own, and all start at the same time, so equal steps belong together in the
        // mix.
        std::vector<Channel> session;
        for (size_t c = 0; c < channels; ++c) {
            const std::string root = dir_.path() + "/Room" + std::to_string(c) + "/Recordings/";
            const std::string path =
                mediatest::MakeEngineChannelFile(root, "Room" + std::to_string(c), kStart, seconds, 7, kTones[c]);
            EXPECT_FALSE(path.empty());
            session.push_back(Decode(path));
            EXPECT_GT(session.back().size(), 10u);
        }
        return session;
    }

    // Plays the session's mix (gains, mutes, speed) through the sound server
    // and returns what its monitor recorded.
    std::vector<int16_t> PlayAndRecord(std::vector<Channel>& session, const std::vector<float>& gains,
                                       const std::vector<bool>& mutes, int speedPercent) {
        Recording recording;
        plat::audio::CaptureStream capture;
        // Takes whole samples and returns the number of bytes used: of 5 bytes it takes 4. The
        // copy goes through memcpy, as the byte pointer need not be aligned for int16_t.
        capture.SetPacketHandler([&](const uint8_t* bytes, size_t count) {
            std::lock_guard<std::mutex> lock(recording.mutex);
            const size_t n = count / 2;
            const size_t at = recording.samples.size();
            recording.samples.resize(at + n);
            std::memcpy(recording.samples.data() + at, bytes, n * 2);
            return n * 2;
        });
        plat::audio::CaptureStream::Options options;
        options.source = "out.monitor";
        options.maxBacklogMs = 60000;
        std::string error;
        // Recording begins before the player exists, so the start of the sound is not lost.
        EXPECT_TRUE(capture.Open(options, &error)) << error;
        EXPECT_TRUE(capture.Start(&error)) << error;

        Heard heard;
        AudioMixer mixer(false);
        AudioVideoCorrelator correlator(90, 2, 0.03f, true, 0.0);
        EXPECT_TRUE(correlator.initialize());
        Win32AudioVideoPlayer player(40, 40, 10);
        // The device is chosen before the output thread starts, so that the thread opens the sound
        // server.
        player.setOutputDevice("pulse");
        player.setChunkPlayedCallback(&Heard::OnPlayed, &heard);
        player.setSpeedPercent(speedPercent);
        EXPECT_TRUE(player.startOutputThread());
        player.play();
        // Whole 0.144 s steps only, as the decoder group hands them out (a
        // file's last chunk may be shorter).
        size_t steps = session[0].size();
        // Cuts the session to the steps in which all channels have full chunks. If one channel has
        // 27 steps and another 28, at most 27 are used, and fewer if the last of them is shorter
        // than the channel's first.
        for (const Channel& channel : session) {
            steps = std::min(steps, channel.size());
            while (steps > 0 && channel[steps - 1]->getSampleCount() != channel[0]->getSampleCount()) --steps;
        }
        size_t pieces = 0;
        for (size_t step = 0; step < steps; ++step) {
            auto* chunks = new std::list<DecodedAudioChunk*>;
            // Release gives up the chunks and leaves null pointers in the session, so a session
            // can be played once; a second run needs a new one.
            for (Channel& channel : session) chunks->push_back(channel[step].release());
            mixer.addChunksToMix(chunks, &gains, &mutes);
            MixedDecodedAudioChunk* mixed = mixer.mixedResultIs();
            EXPECT_NE(mixed, nullptr);
            // Leaves the loop instead of the function, so the capture is still closed in the
            // normal way.
            if (!mixed) break;
            EXPECT_TRUE(correlator.addUncompressedAudioChunkToCorrelate(mixed, true));
            AudioChunkWithCorrelatedVideoFrame* pair = nullptr;
            // A step of 0.144 s is 4.8 pieces of 0.03 s, so the number of pieces varies from step
            // to step, and the correlator has to be emptied in a loop.
            while (correlator.getNextCorrelatedChunk(&pair, false)) {
                EXPECT_TRUE(player.playChunk(pair, true));
                ++pieces;
            }
        }
        // Were the player on its null output, the server would receive nothing, and the tone
        // checks would fail without showing why.
        EXPECT_FALSE(player.isUsingNullOutput());
        // The playing time grows as the speed falls: 100 pieces take 3 s at 0, 4 s at -25 and 6 s
        // at -50. The wait below allows four times that and 20 s more for a busy machine.
        const double seconds = pieces * 0.03 * 100.0 / (100.0 + speedPercent);
        EXPECT_TRUE(heard.WaitFor(pieces, static_cast<int>(seconds * 1000) * 4 + 20000));
        // The monitor lags the output a little: wait for the whole time played.
        testsupport::WaitUntil([&] { return recording.Size() >= static_cast<size_t>((seconds + 1.0) * kRate); });
        // Closed before the mutex is taken, since the packet handler needs the same mutex. The
        // samples are then copied out while the lock is still held.
        capture.Close();
        std::lock_guard<std::mutex> lock(recording.mutex);
        return recording.samples;
    }

    testsupport::PulseTestDaemon daemon_;
    testsupport::TempDir dir_;
};

}  // namespace

TEST_F(PlaybackSoundServerTest, PlaysTheMixAtTheChannelGainsWithMutedChannelsAbsent) {
    std::vector<Channel> session = MakeSession(3, 4.0);
    // The muted channel has full gain, so it is the mute alone that can silence the 1800 Hz tone.
    const std::vector<float> gains = {1.0f, 0.5f, 1.0f};
    const std::vector<bool> mutes = {false, false, true};
    const std::vector<int16_t> out = PlayAndRecord(session, gains, mutes, 0);
    size_t first = 0;
    size_t last = 0;
    mediatest::SoundingSpan(out, 1000, &first, &last);
    // Also protects the window below: the span is unsigned, and taking 16000 from a shorter one
    // would wrap around.
    ASSERT_GT(last - first, static_cast<size_t>(3.0 * kRate)) << "nothing like 4 s was heard";
    // One second from the middle of what was heard.
    const size_t window = 16000;
    // Centres the window, away from the edges of the sound: a span of 64000 samples puts it 24000
    // after the first.
    const size_t at = first + (last - first - window) / 2;
    const double a440 = mediatest::ToneAmplitude(out, at, window, kTones[0], kRate);
    const double a1000 = mediatest::ToneAmplitude(out, at, window, kTones[1], kRate);
    const double a1800 = mediatest::ToneAmplitude(out, at, window, kTones[2], kRate);
    // The engine recorded each tone at 10000.
    EXPECT_NEAR(a440, 10000.0, 1500.0);
    // A ratio, so that a common change of level on the way through the server cancels out.
    EXPECT_NEAR(a1000 / a440, 0.5, 0.05);
    EXPECT_LT(a1800, 0.02 * a440) << "the muted channel is heard";
    std::printf("heard %.2f s; tone amplitudes 440 Hz %.0f, 1000 Hz %.0f, 1800 Hz %.0f\n",
                static_cast<double>(last - first) / kRate, a440, a1000, a1800);
}

TEST_F(PlaybackSoundServerTest, SlowerSpeedKeepsThePitchAndTakesLonger) {
    double normalSeconds = 0.0;
    // The normal speed has to come first, because its duration is the measure for the two slower
    // runs.
    for (const int percent : {0, -50, -25}) {
        // Made anew for each speed, as playing uses up the chunks.
        std::vector<Channel> session = MakeSession(2, 3.0);
        const std::vector<float> gains = {1.0f, 1.0f};
        const std::vector<bool> mutes = {true, false};  // the 1000 Hz tone alone
        const std::vector<int16_t> out = PlayAndRecord(session, gains, mutes, percent);
        size_t first = 0;
        size_t last = 0;
        mediatest::SoundingSpan(out, 1000, &first, &last);
        const double heardSeconds = static_cast<double>(last - first) / kRate;
        const size_t window = 16000;
        // Leaves at least half a second of sound beyond the window and keeps the unsigned
        // subtraction from wrapping.
        ASSERT_GT(last - first, window + 8000) << percent;
        const size_t at = first + (last - first - window) / 2;
        // Searches in steps of 1 Hz around the recorded tone. Slowing down by stretching the
        // waveform alone would move 1000 Hz to 500 Hz at -50.
        const double peak = mediatest::PeakFrequency(out, at, window, 950.0, 1050.0, 1.0, kRate);
        std::printf("speed %d%%: heard %.2f s, tone at %.0f Hz\n", percent, heardSeconds, peak);
        // Within 1% of the recorded tone.
        EXPECT_NEAR(peak, 1000.0, 10.0) << percent;
        if (percent == 0) {
            normalSeconds = heardSeconds;
            continue;
        }
        // Slower by the speed (less what the tempo processor still holds at
        // the end). The exact stretch is the player's own test's; through the
        // sound server a loaded machine loses a little to underruns (a third
        // of a second seen beside two builds), so this asks for clearly
        // longer and nothing like twice the stretch.
        const double stretch = 100.0 / (100.0 + percent);
        // At -50 the stretch is 2, so the sound must last between 1.5 and 3 times as long; at -25
        // it is 1.33, which gives about 1.17 to 2 times.
        EXPECT_GT(heardSeconds, normalSeconds * (1.0 + 0.5 * (stretch - 1.0))) << percent;
        EXPECT_LT(heardSeconds, normalSeconds * stretch * 1.5) << percent;
    }
}

// Builds and destroys a player 200 times with sound still queued, to show that every thread and
// server stream ends with its player.
TEST_F(PlaybackSoundServerTest, PlayPauseStopSeekDestroyLoopLeavesNoThreadOrStream) {
    const int threadsBefore = testsupport::ThreadCount();
    for (int round = 0; round < 200; ++round) {
        AudioVideoCorrelator correlator(90, 2, 0.03f, true, 0.0);
        ASSERT_TRUE(correlator.initialize());
        Heard heard;
        auto player = std::make_unique<Win32AudioVideoPlayer>(40, 40, 10);
        player->setOutputDevice("pulse");
        player->setChunkPlayedCallback(&Heard::OnPlayed, &heard);
        ASSERT_TRUE(player->startOutputThread());
        // Twelve pieces of 480 samples are 0.36 s, enough to leave chunks waiting when the player
        // is paused and stopped right after.
        for (uint32_t id = 0; id < 12; ++id) {
            auto* chunk = new MixedDecodedAudioChunk(480, 16000, 2, "PCM", kStart + id * 0.03);
            chunk->allocateBuffer(true);
            ASSERT_TRUE(player->playChunk(new AudioChunkWithCorrelatedVideoFrame(chunk, nullptr), true));
        }
        ASSERT_FALSE(player->isUsingNullOutput()) << round;
        player->play();
        // Every 25th round waits until a chunk was really played. The others go straight on, so
        // pause and stop also meet an output that has hardly begun.
        if (round % 25 == 0) {
            ASSERT_TRUE(heard.WaitFor(1, 20000)) << round;
        }
        player->pause();
        // Both forms of stop take turns, and the player is started again before it is destroyed,
        // so destruction happens in the playing state.
        player->stop(round % 2 == 0);
        correlator.clearAll();
        player->play();
        player.reset();
    }
    // Threads may take a moment to disappear, so the count is polled first; the exact check after
    // it reports the numbers if some remain.
    testsupport::WaitUntil([&] { return testsupport::ThreadCount() == threadsBefore; });
    EXPECT_EQ(testsupport::ThreadCount(), threadsBefore);
    // No playing stream is left on the server.
    EXPECT_EQ(SinkInputLines(), "");
}
