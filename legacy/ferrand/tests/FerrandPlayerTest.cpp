// The player's set-up, refusals, MP3 decoding and life cycle, on the null
// output (no such ALSA device).
#include <gtest/gtest.h>
#include <dirent.h>
#include <lame/lame.h>

#include <cmath>
#include <vector>

#include "CommonLibrary/ConstantRateMp3Encoder.h"
#include "legacy/ferrand/cFerrand.h"
#include "legacy/ferrand/tests/OwnerWindow.h"
#include "tools/testsupport/thread_count.h"
#include "tools/testsupport/wait_until.h"

namespace {

constexpr char kNoDevice[] = "tamberlo_no_such_device";

// Bare MP3 frames of a tone: mono, 32 kbit/s, at rate.
std::vector<uint8_t> Mp3Tone(int rate, double seconds, double frequency) {
    lame_global_struct* lame = NewConstantRateMp3Encoder(rate, rate, 32, 7);
    EXPECT_NE(lame, nullptr);
    std::vector<int16_t> pcm(static_cast<size_t>(rate * seconds));
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate));
    // LAME's worst-case output size, 1.25 times the samples plus 7200 bytes.
    std::vector<uint8_t> out(pcm.size() * 5 / 4 + 7200);
    // The null pointer is the right channel, which a mono stream does not use.
    int n = lame_encode_buffer(lame, pcm.data(), nullptr, static_cast<int>(pcm.size()), out.data(),
                               static_cast<int>(out.size()));
    // The encoder holds back its last samples, so the flush appends the closing frames behind what
    // is already written.
    n += lame_encode_flush(lame, out.data() + n, static_cast<int>(out.size()) - n);
    lame_close(lame);
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return out;
}

// Sign changes per second of a stretch of samples: twice the tone's frequency.
double ZeroCrossingFrequency(const std::vector<int16_t>& s, int rate) {
    int crossings = 0;
    for (size_t i = 1; i < s.size(); ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    // A period has two sign changes, so the count is halved before dividing by the stretch's
    // length: 1000 changes in one second give 500 Hz.
    return crossings / 2.0 / (static_cast<double>(s.size()) / rate);
}

// The entries for the directory itself, its parent and the handle opened here are counted as well.
// That surplus is the same on each call, so only the difference between two counts has meaning.
int OpenFileCount() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d) != nullptr) ++n;
        ::closedir(d);
    }
    return n;
}

}  // namespace

TEST(FerrandPlayerTest, InitPicksTheDecodeModeAndItsSizes) {
    ferrandtest::OwnerWindow owner;
    cFerrand player(owner.Id());
    player.SetOutputDevice(kNoDevice);
    EXPECT_FALSE(player.IsInitialized());
    EXPECT_EQ(player.GetPlayBufferSize(), 0);

    struct Case {
        int input, output, mode, outputAfter, adjusted, playBuffer;
    };
    // Input 104 takes the larger MP3 size because 88200 exceeds 8 * 4000; 102 stays at 9152. The
    // wave-wrapped inputs 49, 66 and 7 report output format 0 whatever was asked for. The play
    // buffer is the chunk size with PCM and the queue's fixed block otherwise.
    const Case cases[] = {
        {2, 2, 0, 2, 8 * 1000 + 1152, 1000},
        {102, 2, 1, 2, 8 * 1000 + 1152, 50000},
        {104, 4, 1, 4, 1000 * 88200 / 4000 + 2304, 50000},
        {49, 2, 2, 0, 1000 * 16000 / 1625 + 1152, 50000},
        {66, 2, 2, 0, 1000 * 16000 / 800 + 1152, 50000},
        {7, 5, 2, 0, 1000 * 16000 / 8000 + 1152, 50000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Runs again on the same player with no Stop between, so each case also replaces the
        // handler and channels of the one before.
        ASSERT_TRUE(player.Init(c.input, c.output, 3, 1000, 3));
        EXPECT_TRUE(player.IsInitialized());
        EXPECT_EQ(player.GetDecodeMode(), c.mode);
        EXPECT_EQ(player.GetOutputFormat(), c.outputAfter);
        EXPECT_EQ(player.GetEncoderAdjustedChunkSize(), c.adjusted);
        EXPECT_EQ(player.GetPlayBufferSize(), c.playBuffer);
        EXPECT_EQ(player.GetChannelCount(), 3);
        EXPECT_EQ(player.GetChannelVolume(0), 50);
        // Index 3 is one past the last of three channels.
        EXPECT_EQ(player.GetChannelVolume(3), -1);
    }
    EXPECT_FALSE(player.Init(102, 2, 17, 1000, 3)) << "at most 16 channels";
    EXPECT_TRUE(player.Init(102, 2, 16, 1000, 3));
    EXPECT_FALSE(player.SetChannelCount(17));
    // The refused count of 17 left the 16 channels in place.
    EXPECT_EQ(player.GetChannelCount(), 16);

    player.SetMasterVolume(80);
    player.MuteMaster();
    EXPECT_EQ(player.GetMasterVolume(), 80);
    EXPECT_TRUE(player.IsMasterMuted());
    player.Stop();
    EXPECT_FALSE(player.IsInitialized());
    EXPECT_EQ(player.GetChannelCount(), 0);
    EXPECT_EQ(player.GetMasterVolume(), 0);
    EXPECT_FALSE(player.IsMasterMuted());
    EXPECT_EQ(player.GetEncoderAdjustedChunkSize(), 0);
    // The temporary vector lives until the call has returned, so its pointer is good throughout.
    EXPECT_FALSE(player.PlaySerializedChunks(std::vector<uint8_t>(100).data(), 100));
}

TEST(FerrandPlayerTest, ShortSerializedBuffersAreRefused) {
    ferrandtest::OwnerWindow owner;
    cFerrand player(owner.Id());
    player.SetOutputDevice(kNoDevice);
    const std::vector<uint8_t> mp3 = Mp3Tone(16000, 1.0, 440.0);
    // One second at 32 kbit/s is about 4000 bytes, enough for the 3024 needed here.
    ASSERT_GE(mp3.size(), 3u * 1008);
    std::vector<uint8_t> chunk(3 * 1008);
    // A serialized chunk holds one full block per channel, back to back; here all three channels
    // get the same 1008 bytes.
    for (int k = 0; k < 3; ++k) std::copy(mp3.begin(), mp3.begin() + 1008, chunk.begin() + k * 1008);
    for (int input : {102, 49}) {
        SCOPED_TRACE(input);
        ASSERT_TRUE(player.Init(input, 2, 3, 1008, 3));
        // One byte short of three whole blocks refuses the entire chunk, and the count below shows
        // that no part of it was queued.
        EXPECT_FALSE(player.PlaySerializedChunks(chunk.data(), 3 * 1008 - 1));
        EXPECT_EQ(player.GetQueuedCount(), 0);
        EXPECT_FALSE(player.PlaySerializedChunks(chunk.data(), 0));
    }
    ASSERT_TRUE(player.Init(102, 2, 3, 1008, 3));
    EXPECT_TRUE(player.PlaySerializedChunks(chunk.data(), 3 * 1008)) << "the whole chunk plays";
    EXPECT_EQ(player.GetQueuedCount(), 1);
    // Silence (nothing decodes) is refused.
    std::vector<uint8_t> zeros(3 * 1008, 0);
    EXPECT_FALSE(player.PlaySerializedChunks(zeros.data(), 3 * 1008));
    // PCM: each channel takes an even share; more than 50000 bytes each is refused.
    ASSERT_TRUE(player.Init(2, 2, 2, 60000, 2));
    // 50002 bytes per channel is one sample above kPcmMixBytes, while still below the chunk size
    // of 60000, so it is the mixing limit that is exceeded.
    std::vector<uint8_t> pcm(2 * 50002, 0);
    EXPECT_FALSE(player.PlaySerializedChunks(pcm.data(), 2 * 50002));
}

TEST(FerrandPlayerTest, MP3DecodesAtTheOutputFormatsRate) {
    struct Case {
        int input;      // MP3 format index
        int mp3Rate;    // the rate of its stream
        int outputRate; // the rate of its output format (input - 100)
    };
    // The first stream already has its output rate; for the other two the decoder must double it,
    // from 22050 to 44100 and from 24000 to 48000.
    const Case cases[] = {{102, 16000, 16000}, {104, 22050, 44100}, {105, 24000, 48000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ferrandtest::OwnerWindow owner;
        cFerrand player(owner.Id());
        player.SetOutputDevice(kNoDevice);
        const std::vector<uint8_t> mp3 = Mp3Tone(c.mp3Rate, 2.0, 500.0);
        const int chunk = 1008;
        ASSERT_TRUE(player.Init(c.input, c.input - 100, 1, chunk, 3));
        std::vector<int16_t> decoded;
        std::vector<uint8_t> out(static_cast<size_t>(player.GetEncoderAdjustedChunkSize()));
        // Feeds whole chunks only; a shorter tail is left out here and in the expected duration
        // below.
        for (size_t at = 0; at + chunk <= mp3.size(); at += chunk) {
            const int n = player.DemuxMP3TOPCM(mp3.data() + at, chunk, out.data(), static_cast<int>(out.size()));
            decoded.insert(decoded.end(), reinterpret_cast<int16_t*>(out.data()),
                           reinterpret_cast<int16_t*>(out.data() + n));
        }
        // The stream runs at 32 kbit/s, or 4000 bytes per second, so the bytes fed give the
        // playing time. Dividing by chunk and multiplying again rounds down to whole chunks.
        const double seconds = static_cast<double>(mp3.size() / chunk * chunk) / 4000.0;
        EXPECT_NEAR(static_cast<double>(decoded.size()) / c.outputRate, seconds, 0.15);
        // The tone keeps its pitch at the new rate (volume 50 halves it).
        const std::vector<int16_t> middle(decoded.begin() + decoded.size() / 4, decoded.begin() + decoded.size() / 2);
        // Measured on the second quarter, away from the stream's start and end. If 22050 Hz
        // samples came out undoubled for the 44100 Hz output, the tone would read as 1000 Hz here.
        EXPECT_NEAR(ZeroCrossingFrequency(middle, c.outputRate), 500.0, 10.0);
        int peak = 0;
        for (int16_t s : middle) peak = std::max(peak, std::abs(int{s}));
        EXPECT_NEAR(peak, 5000, 800);
        // A destination too small takes nothing.
        EXPECT_EQ(player.DemuxMP3TOPCM(mp3.data(), chunk, out.data(), 100), 0);
    }
}

TEST(FerrandPlayerTest, InitStopAndInitAgainLeaveNoDeviceOrThread) {
    ferrandtest::OwnerWindow owner;
    // Both counts are taken before the player exists, as the baseline for the comparisons below.
    const int threads = testsupport::ThreadCount();
    const int files = OpenFileCount();
    {
        cFerrand player(owner.Id());
        player.SetOutputDevice("null");  // ALSA's own null device
        std::vector<uint8_t> pcm(3200, 0);
        for (int i = 0; i < 200; ++i) {
            // Cycles through PCM, MP3 and a wave-wrapped codec, so each decode mode is set up and
            // torn down in turn.
            const int input = i % 3 == 0 ? 2 : i % 3 == 1 ? 102 : 7;
            ASSERT_TRUE(player.Init(input, 2, 2, 1600, 2));
            ASSERT_TRUE(player.Init(input, 2, 2, 1600, 2)) << "a second Init closes the first handler";
            // 3200 bytes are one 1600-byte block for each of the two channels.
            if (input == 2) player.PlaySerializedChunks(pcm.data(), 3200);
            player.Stop();
            // Empties notices left by the closed handlers without waiting for new ones; after Stop
            // they match no handler and are dropped.
            player.DispatchMessages(0);
        }
        // Checked while the player still exists, so it is Stop and not the destructor that must
        // have released the threads and files.
        EXPECT_EQ(testsupport::ThreadCount(), threads);
        EXPECT_EQ(OpenFileCount(), files);
    }
    EXPECT_EQ(testsupport::ThreadCount(), threads);
}

TEST(FerrandPlayerTest, ClearRetiresTheDevicesBuffersThenPlaysOnAndAsksForMore) {
    ferrandtest::OwnerWindow owner;
    cFerrand player(owner.Id());
    player.SetOutputDevice(kNoDevice);
    const std::vector<uint8_t> mp3 = Mp3Tone(16000, 1.5, 440.0);
    ASSERT_TRUE(player.Init(102, 2, 1, 1008, 2));
    EXPECT_TRUE(player.PlaySerializedChunks(mp3.data(), 1008)) << "the first two start the device";
    EXPECT_TRUE(player.PlaySerializedChunks(mp3.data() + 1008, 1008));
    // With a minimum of 2 the device already has its blocks. False here does not mean the chunk
    // was lost: the count of 4 below includes this block and the next.
    EXPECT_FALSE(player.PlaySerializedChunks(mp3.data() + 2016, 1008)) << "the third waits";
    EXPECT_FALSE(player.PlaySerializedChunks(mp3.data() + 3024, 1008));
    EXPECT_EQ(player.GetQueuedCount(), 4);

    // The device hands back the two it held; once both are retired the
    // next waiting buffer starts.
    player.Clear();
    // On a plain queue the notices are handled only inside DispatchMessages, so the loop has to
    // keep calling it. The count falls from 4 to 2 when both device blocks are retired and the two
    // waiting ones remain.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        player.DispatchMessages(10);
        return player.GetQueuedCount() == 2;
    }));
    int asked = 0;
    // When the third block finishes, the device count is 1 against a minimum of 2, so the fourth
    // is played. When that one finishes nothing is waiting, so kNeedData is posted before the
    // block is retired and the count reaches 0.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        player.DispatchMessages(10);
        for (const ferrandtest::Posted& m : owner.Take()) asked += m.id == cFerrand::kNeedData;
        return player.GetQueuedCount() == 0 && asked > 0;
    })) << "the last buffers played and the player asked for more";
}
