// Reading and decoding one channel's 8 hours (a channel file written by the
// recorder's engine) through the media library (channel MP3 file reader in
// 0.144 s chunks, MP3 codec), beside the mpg123 tool decoding the same file to
// raw samples (as `mpg123 -s`, written to /dev/null). The file is made once
// and kept in the temporary folder for later runs. In each of three rounds
// the library then the tool; prints audio seconds per wall second for each
// and "decode ratio=<median> min= max=", the library's time over the tool's
// (TAMBERLO_BENCH_SIZE=small: a minute, one round).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/MpegAudioCompressor.h"
#include "bench/BenchFigures.h"
#include "bench/MediaBenchFiles.h"
#include "platform/proc/process.h"

namespace {

const double kHours = benchfig::Sized(8.0, 1.0 / 60.0);

double ToolSeconds(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    plat::proc::ChildProcess tool;
    if (!tool.Start("/usr/bin/mpg123", {"-q", "-O", "/dev/null", path}) || !tool.Wait(-1) || tool.ExitCode() != 0)
        return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ReadAndDecodeEightHours(benchmark::State& state) {
    const std::string path = mediabench::ChannelFile(kHours);
    if (path.empty()) {
        state.SkipWithError("the engine could not write the channel file");
        return;
    }
    double librarySeconds = 0.0, toolSeconds = 0.0;
    std::vector<double> ratios;
    uint64_t samples = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        KelVorakMp3CompressedAudioFile file(path, true);
        MpegAudioCompressor codec(16000, 16000, 32, 7);
        samples = 0;
        for (;;) {
            EncodedAudioChunk* raw = nullptr;
            bool eof = false;
            if (!file.getNextEncodedChunk(&raw, &eof, 0.144f)) break;
            std::unique_ptr<EncodedAudioChunk> chunk(raw);
            codec.feedEncodedChunk(chunk.get());
            DecodedAudioChunk* out = nullptr;
            while (codec.getNextDecodedChunk(static_cast<int>(chunk->getSampleCount()), &out) ==
                   AudioCompressor::kChunkReady) {
                samples += out->getSampleCount();
                delete out;
            }
        }
        librarySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        toolSeconds = ToolSeconds(path);
        if (toolSeconds > 0) ratios.push_back(librarySeconds / toolSeconds);
        benchfig::Say("decoding %.2f h: library %.3f s, mpg123 %.3f s, load %.1f\n", kHours, librarySeconds, toolSeconds,
                    benchfig::LoadAverage());
    }
    const double audioSeconds = static_cast<double>(samples) / 16000.0;
    state.counters["audio_hours"] = audioSeconds / 3600.0;
    state.counters["library_s"] = librarySeconds;
    state.counters["mpg123_tool_s"] = toolSeconds;
    state.counters["library_x_realtime"] = audioSeconds / librarySeconds;
    state.counters["mpg123_tool_x_realtime"] = toolSeconds > 0 ? audioSeconds / toolSeconds : 0.0;
    state.counters["library_over_tool"] = benchfig::Median(ratios);
    benchfig::PrintRatio("decode", ratios);
}
BENCHMARK(BM_ReadAndDecodeEightHours)->Iterations(benchfig::Sized(3, 1))->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
