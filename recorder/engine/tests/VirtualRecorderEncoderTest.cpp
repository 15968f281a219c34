#include "recorder/engine/VirtualRecorderEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "recorder/engine/tests/Mp3TestSupport.h"

namespace {

constexpr double kStart = 1713809130.25;
// The encoder's and decoder's delay together, in samples at 16 kHz, with room.
constexpr size_t kCodecDelaySamples = 1800;

struct Collected {
    std::mutex lock;
    std::vector<std::string> streams;
    std::vector<double> startTimes;
    std::vector<double> durations;
    std::vector<size_t> blockBytes;  // channel 0's bytes per encoded element
    VirtualRecorderEncoder* encoder = nullptr;
};

void Collect(CQAudioElement* element, int32_t /*queued*/, void* context) {
    auto* c = static_cast<Collected*>(context);
    std::lock_guard<std::mutex> guard(c->lock);
    c->streams.resize(static_cast<size_t>(element->GetChannelCount()));
    for (int32_t ch = 0; ch < element->GetChannelCount(); ++ch) {
        EXPECT_EQ(c->encoder->GetEncodedBytes(ch), element->GetFilledBytes());
        c->streams[static_cast<size_t>(ch)].append(reinterpret_cast<const char*>(element->GetChannelBuffer(ch)),
                                                    static_cast<size_t>(element->GetFilledBytes()));
    }
    c->startTimes.push_back(element->GetStartTime());
    c->durations.push_back(element->GetDuration());
    c->blockBytes.push_back(static_cast<size_t>(c->encoder->GetEncodedBytes(0)));
}

// Pushes seconds of 0.1-s blocks of a tone per channel (channel c at 300 + 100c Hz).
void PushTone(VirtualRecorderEncoder& encoder, int32_t channels, double seconds) {
    const int32_t blocks = static_cast<int32_t>(seconds * 10 + 0.5);
    for (int32_t b = 0; b < blocks; ++b) {
        std::vector<std::vector<int16_t>> data;
        std::vector<const uint8_t*> pointers;
        for (int32_t c = 0; c < channels; ++c) data.push_back(mp3test::Tone(300 + 100 * c, 16000, b * 1600, 1600));
        for (auto& d : data) pointers.push_back(reinterpret_cast<const uint8_t*>(d.data()));
        ASSERT_TRUE(encoder.Push(pointers.data(), channels, 3200, kStart + b * 0.1));
    }
}

TEST(VirtualRecorderEncoder, EncodesEveryChannelAndStampsOnlyTheFirst) {
    Collected collected;
    VirtualRecorderEncoder encoder;
    collected.encoder = &encoder;
    ASSERT_TRUE(encoder.InitializeEncoders(3, 3, 16000, 6912, 0.1, &Collect, &collected, true, 16));
    PushTone(encoder, 3, 5.0);
    const uint64_t queued = encoder.Flush();
    EXPECT_EQ(queued, 24u);  // 80000 samples: 23 whole elements and the flushed tail
    ASSERT_TRUE(encoder.WaitUntilEncoded(queued, 10000));
    encoder.Stop();

    std::lock_guard<std::mutex> guard(collected.lock);
    ASSERT_EQ(collected.streams.size(), 3u);
    // Each element carries the time of its first sample.
    ASSERT_EQ(collected.startTimes.size(), 24u);
    for (size_t k = 0; k < collected.startTimes.size(); ++k)
        EXPECT_NEAR(collected.startTimes[k], kStart + k * 0.216, 1e-6) << k;

    for (size_t c = 0; c < 3; ++c) {
        std::vector<mp3test::Stamp> stamps;
        std::string problem;
        ASSERT_TRUE(mp3test::CheckFrames(collected.streams[c], &stamps, &problem)) << c << ": " << problem;
        if (c != 0) {
            EXPECT_TRUE(stamps.empty()) << c;
            continue;
        }
        ASSERT_GE(stamps.size(), 4u);
        for (size_t i = 0; i < stamps.size(); ++i) {
            if (i > 0) {
                EXPECT_GT(stamps[i].time - stamps[i - 1].time, 1.0);
            }
            // Blocks are contiguous here: a stamp in frame k dates the input
            // sample k × 576 less the encoder's and decoder's delay.
            const double frame = static_cast<double>(stamps[i].frameOffset / 144);
            EXPECT_NEAR(stamps[i].time, kStart + (frame * 576 - 1105) / 16000.0, 1e-6) << i;
            // In the last frame of its block.
            size_t blockEnd = 0;
            bool atEnd = false;
            for (size_t k = 0; k < collected.blockBytes.size(); ++k) {
                blockEnd += collected.blockBytes[k];
                atEnd |= stamps[i].frameOffset + 144 == blockEnd;
            }
            EXPECT_TRUE(atEnd) << i;
        }
        // The first block whose last frame has room carries the first stamp.
        EXPECT_LT(stamps[0].time - kStart, 1.1);
    }
    // Every pushed sample was encoded, the tail before the flush included.
    for (size_t c = 0; c < 3; ++c) {
        std::vector<int16_t> pcm;
        long rate = 0;
        int channels = 0;
        ASSERT_TRUE(mp3test::Decode(collected.streams[c], &pcm, &rate, &channels));
        EXPECT_GE(pcm.size(), 80000u + 576u);
        const double expected = 300 + 100 * c;
        EXPECT_NEAR(mp3test::ToneFrequency(pcm, 4000, 76000, 16000), expected, 0.5) << c;
        size_t lastLoud = 0;
        for (size_t i = 0; i < pcm.size(); ++i)
            if (std::abs(pcm[i]) > 3000) lastLoud = i;
        EXPECT_GT(lastLoud, 80000u) << "the last pushed block is missing in channel " << c;
        // The flushed element is padded with silence, not with what its
        // storage held from an earlier element (the tone up to its end, 82944).
        EXPECT_LT(lastLoud, 80000u + kCodecDelaySamples) << "stale audio after the flush in channel " << c;
    }
}

// Clicks pushed at known times, encoded and decoded: where a reader that
// dates frames from the stamps (a stamp is the time of its frame's first
// decoded sample, later frames follow at the frame rate) finds each click
// must be the time it was captured, at 576- and 1152-sample frames, with
// padded frames, and past a flush that ends an element with silence.
struct ClickCase {
    int32_t rate;
    bool flushMidway;
};

class EncoderStampTiming : public testing::TestWithParam<ClickCase> {};

TEST_P(EncoderStampTiming, ReaderTimeOfAClickIsItsCaptureTime) {
    const ClickCase param = GetParam();
    const int32_t rate = param.rate;
    const int32_t block = rate / 10;
    const std::vector<int16_t> click = mp3test::Click(rate);
    std::vector<int64_t> clickSamples;
    for (double t = 0.35; t < 4.6; t += 0.61) clickSamples.push_back(std::llround(t * rate));

    Collected collected;
    VirtualRecorderEncoder encoder;
    collected.encoder = &encoder;
    ASSERT_TRUE(encoder.InitializeEncoders(1, 3, rate, 6912, 0.1, &Collect, &collected, true, 16));
    for (int32_t b = 0; b < 50; ++b) {
        std::vector<int16_t> pcm(static_cast<size_t>(block), 0);
        const int64_t first = static_cast<int64_t>(b) * block;
        for (int64_t at : clickSamples)
            for (size_t i = 0; i < click.size(); ++i) {
                const int64_t n = at + static_cast<int64_t>(i) - first;
                if (n >= 0 && n < block) pcm[static_cast<size_t>(n)] = click[i];
            }
        const uint8_t* pointer = reinterpret_cast<const uint8_t*>(pcm.data());
        ASSERT_TRUE(encoder.Push(&pointer, 1, block * 2, kStart + b * 0.1));
        if (param.flushMidway && b == 21) encoder.Flush();
    }
    ASSERT_TRUE(encoder.WaitUntilEncoded(encoder.Flush(), 20000));
    encoder.Stop();

    std::lock_guard<std::mutex> guard(collected.lock);
    ASSERT_EQ(collected.streams.size(), 1u);
    std::vector<mp3test::FrameStamp> stamps;
    int32_t frameSamples = 0;
    ASSERT_TRUE(mp3test::FindStamps(collected.streams[0], &stamps, &frameSamples));
    ASSERT_GE(stamps.size(), 3u);
    std::vector<int16_t> decoded;
    long decodedRate = 0;
    int channels = 0;
    ASSERT_TRUE(mp3test::Decode(collected.streams[0], &decoded, &decodedRate, &channels));
    ASSERT_EQ(decodedRate, rate);

    int checked = 0;
    for (int64_t at : clickSamples) {
        const double captured = kStart + static_cast<double>(at) / rate;
        const mp3test::FrameStamp* latest = nullptr;
        for (const auto& stamp : stamps)
            if (stamp.time <= captured) latest = &stamp;
        if (!latest) continue;
        // Where the reader's times put the click, and where it is.
        const double predicted = static_cast<double>(latest->frame * frameSamples) + (captured - latest->time) * rate;
        const auto around = static_cast<int64_t>(predicted);
        const int64_t found = mp3test::FindPattern(decoded, click, around - rate / 10, around + rate / 10);
        ASSERT_GE(found, 0);
        EXPECT_NEAR((static_cast<double>(found) - predicted) / rate, 0.0, 0.002)
            << "click at " << static_cast<double>(at) / rate << " s";
        ++checked;
    }
    EXPECT_GE(checked, 5);
}

INSTANTIATE_TEST_SUITE_P(Rates, EncoderStampTiming,
                         testing::Values(ClickCase{8000, false}, ClickCase{16000, false}, ClickCase{16000, true},
                                         ClickCase{22050, false}, ClickCase{44100, false},
                                         ClickCase{48000, false}),
                         [](const testing::TestParamInfo<ClickCase>& info) {
                             return std::to_string(info.param.rate) + (info.param.flushMidway ? "Hz_Flushed" : "Hz");
                         });

// A recording that stops at any point of an element: its last sample is in
// the stream the flush completes, where the codec's delay puts it, however
// little of the element the recording filled; and the stream ends within a
// frame after it.
TEST(VirtualRecorderEncoder, TheFlushedStreamHoldsTheLastSampleWhereverTheElementEnds) {
    // 0.1-s blocks pushed: the flushed element's padding goes from none to
    // most of an element (3456 samples).
    for (const int32_t blocks : {54, 41, 30, 45, 36, 40, 50}) {
        const int64_t samples = static_cast<int64_t>(blocks) * 1600;
        SCOPED_TRACE(std::to_string(blocks) + " blocks, padded with " + std::to_string((3456 - samples % 3456) % 3456));
        Collected collected;
        VirtualRecorderEncoder encoder;
        collected.encoder = &encoder;
        ASSERT_TRUE(encoder.InitializeEncoders(1, 3, 16000, 6912, 0.1, &Collect, &collected, true, 16));
        PushTone(encoder, 1, blocks / 10.0);
        ASSERT_TRUE(encoder.WaitUntilEncoded(encoder.Flush(), 20000));
        encoder.Stop();

        std::lock_guard<std::mutex> guard(collected.lock);
        ASSERT_EQ(collected.streams.size(), 1u);
        std::vector<int16_t> pcm;
        long rate = 0;
        int channels = 0;
        ASSERT_TRUE(mp3test::Decode(collected.streams[0], &pcm, &rate, &channels));
        int64_t lastLoud = 0;
        for (size_t i = 0; i < pcm.size(); ++i)
            if (std::abs(pcm[i]) > 3000) lastLoud = static_cast<int64_t>(i);
        // The last pushed sample decodes 1105 samples on (the encoder's and
        // the decoder's delay); the tone's last peak lies within its last period.
        EXPECT_GE(lastLoud, samples + 1105 - 16);
        EXPECT_GE(static_cast<int64_t>(pcm.size()), samples + 1105);
        EXPECT_LE(static_cast<int64_t>(pcm.size()), samples + 1105 + 576);
    }
}

TEST(VirtualRecorderEncoder, StampNeedsAFreeTailAndASecondsGap) {
    VirtualRecorderEncoder encoder;
    // Two silent 144-byte frames with zero padding.
    std::vector<uint8_t> block(288, 0);
    for (int f = 0; f < 2; ++f) {
        block[f * 144 + 0] = 0xFF;
        block[f * 144 + 1] = 0xF3;
        block[f * 144 + 2] = 0x48;
        block[f * 144 + 3] = 0xC0;
    }
    std::vector<uint8_t> a = block;
    EXPECT_TRUE(encoder.EmbedTimeStamp(a.data(), 288, 144, 100.0));
    EXPECT_EQ(a[2], 0x48);
    EXPECT_EQ(a[144 + 2], 0x49);  // the last frame only
    EXPECT_EQ(a[288 - 10], 'V');
    EXPECT_EQ(a[287], 'T');
    std::vector<uint8_t> b = block;
    EXPECT_FALSE(encoder.EmbedTimeStamp(b.data(), 288, 144, 100.216));  // too soon
    EXPECT_FALSE(encoder.EmbedTimeStamp(b.data(), 288, 144, 101.0));    // exactly 1 s: still too soon
    b[283] = 0x55;
    EXPECT_FALSE(encoder.EmbedTimeStamp(b.data(), 288, 144, 101.5));  // audio in the tail
    EXPECT_EQ(b[144 + 2], 0x48);
    b[283] = 0;
    EXPECT_TRUE(encoder.EmbedTimeStamp(b.data(), 288, 144, 101.5));
    std::vector<uint8_t> torn(block.begin(), block.begin() + 200);  // the last frame is not whole
    VirtualRecorderEncoder other;
    EXPECT_TRUE(other.EmbedTimeStamp(torn.data(), 200, 144, 5.0));
    EXPECT_EQ(torn[2], 0x49);
    EXPECT_EQ(torn[144 - 10], 'V');
}

// A collector whose callback can be held shut: the encoder thread then waits
// inside it, with the element it popped, while the pushes go on.
struct HeldCollector {
    Collected collected;
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    int waiting = 0;  // callbacks waiting while held

    void Hold() {
        std::lock_guard<std::mutex> lock(mutex);
        held = true;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            held = false;
        }
        changed.notify_all();
    }
    bool WaitUntilWaiting() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return waiting > 0; });
    }
    static void Callback(CQAudioElement* element, int32_t queued, void* context) {
        auto* self = static_cast<HeldCollector*>(context);
        {
            std::unique_lock<std::mutex> lock(self->mutex);
            ++self->waiting;
            self->changed.notify_all();
            self->changed.wait(lock, [&] { return !self->held; });
            --self->waiting;
        }
        Collect(element, queued, &self->collected);
    }
};

// Pushes whole elements of a tone, element e (of 3456 samples) starting at
// kStart + e × 0.216 s, through blocks of 1600 samples as the recorder does.
void PushElements(VirtualRecorderEncoder& encoder, int32_t channels, int64_t firstElement, int64_t elements) {
    const int64_t first = firstElement * 3456, end = (firstElement + elements) * 3456;
    for (int64_t sample = first; sample < end; sample += 1600) {
        const int32_t count = static_cast<int32_t>(std::min<int64_t>(1600, end - sample));
        std::vector<std::vector<int16_t>> data;
        std::vector<const uint8_t*> pointers;
        for (int32_t c = 0; c < channels; ++c) data.push_back(mp3test::Tone(300 + 100 * c, 16000, sample, count));
        for (auto& d : data) pointers.push_back(reinterpret_cast<const uint8_t*>(d.data()));
        ASSERT_TRUE(encoder.ReserveFor(count * 2));
        ASSERT_TRUE(encoder.Push(pointers.data(), channels, count * 2, kStart + sample / 16000.0));
    }
}

// The queue's memory follows how deep it grows, not its bound: a burst takes
// memory for the elements it fills, they go back to the pool with it, and
// the next burst as deep takes no more. Nothing pushed is lost on the way.
TEST(VirtualRecorderEncoder, ABurstTakesMemoryAsDeepAsItGrowsAndLeavesItInThePool) {
    HeldCollector held;
    VirtualRecorderEncoder encoder;
    held.collected.encoder = &encoder;
    constexpr int32_t kChannels = 3;
    ASSERT_TRUE(encoder.InitializeEncoders(kChannels, 3, 16000, 6912, 0.1, &HeldCollector::Callback, &held, true, 16));
    EXPECT_EQ(encoder.GetElementsWithMemory(), VirtualRecorderEncoder::kWarmElements);

    // Keeping up: one element at a time goes through the warm ones.
    for (int64_t e = 0; e < 20; ++e) {
        PushElements(encoder, kChannels, e, 1);
        ASSERT_TRUE(encoder.WaitUntilEncoded(static_cast<uint64_t>(e + 1), 60000));
    }
    EXPECT_EQ(encoder.GetElementsWithMemory(), VirtualRecorderEncoder::kWarmElements);

    constexpr int64_t kBurst = 40;
    int64_t pushed = 20;
    int32_t afterFirstBurst = 0;
    for (int burst = 0; burst < 2; ++burst) {
        held.Hold();
        PushElements(encoder, kChannels, pushed, 1);
        ASSERT_TRUE(held.WaitUntilWaiting());
        // The thread holds one element; kBurst wait behind it.
        PushElements(encoder, kChannels, pushed + 1, kBurst);
        pushed += kBurst + 1;
        const int32_t withMemory = encoder.GetElementsWithMemory();
        EXPECT_GE(withMemory, kBurst) << burst;
        EXPECT_LE(withMemory, kBurst + VirtualRecorderEncoder::kWarmElements) << burst;
        EXPECT_EQ(encoder.GetQueueMemoryBytes(), static_cast<size_t>(withMemory) * kChannels * 6912u);
        if (burst == 0) afterFirstBurst = withMemory;
        // The second burst, as deep, fills the elements the first left in the pool.
        EXPECT_EQ(withMemory, afterFirstBurst) << burst;
        held.Release();
        ASSERT_TRUE(encoder.WaitUntilEncoded(static_cast<uint64_t>(pushed), 60000)) << burst;
        EXPECT_EQ(encoder.GetElementsWithMemory(), afterFirstBurst) << burst;
    }
    const uint64_t queued = encoder.Flush();
    ASSERT_TRUE(encoder.WaitUntilEncoded(queued, 60000));
    encoder.Stop();
    EXPECT_EQ(encoder.GetElementsOverwritten(), 0u);

    // Every element in order (and the flush's silence after them), each
    // channel's tone whole to its last sample.
    std::lock_guard<std::mutex> guard(held.collected.lock);
    ASSERT_EQ(held.collected.startTimes.size(), queued);
    ASSERT_EQ(queued, static_cast<uint64_t>(pushed) + 1);
    for (size_t k = 0; k < static_cast<size_t>(pushed); ++k)
        ASSERT_NEAR(held.collected.startTimes[k], kStart + k * 0.216, 1e-6) << k;
    for (int32_t c = 0; c < kChannels; ++c) {
        std::vector<int16_t> pcm;
        long rate = 0;
        int channels = 0;
        ASSERT_TRUE(mp3test::Decode(held.collected.streams[static_cast<size_t>(c)], &pcm, &rate, &channels));
        const size_t samples = static_cast<size_t>(pushed) * 3456;
        ASSERT_GE(pcm.size(), samples);
        EXPECT_NEAR(mp3test::ToneFrequency(pcm, 4000, samples - 4000, 16000), 300 + 100 * c, 0.5) << c;
    }
}

// At its bound the queue behaves as it always did: memory for kQueueDepth
// elements and no more, the oldest waiting elements overwritten and counted,
// the rest encoded in order.
TEST(VirtualRecorderEncoder, AQueueFullAtItsBoundOverwritesItsOldestAndSaysSo) {
    HeldCollector held;
    VirtualRecorderEncoder encoder;
    held.collected.encoder = &encoder;
    ASSERT_TRUE(encoder.InitializeEncoders(1, 3, 16000, 6912, 0.1, &HeldCollector::Callback, &held, false, 16));
    held.Hold();
    PushElements(encoder, 1, 0, 1);
    ASSERT_TRUE(held.WaitUntilWaiting());
    constexpr int64_t kOver = 7;
    const int64_t total = 1 + VirtualRecorderEncoder::kQueueDepth + kOver;
    PushElements(encoder, 1, 1, total - 1);
    EXPECT_EQ(encoder.GetElementsWithMemory(), VirtualRecorderEncoder::kQueueDepth);
    EXPECT_EQ(encoder.GetElementsOverwritten(), static_cast<uint64_t>(kOver));
    EXPECT_EQ(encoder.GetElementsQueued(), static_cast<uint64_t>(total));
    held.Release();
    ASSERT_TRUE(encoder.WaitUntilEncoded(static_cast<uint64_t>(total), 120000));
    encoder.Stop();
    EXPECT_EQ(encoder.GetElementsEncoded(), static_cast<uint64_t>(total - kOver));
    // The one the thread held, then the newest kQueueDepth: elements 1 to
    // kOver were lost.
    std::lock_guard<std::mutex> guard(held.collected.lock);
    ASSERT_EQ(held.collected.startTimes.size(), static_cast<size_t>(total - kOver));
    EXPECT_NEAR(held.collected.startTimes[0], kStart, 1e-6);
    for (size_t k = 1; k < held.collected.startTimes.size(); ++k)
        ASSERT_NEAR(held.collected.startTimes[k], kStart + (k + kOver) * 0.216, 1e-6) << k;
}

TEST(VirtualRecorderEncoder, RefusesBlocksOfTheWrongShape) {
    Collected collected;
    VirtualRecorderEncoder encoder;
    collected.encoder = &encoder;
    ASSERT_TRUE(encoder.InitializeEncoders(2, 3, 16000, 6912, 0.1, &Collect, &collected, true, 16));
    std::vector<int16_t> block(1600, 0);
    const uint8_t* one[] = {reinterpret_cast<const uint8_t*>(block.data())};
    EXPECT_FALSE(encoder.Push(one, 1, 3200, kStart));
    EXPECT_EQ(encoder.Flush(), 0u);
    encoder.Stop();
}

}  // namespace
