// Positioning a channel decoder at 100 random times of a day and decoding the
// first chunk there, in a 10-minute day and in an 8-hour day (each one channel
// file written by the recorder's engine), the two back to back in each of
// five rounds. Prints the mean cost of one positioning in each day and
// "position_8h_over_10min ratio=<median> min= max=" (the goal: the 8-hour
// day costs at most twice the 10-minute one). TAMBERLO_BENCH_SIZE=small: a
// day of a minute beside one of ten, one round.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/AudioDecoder.h"
#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/MpegAudioCompressor.h"
#include "bench/BenchFigures.h"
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
    const std::string shortDay = mediabench::ChannelFile(benchfig::Sized(10.0, 1.0) / 60.0);
    const std::string longDay = mediabench::ChannelFile(benchfig::Sized(8.0, 10.0 / 60.0));
    if (shortDay.empty() || longDay.empty()) {
        state.SkipWithError("the engine could not write the channel files");
        return;
    }
    std::vector<double> shortCosts, longCosts, ratios;
    for (auto _ : state) {
        const double shortCost = MeanPositioningSeconds(shortDay);
        const double longCost = MeanPositioningSeconds(longDay);
        if (shortCost <= 0 || longCost <= 0) {
            state.SkipWithError("a positioning failed");
            return;
        }
        shortCosts.push_back(shortCost);
        longCosts.push_back(longCost);
        ratios.push_back(longCost / shortCost);
    }
    state.counters["ten_minutes_us"] = benchfig::Median(shortCosts) * 1e6;
    state.counters["eight_hours_us"] = benchfig::Median(longCosts) * 1e6;
    state.counters["eight_hours_over_ten_minutes"] = benchfig::Median(ratios);
    benchfig::Say("positioning: %.1f us in the short day, %.1f us in the long day (medians, load %.1f)\n",
                benchfig::Median(shortCosts) * 1e6, benchfig::Median(longCosts) * 1e6, benchfig::LoadAverage());
    benchfig::PrintRatio("position_8h_over_10min", ratios);
}
BENCHMARK(BM_PositionInTenMinutesAndEightHours)
    ->Iterations(benchfig::Sized(5, 1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
