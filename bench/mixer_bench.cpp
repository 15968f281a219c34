// Mixing 8 channels of decoded audio for one hour (25000 steps of 0.144 s,
// each channel with its gain, one channel muted), and the same followed by
// cutting the mix into 0.03 s pieces with the correlator. The input chunks
// are made per step from ready tone buffers, as a decoder hands out new
// chunks. Three rounds; prints each one's time over the audio's own as
// "<what>_over_realtime ratio=<median> min= max=" (TAMBERLO_BENCH_SIZE=small:
// a minute, one round).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cmath>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/AudioMixer.h"
#include "CommonLibrary/audioVideo/AudioVideoCorrelator.h"
#include "bench/BenchFigures.h"

namespace {

constexpr int kChannels = 8;
// At the 16000 Hz used in Tones and Step, 2304 samples last 2304 / 16000 = 0.144 s, so this count,
// kChunkSeconds and that rate have to change together.
constexpr uint32_t kChunkSamples = 2304;
constexpr double kChunkSeconds = 0.144;
const int kStepsPerHour = benchfig::Sized(25000, 25000 / 60);
constexpr double kStart = 1713809130.0;

// Channel c gets a sine of 300 + 125 * c Hz, from 300 to 1175 Hz. Eight peaks of 8000 can add up
// to 64000, more than an int16_t holds, so the mixer's input is not limited to sums that fit.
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
        // The start time is multiplied out from the step instead of summed, so rounding does not
        // build up over 25000 steps. Every channel of a step gets the same time: step 10 starts at
        // kStart + 1.44.
        auto* chunk =
            new DecodedAudioChunk(kChunkSamples, 16000, 2, "PCM", kStart + step * kChunkSeconds, false, 0, 0);
        chunk->allocateBuffer(false);
        // Sizes here are in bytes, two per sample: 2304 * 2 = 4608.
        chunk->appendData(tones[c].data(), kChunkSamples * 2);
        chunk->addBytesUsed(kChunkSamples * 2);
        chunks->push_back(chunk);
    }
    return chunks;
}

void Report(benchmark::State& state, const char* what, const std::vector<double>& rounds) {
    const double audioSeconds = kStepsPerHour * kChunkSeconds;
    std::vector<double> ratios;
    // A round of 3.6 s for the full hour gives 0.001, reported as 3.6 s per audio hour and 1000
    // times real time.
    for (double seconds : rounds) ratios.push_back(seconds / audioSeconds);
    state.counters["s_per_audio_hour"] = benchfig::Median(ratios) * 3600.0;
    state.counters["x_realtime"] = 1.0 / benchfig::Median(ratios);
    benchfig::PrintRatio(std::string(what) + "_over_realtime", ratios);
}

void BM_MixEightChannelsOneHour(benchmark::State& state) {
    const auto tones = Tones();
    const std::vector<float> gains = {1.0f, 0.8f, 0.5f, 1.2f, 1.0f, 0.3f, 2.0f, 1.0f};
    const std::vector<bool> mutes = {false, false, false, false, true, false, false, false};
    std::vector<double> rounds;
    for (auto _ : state) {
        // The tones are ready before the clock starts, but building each step's chunks in Step is
        // part of the measured time.
        const auto start = std::chrono::steady_clock::now();
        AudioMixer mixer(false);
        for (int step = 0; step < kStepsPerHour; ++step) {
            mixer.addChunksToMix(Step(tones, step), &gains, &mutes);
            std::unique_ptr<MixedDecodedAudioChunk> mixed(mixer.mixedResultIs());
            benchmark::DoNotOptimize(mixed.get());
        }
        // Each round is kept separately because Report needs the single values for its median.
        rounds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    Report(state, "mix_8ch", rounds);
}
// One iteration is already a whole run, so the count is fixed instead of left to the library.
BENCHMARK(BM_MixEightChannelsOneHour)->Iterations(benchfig::Sized(3, 1))->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MixAndCorrelateOneHour(benchmark::State& state) {
    const auto tones = Tones();
    std::vector<double> rounds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        AudioMixer mixer(false);
        AudioVideoCorrelator correlator(90, 2, 0.03f, true, 0.0);
        correlator.initialize();
        for (int step = 0; step < kStepsPerHour; ++step) {
            mixer.addChunksToMix(Step(tones, step), nullptr, nullptr);
            correlator.addUncompressedAudioChunkToCorrelate(mixer.mixedResultIs(), true);
            // A step is 0.144 / 0.03 = 4.8 pieces long, so the number ready can differ between
            // steps; the loop drains until none is left and deletes each piece.
            AudioChunkWithCorrelatedVideoFrame* pair = nullptr;
            while (correlator.getNextCorrelatedChunk(&pair, false)) delete pair;
        }
        rounds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    Report(state, "mix_and_correlate_8ch", rounds);
}
BENCHMARK(BM_MixAndCorrelateOneHour)->Iterations(benchfig::Sized(3, 1))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
