// The recorder's encode path (queue, encoder thread, LAME per channel, time
// stamps, channel files and speech-recognition copies) for 8 channels of
// 16 kHz audio, against LAME alone encoding the same PCM with the same
// settings in the same run. Each iteration runs LAME alone then the path
// (A/B interleaved), with every thread of the process pinned to one core so
// both halves meet the same caches and clock. Counters: the path's cost as a
// ratio of LAME's (wall time, and CPU time of all threads, the figure to
// steer by on a loaded machine), the median and spread of the per-iteration
// CPU ratios, and the allocations the path makes per pushed block once it
// runs; and the line "encode_path_cpu ratio=<median> min= max=" of the
// rounds' CPU ratios. TAMBERLO_BENCH_SIZE=small: a warm-up and two rounds.
#include <benchmark/benchmark.h>
#include <lame/lame.h>
#include <sched.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "recorder/engine/VirtualRecorderEncoder.h"
#include "recorder/engine/VirtualRecorder_AudioChannel.h"

namespace {
std::atomic<uint64_t> g_allocations{0};
}

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kChannels = 8;
constexpr int kRate = 16000;
constexpr int kBlockSamples = 1600;         // 0.1 s
constexpr int kElementSamples = 3456;       // 6912 bytes
constexpr int kBlocksPerRound = 54 * 2;     // 10.8 s: a whole number of elements (50)
constexpr int kElementsPerRound = kBlocksPerRound * kBlockSamples / kElementSamples;

// Speech-like test audio: a few partials per channel with a slow envelope.
std::vector<std::vector<int16_t>> MakeAudio(int samples) {
    std::vector<std::vector<int16_t>> audio(kChannels, std::vector<int16_t>(static_cast<size_t>(samples)));
    for (int c = 0; c < kChannels; ++c)
        for (int i = 0; i < samples; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 0.7 * t + c);
            const double v = std::sin(2 * M_PI * (180 + 20 * c) * t) + 0.5 * std::sin(2 * M_PI * 910 * t) +
                             0.25 * std::sin(2 * M_PI * (2300 + 50 * c) * t);
            audio[static_cast<size_t>(c)][static_cast<size_t>(i)] = static_cast<int16_t>(6000 * envelope * v);
        }
    return audio;
}

lame_global_flags* LameWithTheRecorderSettings() {
    lame_global_flags* lame = lame_init();
    lame_set_num_channels(lame, 1);
    lame_set_in_samplerate(lame, kRate);
    lame_set_out_samplerate(lame, kRate);
    lame_set_brate(lame, kRate / 1000 * 2);
    lame_set_mode(lame, MONO);
    lame_set_quality(lame, 3);
    lame_set_VBR(lame, vbr_off);
    lame_set_original(lame, 0);
    lame_set_bWriteVbrTag(lame, 0);
    lame_set_strict_ISO(lame, 1);
    lame_set_disable_reservoir(lame, 1);
    lame_set_write_id3tag_automatic(lame, 0);
    lame_set_errorf(lame, nullptr);
    lame_set_debugf(lame, nullptr);
    lame_set_msgf(lame, nullptr);
    lame_init_params(lame);
    return lame;
}

struct Writers {
    std::vector<std::unique_ptr<VirtualRecorder_AudioChannel>> channels;
};

// What the recorder does with every encoded element while recording.
void WriteEncoded(CQAudioElement* element, int32_t, void* context) {
    auto* writers = static_cast<Writers*>(context);
    for (int32_t c = 0; c < element->GetChannelCount(); ++c) {
        int32_t written = 0;
        writers->channels[static_cast<size_t>(c)]->ProcessAudioBuffer(
            element->GetChannelBuffer(c), element->GetFilledBytes(), element->GetStartTime(), &written);
    }
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// CPU time of the whole process: the path's cost on every thread it uses,
// and robust against other load on a shared machine.
double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// Pins the calling thread (and the threads it starts later) to the core it
// runs on now, or to TAMBERLO_BENCH_CPU when set. Returns the core, or -1 when
// the system refuses (the figures are then taken unpinned).
int PinToOneCore() {
    int cpu = sched_getcpu();
    if (const char* chosen = std::getenv("TAMBERLO_BENCH_CPU")) cpu = std::atoi(chosen);
    if (cpu < 0) return -1;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof(set), &set) == 0 ? cpu : -1;
}

void BM_EncodePathVersusLame(benchmark::State& state) {
    // Before the encoder starts its thread, which inherits the mask.
    const int pinnedCpu = PinToOneCore();
    const int samples = kBlocksPerRound * kBlockSamples;
    const auto audio = MakeAudio(samples);

    char pattern[] = "/tmp/encode_path_bench.XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string root = folder + "/Job/Recordings/";
    Writers writers;
    for (int c = 0; c < kChannels; ++c) {
        writers.channels.push_back(std::make_unique<VirtualRecorder_AudioChannel>(c, nullptr, false));
        writers.channels.back()->ResetRecordingFile("Job", root, 1713809130.25);
    }
    VirtualRecorderEncoder encoder;
    encoder.InitializeEncoders(kChannels, 3, kRate, kElementSamples * 2, 0.1, &WriteEncoded, &writers, true, 16);

    std::vector<lame_global_flags*> lames;
    for (int c = 0; c < kChannels; ++c) lames.push_back(LameWithTheRecorderSettings());
    std::vector<unsigned char> mp3(16384);

    double lameSeconds = 0, pathSeconds = 0, lameCpu = 0, pathCpu = 0;
    std::vector<double> cpuRatios;
    uint64_t pathAllocations = 0, pathBlocks = 0;
    double time = 1713809130.25;
    bool warm = false;
    for (auto _ : state) {
        // LAME alone: the same PCM in the same element sizes.
        const double cpuA = ProcessCpuSeconds();
        const auto a = std::chrono::steady_clock::now();
        for (int e = 0; e < kElementsPerRound; ++e)
            for (int c = 0; c < kChannels; ++c) {
                const int bytes = lame_encode_buffer(lames[static_cast<size_t>(c)],
                                                     audio[static_cast<size_t>(c)].data() + e * kElementSamples,
                                                     nullptr, kElementSamples, mp3.data(), static_cast<int>(mp3.size()));
                benchmark::DoNotOptimize(bytes);
            }
        const auto b = std::chrono::steady_clock::now();
        const double cpuB = ProcessCpuSeconds();
        // The recorder's path: push 0.1-s blocks, wait until all are written.
        const uint64_t before = g_allocations.load();
        const uint64_t target = encoder.GetElementsEncoded() + kElementsPerRound;
        for (int k = 0; k < kBlocksPerRound; ++k) {
            const uint8_t* pointers[kChannels];
            for (int c = 0; c < kChannels; ++c)
                pointers[c] = reinterpret_cast<const uint8_t*>(audio[static_cast<size_t>(c)].data() + k * kBlockSamples);
            encoder.Push(pointers, kChannels, kBlockSamples * 2, time);
            time += 0.1;
        }
        if (!encoder.WaitUntilEncoded(target, 60000)) {
            state.SkipWithError("the encoder did not finish a round within 60 s");
            break;
        }
        const auto d = std::chrono::steady_clock::now();
        const double cpuD = ProcessCpuSeconds();
        // The first round opens LAME's buffers and the files: it warms up
        // both halves and is left out of every figure.
        if (warm) {
            lameCpu += cpuB - cpuA;
            pathCpu += cpuD - cpuB;
            lameSeconds += Seconds(a, b);
            pathSeconds += Seconds(b, d);
            cpuRatios.push_back((cpuD - cpuB) / (cpuB - cpuA));
            pathAllocations += g_allocations.load() - before;
            pathBlocks += kBlocksPerRound;
        }
        warm = true;
    }
    encoder.Stop();
    for (auto* lame : lames) lame_close(lame);
    for (auto& channel : writers.channels) channel->CloseRecordingFile();
    std::filesystem::remove_all(folder);

    std::sort(cpuRatios.begin(), cpuRatios.end());
    const double audioSeconds = static_cast<double>(cpuRatios.size()) * samples / kRate;
    if (cpuRatios.empty()) {
        state.SkipWithError("needs at least two iterations (the first warms up)");
        return;
    }
    state.counters["pinned_cpu"] = pinnedCpu;
    state.counters["rounds"] = static_cast<double>(cpuRatios.size());
    state.counters["cpu_ratio_median"] = cpuRatios[cpuRatios.size() / 2];
    state.counters["cpu_ratio_min"] = cpuRatios.front();
    state.counters["cpu_ratio_max"] = cpuRatios.back();
    state.counters["lame_ms_per_audio_s"] = lameSeconds * 1000 / audioSeconds;
    state.counters["path_ms_per_audio_s"] = pathSeconds * 1000 / audioSeconds;
    state.counters["path_over_lame"] = pathSeconds / lameSeconds;
    state.counters["path_over_lame_cpu"] = pathCpu / lameCpu;
    benchfig::PrintRatio("encode_path_cpu", cpuRatios);
    state.counters["allocs_per_block"] =
        pathBlocks ? static_cast<double>(pathAllocations) / static_cast<double>(pathBlocks) : 0.0;
}

// A fixed count of short A/B rounds (one warm-up and eighty measured, 864 s of
// 8-channel audio per half): fine interleaving cancels drift in the load and
// the clock, and every run measures the same work.
BENCHMARK(BM_EncodePathVersusLame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(benchfig::Sized(81, 3));

}  // namespace
