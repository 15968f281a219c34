// The mix-down program Drennick on recorded days, beside ffmpeg:
//  - one day of 4 channels × 1 hour, and ffmpeg on the same files with
//    Drennick's settings (amix adding the four channels without scaling
//    them, libmp3lame at 16 kHz mono 32 kbit/s CBR, LAME's quality 7 as
//    -compression_level 7, no bit reservoir, no tag; the same cores), in
//    five rounds of one run each, both whole programs started the same way:
//    Drennick's wall and CPU seconds as ratios of ffmpeg's within a round,
//    printed as "mixdown_wall ratio=<median> min=<min> max=<max>" and
//    "mixdown_cpu ratio=...", each one's peak memory, and the load average
//    after the runs (the wall ratio depends on how many cores the two could
//    get; TAMBERLO_BENCH_LOAD=2 runs the rounds beside busy loops twice the
//    cores' count, bench/BenchLoad.h);
//  - beside the hour: the codecs' own floor, the CPU the libraries alone
//    need for the same work (mpg123 decoding the four channel files, their
//    samples added and clamped as the mixer adds them, LAME encoding the
//    mix at the mix-down's settings, one hour on one thread), as seconds,
//    as a ratio of ffmpeg's CPU ("codec_floor_cpu ratio=") and with
//    Drennick's CPU over it ("mixdown_cpu_over_floor ratio=", the aim: at
//    most 1.05): no mix-down of the day can take less;
//  - beside the hour: the parallel floor (bench/MixDownFloors.h), the same
//    work on Drennick's threads with every thread busy and nothing handed
//    between threads within a phase, as its wall over ffmpeg's ("mixdown
//    parallel_floor_ratio="), its CPU over ffmpeg's and over the codecs'
//    floor, and Drennick's wall over its ("mixdown_wall_over_parallel_floor
//    ratio="): under load no design on those threads gets below it;
//  - one day of 4 channels × 8 hours (the hour's files again, named and
//    stamped for the hours after it): the peak memory must stay that of the
//    hour-long day, within a few MB;
//  - a day whose two recordings of a minute lie 8 hours apart: the time
//    between them costs nothing.
// The days are written once by the recorder's engine and kept in the
// temporary folder for later runs. TAMBERLO_BENCH_SIZE=small: "hours" of a
// minute, recordings of 10 s, one round.
#include <benchmark/benchmark.h>
#include <lame/lame.h>
#include <mpg123.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CommonLibrary/ConstantRateMp3Encoder.h"
#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "bench/BenchFigures.h"
#include "bench/BenchLoad.h"
#include "bench/MixDownFloors.h"
#include "export/mixdown/MixDownThreads.h"
#include "export/mixdown/ParallelMp3Encoder.h"

namespace {

constexpr double kStart = 1713772800.25;  // 2024-04-22 08:00:00.25 UTC
constexpr int kChannels = 4;
// An hour, or a minute in a small run (the days' files are kept apart).
const double kHour = benchfig::Sized(3600.0, 60.0);
const double kShortRecording = benchfig::Sized(60.0, 10.0);
using mixfloor::kFrameBytes;

std::string BenchFolder() {
    return plat::path::Join("/tmp", benchfig::SmallRun() ? "tamberlo-mixdown-bench-small" : "tamberlo-mixdown-bench");
}
std::string JobFolder(const char* name) { return plat::path::Join(BenchFolder(), name); }

std::vector<std::string> SessionFiles(const std::string& job, unsigned expected) {
    KelVorakSession session(plat::path::Join(job, "Recordings"), "Bench", 2024, 4, 22);
    session.enumerateMediaFiles();
    std::vector<std::string> files;
    if (session.getChannelCount() != kChannels) return {};
    for (unsigned c = 0; c < kChannels; ++c)
        for (const auto& f : session.getAudioFiles(c)) files.push_back(f);
    return files.size() == expected ? files : std::vector<std::string>{};
}

// The hour-long day, made by the engine on first use.
std::vector<std::string> HourDay() {
    const std::string job = JobFolder("hour");
    std::vector<std::string> files = SessionFiles(job, kChannels);
    if (!files.empty()) return files;
    const std::string recordings = plat::path::Join(job, "Recordings");
    plat::fs::CreateDirectories(recordings);
    mediatest::EngineRecording recording(recordings, "Bench", kChannels, false);
    if (!recording.Start(kStart) || !recording.Append(kHour) || !recording.Stop()) return {};
    return recording.Paths();
}

// Eight hours: each channel's hour file again for every later hour, its
// name and its frames' stamps moved on by whole hours.
bool EightHourDay() {
    const std::string job = JobFolder("eight-hours");
    if (!SessionFiles(job, kChannels * 8).empty()) return true;
    const std::vector<std::string> hour = HourDay();
    if (hour.size() != kChannels) return false;
    for (int c = 0; c < kChannels; ++c) {
        std::string bytes;
        if (!plat::fs::ReadFile(hour[static_cast<size_t>(c)], &bytes)) return false;
        const std::string folder =
            plat::path::Join(job, plat::Format("Recordings/%03d/20240422", c));
        plat::fs::CreateDirectories(folder);
        for (int h = 0; h < 8; ++h) {
            std::string moved = bytes;
            for (size_t at = 0; at + kFrameBytes <= moved.size(); at += kFrameBytes) {
                const auto* frame = reinterpret_cast<const uint8_t*>(moved.data() + at);
                if (!KelVorakMp3CompressedAudioFile::findTimeStamp(frame, kFrameBytes, nullptr)) continue;
                size_t t = at + kFrameBytes - 1;
                while (moved[t] == 0) --t;
                double stamp;
                std::memcpy(&stamp, &moved[t - 8], 8);
                stamp += h * kHour;
                std::memcpy(&moved[t - 8], &stamp, 8);
            }
            const std::string path = KelVorakMp3CompressedAudioFile::buildFileName(folder, "Bench", kStart + h * kHour,
                                                                                   0, static_cast<unsigned>(c), c);
            if (!plat::fs::ReplaceFileAtomically(path, moved)) return false;
        }
    }
    return true;
}

// Two recordings of a minute, 8 hours apart.
bool TwoRecordingsApart() {
    const std::string job = JobFolder("eight-hours-apart");
    if (!SessionFiles(job, kChannels * 2).empty()) return true;
    const std::string recordings = plat::path::Join(job, "Recordings");
    plat::fs::CreateDirectories(recordings);
    for (double start : {kStart, kStart + 8 * kHour}) {
        mediatest::EngineRecording recording(recordings, "Bench", kChannels, false);
        if (!recording.Start(start) || !recording.Append(kShortRecording) || !recording.Stop()) return false;
    }
    return true;
}

struct Measured {
    double wall = -1.0;
    double cpu = 0.0;
    double peakMiB = 0.0;
};

// The programs are started by a spawner forked before the bench has grown:
// the kernel's peak memory of a child (ru_maxrss) counts from the size of
// the process it was forked from, which here holds the days and the codecs'
// buffers by the time the programs run. The bench writes a request (the
// argument count, then each argument with its length) and reads back the
// child's exit status and resource use.
class Spawner {
public:
    Spawner() {
        int requests[2], answers[2];
        if (pipe(requests) != 0 || pipe(answers) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(requests[1]);
            close(answers[0]);
            Serve(requests[0], answers[1]);
            _exit(0);
        }
        close(requests[0]);
        close(answers[1]);
        requests_ = requests[1];
        answers_ = answers[0];
    }
    ~Spawner() {
        if (requests_ >= 0) close(requests_);
        if (answers_ >= 0) close(answers_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    // False when the spawner could not start the program or did not answer.
    bool Run(const std::vector<std::string>& argv, int* status, struct rusage* usage) {
        std::string request = Pack(static_cast<uint32_t>(argv.size()));
        for (const auto& a : argv) request += Pack(static_cast<uint32_t>(a.size())) + a;
        if (!WriteAll(requests_, request.data(), request.size())) return false;
        Answer answer{};
        if (!ReadAll(answers_, &answer, sizeof answer) || !answer.started) return false;
        *status = answer.status;
        *usage = answer.usage;
        return true;
    }

private:
    struct Answer {
        bool started;
        int status;
        struct rusage usage;
    };
    static std::string Pack(uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), sizeof n); }
    static bool ReadAll(int fd, void* to, size_t n) {
        for (size_t got = 0; got < n;) {
            const ssize_t r = read(fd, static_cast<char*>(to) + got, n - got);
            if (r <= 0) return false;
            got += static_cast<size_t>(r);
        }
        return true;
    }
    static bool WriteAll(int fd, const void* from, size_t n) {
        for (size_t put = 0; put < n;) {
            const ssize_t w = write(fd, static_cast<const char*>(from) + put, n - put);
            if (w <= 0) return false;
            put += static_cast<size_t>(w);
        }
        return true;
    }
    static void Serve(int requests, int answers) {
        for (uint32_t count = 0; ReadAll(requests, &count, sizeof count);) {
            std::vector<std::string> args(count);
            for (auto& a : args) {
                uint32_t length = 0;
                if (!ReadAll(requests, &length, sizeof length)) return;
                a.resize(length);
                if (length > 0 && !ReadAll(requests, a.data(), length)) return;
            }
            Answer answer{};
            const pid_t pid = fork();
            if (pid == 0) {
                // What the program says (Drennick names its output) goes to
                // standard error: standard output holds the benchmark's report.
                dup2(STDERR_FILENO, STDOUT_FILENO);
                std::vector<char*> argv;
                for (auto& a : args) argv.push_back(a.data());
                argv.push_back(nullptr);
                execv(argv[0], argv.data());
                _exit(127);
            }
            answer.started = pid > 0 && wait4(pid, &answer.status, 0, &answer.usage) == pid;
            if (!WriteAll(answers, &answer, sizeof answer)) return;
        }
    }

    pid_t pid_ = -1;
    int requests_ = -1, answers_ = -1;
};

Spawner& TheSpawner() {
    static Spawner spawner;
    return spawner;
}
// Made while the bench is still small, before main.
[[maybe_unused]] const Spawner& kEarlySpawner = TheSpawner();

// Runs a program to its end; wall and CPU seconds and peak resident memory.
Measured Run(const std::string& program, const std::vector<std::string>& args) {
    Measured m;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    struct rusage usage {};
    if (!TheSpawner().Run(argv, &status, &usage) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return m;
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return m;
}

Measured RunDrennick(const char* job) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Each run writes into an empty folder: the mixes are not kept (a
    // benchmark of many rounds would otherwise leave gigabytes behind).
    const std::string out = plat::path::Join(BenchFolder(), "out");
    plat::fs::RemoveTreeNoFollow(out);
    plat::fs::CreateDirectories(out);
    return Run(plat::path::Join(plat::fs::ProgramFolder(), DRENNICK_PATH), {JobFolder(job), "Bench", "20240422", out});
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct CodecSeconds {
    double decode = -1.0;
    double mix = -1.0;
    double encode = -1.0;
    double total() const { return decode + mix + encode; }
};

// CPU seconds of decoding every file, adding it into the mix and encoding
// the mix once, as the mix-down encodes it (one encoder, quality 7). Each
// file is decoded by itself and added into the mix (channel by channel,
// clamped at each addition as the mixer does), and the whole mix is then
// encoded: each codec runs alone with its own state in the cache. Negative
// when a file did not decode or LAME failed.
CodecSeconds CodecFloorCpuSeconds(const std::vector<std::string>& files) {
    CodecSeconds s;
    if (files.empty() || mpg123_init() != MPG123_OK) return s;
    lame_global_struct* lame = NewConstantRateMp3Encoder(16000, 16000, 32, 7);
    if (!lame) return s;
    s.decode = s.mix = s.encode = 0.0;
    constexpr size_t kBlock = 1152 * 16;
    std::vector<int16_t> block(kBlock);
    // Room for the longest channel (its frames' samples, and some), taken
    // and touched before anything is timed.
    uint64_t longest = 0;
    for (const std::string& path : files) {
        uint64_t size = 0;
        if (plat::fs::FileSize(path, &size)) longest = std::max<uint64_t>(longest, size / kFrameBytes * mixfloor::kSamplesPerFrame + kBlock);
    }
    std::vector<int16_t> mix(longest, 0);
    size_t mixed = 0;
    bool ok = true;
    for (const std::string& path : files) {
        mixfloor::ChannelDecoder channel(path);
        ok = ok && channel.ok();
        for (size_t at = 0; ok;) {
            const double before = ProcessCpuSeconds();
            const size_t got = channel.read(block.data(), kBlock);
            const double decoded = ProcessCpuSeconds();
            s.decode += decoded - before;
            ok = channel.ok();
            if (got == 0) break;
            if (mix.size() < at + got) mix.resize(at + got, 0);
            int16_t* to = mix.data() + at;
            for (size_t i = 0; i < got; ++i) {
                const int sum = to[i] + block[i];
                to[i] = static_cast<int16_t>(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);
            }
            s.mix += ProcessCpuSeconds() - decoded;
            at += got;
            mixed = std::max(mixed, at);
        }
    }
    mix.resize(mixed);
    std::vector<unsigned char> mp3(kBlock * 5 / 4 + 7200);
    size_t encoded = 0;
    for (size_t at = 0; ok && at < mix.size(); at += kBlock) {
        const int count = static_cast<int>(std::min(kBlock, mix.size() - at));
        const double before = ProcessCpuSeconds();
        const int written = lame_encode_buffer(lame, mix.data() + at, nullptr, count, mp3.data(),
                                               static_cast<int>(mp3.size()));
        s.encode += ProcessCpuSeconds() - before;
        ok = written >= 0;
        encoded += ok ? static_cast<size_t>(written) : 0;
    }
    const double before = ProcessCpuSeconds();
    const int tail = lame_encode_flush(lame, mp3.data(), static_cast<int>(mp3.size()));
    s.encode += ProcessCpuSeconds() - before;
    lame_close(lame);
    benchmark::DoNotOptimize(encoded);
    if (!ok || tail < 0 || encoded == 0) s.decode = s.mix = s.encode = -1.0;
    return s;
}

void Report(benchmark::State& state, const char* name, const Measured& m) {
    state.counters[std::string(name) + "_wall_s"] = m.wall;
    state.counters[std::string(name) + "_cpu_s"] = m.cpu;
    state.counters[std::string(name) + "_peak_MiB"] = m.peakMiB;
}

using benchfig::Median;

void BM_MixDownHourDayBesideFfmpeg(benchmark::State& state) {
    const std::vector<std::string> files = HourDay();
    if (files.size() != kChannels) {
        state.SkipWithError("the engine could not write the day");
        return;
    }
    // Rounds of Drennick, ffmpeg and the codecs alone, one after the other:
    // a virtual machine's CPU seconds for the same work drift by a fifth
    // from minute to minute, so each ratio is taken within a round, and the
    // medians over the rounds are reported.
    const int kRounds = benchfig::Sized(5, 1);
    std::vector<double> wallRatio, cpuRatio, floorRatio, overFloor, drennickWall, drennickCpu, ffmpegWall, ffmpegCpu,
        decode, mix, encode;
    // The parallel floor: its wall and CPU seconds, its wall and CPU over
    // ffmpeg's, its CPU over the codecs' floor and Drennick's wall over its.
    std::vector<double> parallelWall, parallelCpu, parallelWallRatio, parallelCpuRatio, parallelCpuOverFloor,
        drennickOverParallel, parallelDecode, parallelMix, parallelEncode;
    MixDownThreads parallelThreads;
    Measured drennick, ffmpeg;
    // ffmpeg with Drennick's settings: the channels added at gain 1 and
    // clamped (amix without its scaling), one mono 16 kHz stream of bare
    // 32 kbit/s CBR frames at LAME's quality 7, no reservoir, no tag, and
    // the machine's cores to use as it can (its decoders, mixer and LAME
    // run one thread each).
    const std::string cores = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::string> ffmpegArgs{"-y", "-loglevel", "error", "-filter_threads", cores};
    for (const auto& f : files) ffmpegArgs.insert(ffmpegArgs.end(), {"-threads", cores, "-i", f});
    ffmpegArgs.insert(ffmpegArgs.end(),
                      {"-threads", cores, "-filter_complex", plat::Format("amix=inputs=%d:normalize=0", kChannels), "-ac", "1", "-ar",
                       "16000", "-c:a", "libmp3lame", "-b:a", "32k", "-compression_level", "7", "-reservoir", "0",
                       "-write_xing", "0", "-id3v2_version", "0", "-write_id3v1", "0",
                       plat::path::Join(BenchFolder(), "out/ffmpeg.mp3")});
    const benchfig::BusyLoops load;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            drennick = RunDrennick("hour");
            ffmpeg = Run("/usr/bin/ffmpeg", ffmpegArgs);
            if (drennick.wall < 0 || ffmpeg.wall < 0) {
                state.SkipWithError(drennick.wall < 0 ? "Drennick failed" : "ffmpeg failed");
                return;
            }
            drennickWall.push_back(drennick.wall);
            drennickCpu.push_back(drennick.cpu);
            ffmpegWall.push_back(ffmpeg.wall);
            ffmpegCpu.push_back(ffmpeg.cpu);
            wallRatio.push_back(drennick.wall / ffmpeg.wall);
            cpuRatio.push_back(drennick.cpu / ffmpeg.cpu);
            const CodecSeconds codecs = CodecFloorCpuSeconds(files);
            if (codecs.decode >= 0) {
                decode.push_back(codecs.decode);
                mix.push_back(codecs.mix);
                encode.push_back(codecs.encode);
                floorRatio.push_back(codecs.total() / ffmpeg.cpu);
                overFloor.push_back(drennick.cpu / codecs.total());
            }
            // The threads Drennick would choose now, as it chooses them at its start.
            parallelThreads = ChooseMixDownThreads(kChannels, 0, UsableCores(), IdleCores());
            ParallelMp3Encoder::Settings encoding;
            encoding.threads = static_cast<int>(parallelThreads.encoders);
            const mixfloor::ParallelSeconds parallel =
                mixfloor::ParallelFloorSeconds(files, parallelThreads.decoders, encoding);
            if (parallel.wall > 0) {
                parallelWall.push_back(parallel.wall);
                parallelCpu.push_back(parallel.cpu);
                parallelDecode.push_back(parallel.decode);
                parallelMix.push_back(parallel.mix);
                parallelEncode.push_back(parallel.encode);
                parallelWallRatio.push_back(parallel.wall / ffmpeg.wall);
                parallelCpuRatio.push_back(parallel.cpu / ffmpeg.cpu);
                drennickOverParallel.push_back(drennick.wall / parallel.wall);
                if (codecs.decode >= 0) parallelCpuOverFloor.push_back(parallel.cpu / codecs.total());
            }
        }
    }
    state.counters["rounds"] = kRounds;
    state.counters["drennick_wall_s"] = Median(drennickWall);
    state.counters["drennick_cpu_s"] = Median(drennickCpu);
    state.counters["drennick_peak_MiB"] = drennick.peakMiB;
    state.counters["ffmpeg_wall_s"] = Median(ffmpegWall);
    state.counters["ffmpeg_cpu_s"] = Median(ffmpegCpu);
    state.counters["ffmpeg_peak_MiB"] = ffmpeg.peakMiB;
    state.counters["wall_ratio"] = Median(wallRatio);
    state.counters["cpu_ratio"] = Median(cpuRatio);
    state.counters["cpu_ratio_max"] = *std::max_element(cpuRatio.begin(), cpuRatio.end());
    state.counters["busy_loops"] = static_cast<double>(load.count());
    if (!floorRatio.empty()) {
        state.counters["codec_decode_cpu_s"] = Median(decode);
        state.counters["codec_mix_cpu_s"] = Median(mix);
        state.counters["codec_encode_cpu_s"] = Median(encode);
        state.counters["codec_floor_cpu_ratio"] = Median(floorRatio);
        state.counters["cpu_over_floor"] = Median(overFloor);
    }
    if (!parallelWall.empty()) {
        state.counters["parallel_floor_wall_s"] = Median(parallelWall);
        state.counters["parallel_floor_cpu_s"] = Median(parallelCpu);
        state.counters["parallel_floor_wall_ratio"] = Median(parallelWallRatio);
        state.counters["parallel_floor_cpu_ratio"] = Median(parallelCpuRatio);
        state.counters["parallel_floor_cpu_over_floor"] = Median(parallelCpuOverFloor);
        state.counters["drennick_wall_over_parallel_floor"] = Median(drennickOverParallel);
    }
    // The machine's load when the two had run: the ratio of wall times
    // depends on how many cores the two programs could get.
    const double loadAverage = benchfig::LoadAverage();
    state.counters["load_1min"] = loadAverage;
    benchfig::Say("mixdown %.0f s of %d channels: Drennick %.2f s wall, %.2f s CPU, %.1f MiB; ffmpeg %.2f s wall, "
                  "%.2f s CPU, %.1f MiB; the codecs alone %.2f s CPU (decode %.2f, mix %.2f, encode %.2f) (medians of "
                  "%d rounds, %zu busy loops, load %.1f)\n",
                  kHour, kChannels, Median(drennickWall), Median(drennickCpu), drennick.peakMiB, Median(ffmpegWall),
                  Median(ffmpegCpu), ffmpeg.peakMiB, Median(decode) + Median(mix) + Median(encode), Median(decode),
                  Median(mix), Median(encode), kRounds, load.count(), loadAverage);
    benchfig::PrintRatio("mixdown_wall", wallRatio);
    benchfig::PrintRatio("mixdown_cpu", cpuRatio);
    benchfig::PrintRatio("codec_floor_cpu", floorRatio);
    benchfig::PrintRatio("mixdown_cpu_over_floor", overFloor);
    benchfig::Say("mixdown parallel floor: %.2f s wall (decode %.2f, mix %.2f, encode %.2f), %.2f s CPU, a thread for "
                  "each channel's decoding, %u mixing, %u encoding (medians)\n",
                  Median(parallelWall), Median(parallelDecode), Median(parallelMix), Median(parallelEncode),
                  Median(parallelCpu), parallelThreads.decoders, parallelThreads.encoders);
    benchfig::PrintFigure("mixdown", "parallel_floor_ratio", parallelWallRatio);
    benchfig::PrintFigure("mixdown", "parallel_floor_cpu_ratio", parallelCpuRatio);
    benchfig::PrintFigure("mixdown", "parallel_floor_cpu_over_floor", parallelCpuOverFloor);
    benchfig::PrintRatio("mixdown_wall_over_parallel_floor", drennickOverParallel);
}
BENCHMARK(BM_MixDownHourDayBesideFfmpeg)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_MixDownEightHourDay(benchmark::State& state) {
    if (!EightHourDay()) {
        state.SkipWithError("the day could not be written");
        return;
    }
    Measured hour, eight;
    for (auto _ : state) {
        hour = RunDrennick("hour");
        eight = RunDrennick("eight-hours");
        if (hour.wall < 0 || eight.wall < 0) {
            state.SkipWithError("Drennick failed");
            return;
        }
    }
    Report(state, "hour", hour);
    Report(state, "eight_hours", eight);
    state.counters["peak_growth_MiB"] = eight.peakMiB - hour.peakMiB;
}
BENCHMARK(BM_MixDownEightHourDay)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_MixDownTwoRecordingsEightHoursApart(benchmark::State& state) {
    if (!TwoRecordingsApart()) {
        state.SkipWithError("the engine could not write the day");
        return;
    }
    Measured m;
    for (auto _ : state) {
        m = RunDrennick("eight-hours-apart");
        if (m.wall < 0) {
            state.SkipWithError("Drennick failed");
            return;
        }
    }
    Report(state, "drennick", m);
}
BENCHMARK(BM_MixDownTwoRecordingsEightHoursApart)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
