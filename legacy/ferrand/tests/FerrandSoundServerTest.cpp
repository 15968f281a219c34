// A day recorded by the engine, cut into serialized chunks (one block per
// channel, as the playback manager hands them out) and played by the player
// through ALSA's PulseAudio plugin into a private sound server, whose null
// output's monitor is recorded and checked tone by tone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// G.711 mu-law of one sample.
uint8_t MuLaw(int16_t pcm) {
    int s = pcm;
    const int sign = s < 0 ? 0x80 : 0;
    if (sign) s = -s;
    s = std::min(s, 32635) + 0x84;
    int exponent = 7;
    for (int mask = 0x4000; (s & mask) == 0 && exponent > 0; --exponent, mask >>= 1) {
    }
    const int mantissa = (s >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

// A private sound server with a 16 kHz null output whose monitor is recorded.
class FerrandSoundServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(daemon_.Start({"module-null-sink sink_name=out rate=16000 channels=1"}, &error)) << error;
        capture_.SetPacketHandler([this](const uint8_t* bytes, size_t count) {
            std::lock_guard<std::mutex> lock(mutex_);
            const size_t at = heard_.size();
            heard_.resize(at + count / 2);
            std::memcpy(heard_.data() + at, bytes, count / 2 * 2);
            return count / 2 * 2;
        });
        plat::audio::CaptureStream::Options options;
        options.source = "out.monitor";
        options.maxBacklogMs = 60000;
        ASSERT_TRUE(capture_.Open(options, &error)) << error;
        ASSERT_TRUE(capture_.Start(&error)) << error;
    }

    // Feeds the chunks as a player's owner does: three to start, then one
    // whenever the player asks, until the device has played them all.
    // Returns what the monitor recorded.
    std::vector<int16_t> PlayAll(cFerrand& player, ferrandtest::OwnerWindow& owner,
                                 const std::vector<std::vector<uint8_t>>& chunks, double seconds) {
        size_t fed = 0;
        for (; fed < 3 && fed < chunks.size(); ++fed)
            player.PlaySerializedChunks(chunks[fed].data(), static_cast<int>(chunks[fed].size()));
        const bool drained = testsupport::WaitUntil([&] {
            player.DispatchMessages(10);
            for (const ferrandtest::Posted& m : owner.Take()) {
                if (m.id == cFerrand::kLevel) ++levels_;
                if (m.id == cFerrand::kNeedData && fed < chunks.size()) {
                    EXPECT_EQ(m.wParam, reinterpret_cast<plat::msg::WParam>(&player));
                    player.PlaySerializedChunks(chunks[fed].data(), static_cast<int>(chunks[fed].size()));
                    ++fed;
                }
            }
            return fed == chunks.size() && player.GetQueuedCount() == 0;
        });
        EXPECT_TRUE(drained) << fed << " of " << chunks.size() << " chunks fed";
        testsupport::WaitUntil([&] {
            std::lock_guard<std::mutex> lock(mutex_);
            return heard_.size() >= static_cast<size_t>((seconds + 1.0) * kRate);
        });
        capture_.Close();
        std::lock_guard<std::mutex> lock(mutex_);
        return heard_;
    }

    // A second's window in the middle of what sounded.
    static size_t MiddleSecond(const std::vector<int16_t>& heard, double seconds) {
        size_t first = 0, last = 0;
        mediatest::SoundingSpan(heard, 1000, &first, &last);
        EXPECT_GT(last - first, static_cast<size_t>((seconds - 0.5) * kRate)) << "nothing like the chunks was heard";
        if (last - first < static_cast<size_t>(kRate)) return first;
        return first + (last - first - static_cast<size_t>(kRate)) / 2;
    }

    testsupport::PulseTestDaemon daemon_;
    plat::audio::CaptureStream capture_;
    std::mutex mutex_;
    std::vector<int16_t> heard_;
    int levels_ = 0;
};

}  // namespace

TEST_F(FerrandSoundServerTest, EachToneIsHeardAtItsVolumesGainAndNotWhenMuted) {
    testsupport::TempDir dir;
    const std::vector<std::string> paths = MakeDay(dir.path() + "/Recordings", 3.0);
    ASSERT_EQ(paths.size(), 3u);
    const std::vector<std::vector<uint8_t>> chunks = SerializedChunks(paths);
    ASSERT_GE(chunks.size(), 10u);

    ferrandtest::OwnerWindow owner;
    cFerrand player(owner.Id());
    player.SetOutputDevice("pulse");
    ASSERT_TRUE(player.Init(102, 2, 3, kChunk, 3));
    player.SetChannelVolume(0, 50);   // gain 0.5
    player.SetChannelVolume(1, 100);  // gain 2
    player.MuteChannel(2);
    const double seconds = static_cast<double>(chunks.size()) * kChunk / 4000.0;
    const std::vector<int16_t> heard = PlayAll(player, owner, chunks, seconds);
    EXPECT_GT(levels_, 3 * 100) << "levels of every channel every 30 samples";

    const size_t at = MiddleSecond(heard, seconds);
    const size_t window = static_cast<size_t>(kRate);
    ASSERT_LE(at + window, heard.size());
    EXPECT_NEAR(mediatest::ToneAmplitude(heard, at, window, 440.0, kRate), 5000.0, 750.0);
    EXPECT_NEAR(mediatest::ToneAmplitude(heard, at, window, 1000.0, kRate), 20000.0, 3000.0);
    EXPECT_LT(mediatest::ToneAmplitude(heard, at, window, 1800.0, kRate), 200.0) << "the muted channel";
}

TEST_F(FerrandSoundServerTest, WaveWrappedCodecPlaysThroughTheFormatTablesConverter) {
    // Two channels of mu-law at 8000 Hz in quarter-second blocks of 2000 bytes.
    constexpr int kBlock = 2000;
    const double tones[] = {600.0, 900.0};
    std::vector<std::vector<uint8_t>> chunks;
    for (int n = 0; n < 10; ++n) {
        std::vector<uint8_t> chunk;
        for (double tone : tones)
            for (int i = 0; i < kBlock; ++i)
                chunk.push_back(MuLaw(static_cast<int16_t>(8000 * std::sin(2 * M_PI * tone * (n * kBlock + i) / 8000))));
        chunks.push_back(std::move(chunk));
    }
    ferrandtest::OwnerWindow owner;
    cFerrand player(owner.Id());
    player.SetOutputDevice("pulse");
    ASSERT_TRUE(player.Init(7, 2, 2, kBlock, 3));
    EXPECT_EQ(player.GetOutputFormat(), 0) << "wave-wrapped codecs play as 8000 Hz PCM";
    player.MuteChannel(1);
    const std::vector<int16_t> heard = PlayAll(player, owner, chunks, 2.5);
    const size_t at = MiddleSecond(heard, 2.5);
    ASSERT_LE(at + static_cast<size_t>(kRate), heard.size());
    EXPECT_NEAR(mediatest::ToneAmplitude(heard, at, static_cast<size_t>(kRate), 600.0, kRate), 4000.0, 600.0);
    EXPECT_LT(mediatest::ToneAmplitude(heard, at, static_cast<size_t>(kRate), 900.0, kRate), 200.0);
}
