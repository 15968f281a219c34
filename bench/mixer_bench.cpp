// Mixing 8 channels of decoded audio for one hour (25000 steps of 0.144 s,
// each channel with its gain, one channel muted), and the same followed by
// cutting the mix into 0.03 s pieces with the correlator. The input chunks
// are made per step from ready tone buffers, as a decoder hands out new
// chunks. Counters: seconds taken per hour of audio and times real time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <list>
#include <memory>
#include <vector>

#include "CommonLibrary/audioVideo/AudioMixer.h"
#include "CommonLibrary/audioVideo/AudioVideoCorrelator.h"

namespace {

constexpr int kChannels = 8;
constexpr uint32_t kChunkSamples = 2304;
constexpr double kChunkSeconds = 0.144;
constexpr int kStepsPerHour = 25000;
constexpr double kStart = 1713809130.0;

std::vector<std::vector<int16_t>> Tones() {
    std::vector<std::vector<int16_t>> tones(kChannels, std::vector<int16_t>(kChunkSamples));
    for (int c = 0; c < kChannels; ++c)
        for (uint32_t i = 0; i < kChunkSamples; ++i)
            tones[c][i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * (300.0 + 125.0 * c) * i / 16000.0));
    return tones;
}

std::list<DecodedAudioChunk*>* Step(const std::vector<std::vector<int16_t>>& tones, int step) {
    auto* chunks = new std::list<DecodedAudioChunk*>;
    for (int c = 0; c < kChannels; ++c) {
        auto* chunk =
            new DecodedAudioChunk(kChunkSamples, 16000, 2, "PCM", kStart + step * kChunkSeconds, false, 0, 0);
        chunk->allocateBuffer(false);
        chunk->appendData(tones[c].data(), kChunkSamples * 2);
        chunk->addBytesUsed(kChunkSamples * 2);
        chunks->push_back(chunk);
    }
    return chunks;
}

void Report(benchmark::State& state, double seconds) {
    const double audioSeconds = kStepsPerHour * kChunkSeconds;
    state.counters["s_per_audio_hour"] = seconds * 3600.0 / audioSeconds;
    state.counters["x_realtime"] = audioSeconds / seconds;
}

void BM_MixEightChannelsOneHour(benchmark::State& state) {
    const auto tones = Tones();
    const std::vector<float> gains = {1.0f, 0.8f, 0.5f, 1.2f, 1.0f, 0.3f, 2.0f, 1.0f};
    const std::vector<bool> mutes = {false, false, false, false, true, false, false, false};
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        AudioMixer mixer(false);
        for (int step = 0; step < kStepsPerHour; ++step) {
            mixer.addChunksToMix(Step(tones, step), &gains, &mutes);
            std::unique_ptr<MixedDecodedAudioChunk> mixed(mixer.mixedResultIs());
            benchmark::DoNotOptimize(mixed.get());
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Report(state, seconds);
}
BENCHMARK(BM_MixEightChannelsOneHour)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MixAndCorrelateOneHour(benchmark::State& state) {
    const auto tones = Tones();
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        AudioMixer mixer(false);
        AudioVideoCorrelator correlator(90, 2, 0.03f, true, 0.0);
        correlator.initialize();
        for (int step = 0; step < kStepsPerHour; ++step) {
            mixer.addChunksToMix(Step(tones, step), nullptr, nullptr);
            correlator.addUncompressedAudioChunkToCorrelate(mixer.mixedResultIs(), true);
            AudioChunkWithCorrelatedVideoFrame* pair = nullptr;
            while (correlator.getNextCorrelatedChunk(&pair, false)) delete pair;
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Report(state, seconds);
}
BENCHMARK(BM_MixAndCorrelateOneHour)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
