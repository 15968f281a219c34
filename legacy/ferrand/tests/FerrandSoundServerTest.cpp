// A day recorded by the engine, cut into serialized chunks (one block per
// channel, as the playback manager hands them out) and played by the player
// through ALSA's PulseAudio plugin into a private sound server, whose null
// output's monitor is recorded and checked tone by tone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/tests/ToneAnalysis.h"
#include "legacy/ferrand/cFerrand.h"
#include "legacy/ferrand/tests/OwnerWindow.h"
#include "platform/audio/capture_stream.h"
#include "platform/audio/tests/pulse_test_daemon.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

constexpr double kRate = 16000.0;
constexpr int kChunk = 1008;  // a quarter second of 16 kHz MP3: seven 144-byte frames

std::vector<std::string> MakeDay(const std::string& root, double seconds) {
    const std::string command = "'" + testsupport::BuildTreeFile(DAY_MAKER) + "' '" + root + "' 1713809130 " +
                                std::to_string(seconds);
    std::vector<std::string> paths;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return paths;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string path(line);
        if (!path.empty() && path.back() == '\n') path.pop_back();
        paths.push_back(path);
    }
    EXPECT_EQ(::pclose(pipe), 0);
    return paths;
}

// The serialized chunks of the channel files: chunk n holds block n of every
// channel, kChunk bytes from the same offset.
std::vector<std::vector<uint8_t>> SerializedChunks(const std::vector<std::string>& paths) {
    std::vector<std::string> files;
    size_t shortest = SIZE_MAX;
    for (const std::string& path : paths) {
        files.push_back(testsupport::ReadWholeFile(path));
        shortest = std::min(shortest, files.back().size());
    }
    std::vector<std::vector<uint8_t>> chunks;
    for (size_t at = 0; at + kChunk <= shortest; at += kChunk) {
        std::vector<uint8_t> chunk;
        for (const std::string& file : files) chunk.insert(chunk.end(), file.begin() + at, file.begin() + at + kChunk);
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

}  // namespace

TEST(FerrandSoundServerTest, EachToneIsHeardAtItsVolumesGainAndNotWhenMuted) {
    testsupport::TempDir dir;
    const std::vector<std::string> paths = MakeDay(dir.path() + "/Recordings", 3.0);
    ASSERT_EQ(paths.size(), 3u);
    const std::vector<std::vector<uint8_t>> chunks = SerializedChunks(paths);
    ASSERT_GE(chunks.size(), 10u);

    testsupport::PulseTestDaemon daemon;
    std::string error;
    ASSERT_TRUE(daemon.Start({"module-null-sink sink_name=out rate=16000 channels=1"}, &error)) << error;
    std::mutex mutex;
    std::vector<int16_t> heard;
    plat::audio::CaptureStream capture;
    capture.SetPacketHandler([&](const uint8_t* bytes, size_t count) {
        std::lock_guard<std::mutex> lock(mutex);
        const size_t at = heard.size();
        heard.resize(at + count / 2);
        std::memcpy(heard.data() + at, bytes, count / 2 * 2);
        return count / 2 * 2;
    });
    plat::audio::CaptureStream::Options options;
    options.source = "out.monitor";
    options.maxBacklogMs = 60000;
    ASSERT_TRUE(capture.Open(options, &error)) << error;
    ASSERT_TRUE(capture.Start(&error)) << error;

    ferrandtest::OwnerWindow owner;
    cFerrand player(owner.Id());
    player.SetOutputDevice("pulse");
    ASSERT_TRUE(player.Init(102, 2, 3, kChunk, 3));
    player.SetChannelVolume(0, 50);   // gain 0.5
    player.SetChannelVolume(1, 100);  // gain 2
    player.MuteChannel(2);

    // Three chunks start the device; then one more whenever the player asks.
    size_t fed = 0;
    for (; fed < 3; ++fed) player.PlaySerializedChunks(chunks[fed].data(), static_cast<int>(chunks[fed].size()));
    int levels = 0;
    const bool drained = testsupport::WaitUntil([&] {
        player.DispatchMessages(10);
        for (const ferrandtest::Posted& m : owner.Take()) {
            if (m.id == cFerrand::kLevel) ++levels;
            if (m.id == cFerrand::kNeedData && fed < chunks.size()) {
                EXPECT_EQ(m.wParam, reinterpret_cast<plat::msg::WParam>(&player));
                player.PlaySerializedChunks(chunks[fed].data(), static_cast<int>(chunks[fed].size()));
                ++fed;
            }
        }
        return fed == chunks.size() && player.GetQueuedCount() == 0;
    });
    ASSERT_TRUE(drained) << fed << " of " << chunks.size() << " chunks fed";
    EXPECT_GT(levels, 3 * 100) << "levels of every channel every 30 samples";
    const double seconds = static_cast<double>(chunks.size()) * kChunk / 4000.0;
    testsupport::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return heard.size() >= static_cast<size_t>((seconds + 1.0) * kRate);
    });
    capture.Close();

    std::lock_guard<std::mutex> lock(mutex);
    size_t first = 0, last = 0;
    mediatest::SoundingSpan(heard, 1000, &first, &last);
    ASSERT_GT(last - first, static_cast<size_t>((seconds - 0.5) * kRate)) << "nothing like the day was heard";
    const size_t window = static_cast<size_t>(kRate);
    const size_t at = first + (last - first - window) / 2;
    EXPECT_NEAR(mediatest::ToneAmplitude(heard, at, window, 440.0, kRate), 5000.0, 750.0);
    EXPECT_NEAR(mediatest::ToneAmplitude(heard, at, window, 1000.0, kRate), 20000.0, 3000.0);
    EXPECT_LT(mediatest::ToneAmplitude(heard, at, window, 1800.0, kRate), 200.0) << "the muted channel";
}
