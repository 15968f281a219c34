#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "export/mixdown/ParallelMp3Encoder.h"
#include "recorder/engine/tests/Mp3TestSupport.h"

namespace {

// Speech-like test signal: two gliding tones with a slow amplitude envelope.
std::vector<int16_t> Signal(size_t count) {
    std::vector<int16_t> s(count);
    double p1 = 0, p2 = 0;
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        p1 += 2 * M_PI * (300 + 200 * std::sin(t * 0.7)) / 16000.0;
        p2 += 2 * M_PI * (1100 + 400 * std::sin(t * 1.3)) / 16000.0;
        const double env = 0.6 + 0.4 * std::sin(t * 3.1);
        s[i] = static_cast<int16_t>(env * (7000 * std::sin(p1) + 3000 * std::sin(p2)));
    }
    return s;
}

std::string Encode(const std::vector<int16_t>& pcm, int framesPerStretch, int threads, size_t appendBlock) {
    ParallelMp3Encoder::Settings settings;
    settings.framesPerStretch = framesPerStretch;
    settings.threads = threads;
    std::string out;
    ParallelMp3Encoder encoder(settings, [&](const uint8_t* d, size_t n) {
        out.append(reinterpret_cast<const char*>(d), n);
        return true;
    });
    for (size_t at = 0; at < pcm.size(); at += appendBlock)
        EXPECT_TRUE(encoder.append(pcm.data() + at, std::min(appendBlock, pcm.size() - at)));
    EXPECT_TRUE(encoder.finish());
    EXPECT_EQ(encoder.bytesWritten(), out.size());
    return out;
}

double SnrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& test) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        const double d = static_cast<double>(ref[i]) - test[i];
        signal += static_cast<double>(ref[i]) * ref[i];
        noise += d * d;
    }
    return noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
}

TEST(ParallelMp3Encoder, StretchesJoinIntoTheSingleEncoderStream) {
    // Lengths that end inside a stretch, on a stretch boundary and inside the
    // first stretch; appended in blocks that do not line up with frames.
    struct Case {
        size_t samples;
        int stretch;
        size_t block;
    } cases[] = {{16000 * 20 + 123, 64, 1000}, {576 * 64 * 5, 64, 576}, {5000, 64, 333}, {16000 * 12, 16, 16000 * 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        const auto pcm = Signal(c.samples);
        const std::string single = Encode(pcm, 0, 1, 4096);
        const std::string parallel = Encode(pcm, c.stretch, 4, c.block);
        ASSERT_EQ(single.size(), parallel.size());
        std::string message;
        std::vector<mp3test::Stamp> stamps;
        EXPECT_TRUE(mp3test::CheckFrames(parallel, &stamps, &message)) << message;

        std::vector<int16_t> a, b;
        long rate = 0;
        int channels = 0;
        ASSERT_TRUE(mp3test::Decode(single, &a, &rate, &channels));
        ASSERT_TRUE(mp3test::Decode(parallel, &b, &rate, &channels));
        EXPECT_EQ(rate, 16000);
        EXPECT_EQ(channels, 1);
        ASSERT_EQ(a.size(), b.size());
        // Each stretch's encoder decides its own bit allocation, so the two
        // streams differ a little; the difference stays far below the signal.
        EXPECT_GT(SnrDb(a, b), 20.0);
    }
}

TEST(ParallelMp3Encoder, NoClickAtStretchBoundaries) {
    // A steady tone: every sample step of the decoded parallel stream stays
    // within what the single encoder's own decoded stream shows.
    const int stretch = 32;
    const auto pcm = mp3test::Tone(440.0, 16000, 0, 16000 * 10);
    std::vector<int16_t> a, b;
    long rate = 0;
    int channels = 0;
    ASSERT_TRUE(mp3test::Decode(Encode(pcm, 0, 1, 4096), &a, &rate, &channels));
    ASSERT_TRUE(mp3test::Decode(Encode(pcm, stretch, 3, 700), &b, &rate, &channels));
    ASSERT_EQ(a.size(), b.size());
    auto maxStep = [](const std::vector<int16_t>& v, size_t from, size_t to) {
        int m = 0;
        for (size_t i = from + 1; i < to; ++i) m = std::max(m, std::abs(int(v[i]) - int(v[i - 1])));
        return m;
    };
    const size_t settle = 16000, end = a.size() - 16000;
    const int reference = maxStep(a, settle, end);
    // 440 Hz at amplitude 10000 moves at most about 1730 per sample.
    EXPECT_LT(reference, 2200);
    const size_t stretchSamples = stretch * ParallelMp3Encoder::kSamplesPerFrame;
    for (size_t boundary = stretchSamples; boundary + 2000 < end; boundary += stretchSamples) {
        if (boundary < settle) continue;
        // The boundary shows in the decoded stream at the codec's delay; look around it.
        EXPECT_LE(maxStep(b, boundary - 1200, boundary + 2400), reference + 300) << boundary;
    }
}

TEST(ParallelMp3Encoder, TheDecodedStreamStartsWithTheFirstInputSample) {
    // A click at a known sample decodes at that sample, for stretches of
    // several sizes and one encoder alone; the stream holds the input's
    // frames and no more.
    const std::vector<int16_t> click = mp3test::Click(16000);
    for (size_t at : {size_t{0} + 3000, size_t{20000}, size_t{16000 * 9 + 17}}) {
        for (int stretch : {0, 16, 512}) {
            SCOPED_TRACE(std::to_string(at) + " in stretches of " + std::to_string(stretch));
            std::vector<int16_t> pcm(16000 * 10 + 100, 0);
            std::copy(click.begin(), click.end(), pcm.begin() + static_cast<ptrdiff_t>(at));
            std::vector<int16_t> decoded;
            long rate = 0;
            int channels = 0;
            ASSERT_TRUE(mp3test::Decode(Encode(pcm, stretch, 3, 4000), &decoded, &rate, &channels));
            EXPECT_EQ(decoded.size(), (pcm.size() + 575) / 576 * 576);
            const int64_t found = mp3test::FindPattern(decoded, click, 0, static_cast<int64_t>(decoded.size() - click.size()));
            EXPECT_NEAR(static_cast<double>(found), static_cast<double>(at), 16.0);
        }
    }
}

TEST(ParallelMp3Encoder, TheCallerEncodesTheStretchesNoWorkerGetsTo) {
    // Workers that never get a core (held before they take a stretch): the
    // caller encodes every stretch itself, in order, instead of sleeping
    // until one of them runs, and the stream is the one the workers make.
    const auto pcm = Signal(16000 * 30);
    const std::string byWorkers = Encode(pcm, 32, 3, 4000);
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    ParallelMp3Encoder::Settings settings;
    settings.framesPerStretch = 32;
    settings.threads = 3;
    settings.beforeWorkerTakes = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        released.wait(lock, [&] { return release; });
    };
    std::string out;
    {
        ParallelMp3Encoder encoder(settings, [&](const uint8_t* d, size_t n) {
            out.append(reinterpret_cast<const char*>(d), n);
            return true;
        });
        // The workers are let go however the block ends, before the
        // encoder's destructor joins them: a failed assertion returns from it.
        struct Release {
            std::mutex& mutex;
            std::condition_variable& released;
            bool& release;
            ~Release() {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    release = true;
                }
                released.notify_all();
            }
        } releaseWorkers{mutex, released, release};
        for (size_t at = 0; at < pcm.size(); at += 4000)
            ASSERT_TRUE(encoder.append(pcm.data() + at, std::min<size_t>(4000, pcm.size() - at)));
        ASSERT_TRUE(encoder.finish());
    }
    EXPECT_TRUE(out == byWorkers) << out.size() << " bytes against " << byWorkers.size();
}

TEST(ParallelMp3Encoder, SinkFailureStopsTheEncoder) {
    ParallelMp3Encoder::Settings settings;
    settings.framesPerStretch = 16;
    settings.threads = 2;
    int calls = 0;
    ParallelMp3Encoder encoder(settings, [&](const uint8_t*, size_t) {
        ++calls;
        return false;
    });
    const auto pcm = Signal(16000 * 5);
    bool ok = true;
    for (size_t at = 0; at < pcm.size() && ok; at += 1600) ok = encoder.append(pcm.data() + at, 1600);
    EXPECT_FALSE(encoder.finish());
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(encoder.error().empty());
}

}  // namespace
