// A day recorded by the engine (and one of G.723.1 files made by the ffmpeg
// command), cut into serialized chunks by the playback manager (one block per
// channel) and played by the player through ALSA's PulseAudio plugin into a
// private sound server, whose null output's monitor is recorded and checked
// tone by tone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/tests/ToneAnalysis.h"
#include "common/CUniqueFile.h"
#include "legacy/ferrand/cFerrand.h"
#include "legacy/gavinor/GavinorManager.h"
#include "legacy/ferrand/tests/OwnerWindow.h"
#include "platform/audio/capture_stream.h"
#include "platform/audio/tests/pulse_test_daemon.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

constexpr double kRate = 16000.0;
constexpr int kChunk = 1008;  // a quarter second of 16 kHz MP3: seven 144-byte frames
constexpr long kDayStart = 1713809130;

std::vector<std::string> MakeDay(const std::string& root, double seconds) {
    const std::string command = "'" + testsupport::BuildTreeFile(DAY_MAKER) + "' '" + root + "' " +
                                std::to_string(kDayStart) + " " + std::to_string(seconds);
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

// The serialized chunks the playback manager hands out for the day, from
// its start: block k of each is the next kChunk bytes of channel k's file.
std::vector<std::vector<uint8_t>> ManagerChunks(const std::string& root) {
    cGavinorManager manager(plat::msg::kNoTarget);
    EXPECT_TRUE(manager.AddDataSource(root));
    EXPECT_TRUE(manager.SetPosition("Court", kDayStart));
    EXPECT_EQ(manager.GetChannelCount(), 3);
    EXPECT_EQ(manager.GetChunkSize(), kChunk);
    std::vector<std::vector<uint8_t>> chunks;
    std::vector<uint8_t> chunk(3 * kChunk);
    while (manager.CopyNextChunk(chunk.data(), static_cast<int>(chunk.size())) > 0) chunks.push_back(chunk);
    return chunks;
}

// A G.723.1 channel file (6.3 kbit/s, 8000 Hz mono wave file) of a tone,
// encoded by the ffmpeg command, stored where the recorder keeps channel
// files: root/NNN/YYYYMMDD/ under the name CUniqueFile gives it.
bool WriteG7231ChannelFile(const std::string& root, int channel, double frequency, double seconds) {
    const CUniqueFile file("Hall", root + "/000/19700101", "wav", 66, channel, kDayStart, 0);
    std::string path;
    if (!CUniqueFile::GenerateLogicalChannelPath(&file, path)) return false;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string command = "/usr/bin/ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
                                "'aevalsrc=0.5*sin(2*PI*" + std::to_string(frequency) + "*t):s=8000:d=" +
                                std::to_string(seconds) + "' -c:a g723_1 -b:a 6300 -bitexact -map_metadata -1 '" +
                                path + "'";
    return std::system(command.c_str()) == 0;
}

// The serialized chunks of a location's day from kDayStart.
std::vector<std::vector<uint8_t>> ChunksOf(const std::string& root, const std::string& location, int channels) {
    cGavinorManager manager(plat::msg::kNoTarget);
    EXPECT_TRUE(manager.AddDataSource(root));
    EXPECT_TRUE(manager.SetPosition(location, kDayStart));
    EXPECT_EQ(manager.GetChannelCount(), channels);
    std::vector<std::vector<uint8_t>> chunks;
    std::vector<uint8_t> chunk(static_cast<size_t>(channels) * manager.GetChunkSize());
    while (manager.CopyNextChunk(chunk.data(), static_cast<int>(chunk.size())) > 0) chunks.push_back(chunk);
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
        setenv("TZ", "UTC", 1);
        tzset();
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
    const std::vector<std::vector<uint8_t>> chunks = ManagerChunks(dir.path() + "/Recordings");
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

TEST_F(FerrandSoundServerTest, AG7231DayFromThePlaybackManagerIsHeard) {
    testsupport::TempDir root;
    ASSERT_TRUE(WriteG7231ChannelFile(root.path(), 0, 600.0, 3.0));
    ASSERT_TRUE(WriteG7231ChannelFile(root.path(), 1, 900.0, 3.0));
    const std::vector<std::vector<uint8_t>> chunks = ChunksOf(root.path(), "Hall", 2);
    ASSERT_GE(chunks.size(), 12u);
    ASSERT_EQ(chunks[0].size(), 2u * 192u) << "a quarter second of 24-byte blocks per channel";

    ferrandtest::OwnerWindow owner;
    cFerrand player(owner.Id());
    player.SetOutputDevice("pulse");
    ASSERT_TRUE(player.Init(66, 2, 2, 192, 3));
    EXPECT_EQ(player.GetDecodeMode(), 2);
    EXPECT_EQ(player.GetOutputFormat(), 0) << "wave-wrapped codecs play as 8000 Hz PCM";
    player.MuteChannel(1);
    const double seconds = static_cast<double>(chunks.size()) * 0.24;
    const std::vector<int16_t> heard = PlayAll(player, owner, chunks, seconds);
    const size_t at = MiddleSecond(heard, seconds);
    ASSERT_LE(at + static_cast<size_t>(kRate), heard.size());
    // The tone at half scale, at the default volume's gain of one half, through a
    // 6.3 kbit/s speech codec: well above the muted channel's.
    const double tone = mediatest::ToneAmplitude(heard, at, static_cast<size_t>(kRate), 600.0, kRate);
    EXPECT_GT(tone, 4000.0);
    EXPECT_LT(tone, 12000.0);
    EXPECT_LT(mediatest::ToneAmplitude(heard, at, static_cast<size_t>(kRate), 900.0, kRate), tone / 20)
        << "the muted channel";
}
