// Positioning a channel decoder at 100 random times of a day and decoding the
// first chunk there, in a 10-minute day and in an 8-hour day (each one channel
// file written by the recorder's engine). Counters: the mean cost of one
// positioning in each day and their ratio (the goal: the 8-hour day costs at
// most twice the 10-minute one).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>

#include "CommonLibrary/audioVideo/AudioDecoder.h"
#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/MpegAudioCompressor.h"
#include "bench/MediaBenchFiles.h"

namespace {

constexpr int kPositions = 100;

// Mean seconds of one positioning plus the first decoded chunk; -1 on a failure.
double MeanPositioningSeconds(const std::string& path) {
    AudioDecoder decoder(new MpegAudioCompressor(16000, 16000, 32, 7), 0.144f);
    auto* file = new KelVorakMp3CompressedAudioFile(path, true);
    const double start = file->getStartTime();
    const double duration = file->getDuration();
    decoder.addFileToDecodeList(file);
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> offset(0.0, duration - 1.0);
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < kPositions; ++i) {
        if (!decoder.setPositionByWallClockTime(start + offset(random), 0.0f)) return -1.0;
        bool end = false;
        std::unique_ptr<DecodedAudioChunk> chunk(decoder.getNextDecodedChunk(&end));
        if (!chunk) return -1.0;
        benchmark::DoNotOptimize(chunk->getBuffer());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() / kPositions;
}

void BM_PositionInTenMinutesAndEightHours(benchmark::State& state) {
    const std::string shortDay = mediabench::ChannelFile(10.0 / 60.0);
    const std::string longDay = mediabench::ChannelFile(8.0);
    if (shortDay.empty() || longDay.empty()) {
        state.SkipWithError("the engine could not write the channel files");
        return;
    }
    double shortCost = 0, longCost = 0;
    for (auto _ : state) {
        shortCost = MeanPositioningSeconds(shortDay);
        longCost = MeanPositioningSeconds(longDay);
    }
    if (shortCost <= 0 || longCost <= 0) {
        state.SkipWithError("a positioning failed");
        return;
    }
    state.counters["ten_minutes_us"] = shortCost * 1e6;
    state.counters["eight_hours_us"] = longCost * 1e6;
    state.counters["eight_hours_over_ten_minutes"] = longCost / shortCost;
}
BENCHMARK(BM_PositionInTenMinutesAndEightHours)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
