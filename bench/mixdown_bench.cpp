// The mix-down program Drennick on recorded days, beside ffmpeg:
//  - one day of 4 channels × 1 hour, and ffmpeg (amix of the four channel
//    files, libmp3lame at 16 kHz mono 32 kbit/s) on the same files in the
//    same run: wall and CPU seconds of each, Drennick's as ratios of
//    ffmpeg's (the aim: at most 0.15 of its wall time and 0.25 of its CPU
//    time), each one's peak memory, and the load average after the two runs
//    (the wall ratio depends on how many cores the two could get);
//  - one day of 4 channels × 8 hours (the hour's files again, named and
//    stamped for the hours after it): the peak memory must stay that of the
//    hour-long day, within a few MB;
//  - a day whose two recordings of a minute lie 8 hours apart: the time
//    between them costs nothing;
//  - beside the hour: the CPU the codecs alone need for it at the mix-down's
//    settings (mpg123 decoding the four channel files, LAME encoding one
//    hour at 32 kbit/s, quality 7, on one thread), as seconds and as a ratio
//    of ffmpeg's CPU: no mix-down of the day can take less.
// The days are written once by the recorder's engine and kept in the
// temporary folder for later runs.
#include <benchmark/benchmark.h>
#include <lame/lame.h>
#include <mpg123.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <string>
#include <vector>

#include "CommonLibrary/ConstantRateMp3Encoder.h"
#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace {

constexpr double kStart = 1713772800.25;  // 2024-04-22 08:00:00.25 UTC
constexpr int kChannels = 4;
constexpr double kHour = 3600.0;
constexpr size_t kFrameBytes = 144;

std::string BenchFolder() { return plat::path::Join("/tmp", "tamberlo-mixdown-bench"); }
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
        if (!recording.Start(start) || !recording.Append(60.0) || !recording.Stop()) return false;
    }
    return true;
}

struct Measured {
    double wall = -1.0;
    double cpu = 0.0;
    double peakMiB = 0.0;
};

// Runs a program to its end; wall and CPU seconds and peak resident memory.
Measured Run(const std::string& program, const std::vector<std::string>& args) {
    Measured m;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return m;
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return m;
}

Measured RunDrennick(const char* job) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const std::string out = plat::path::Join(BenchFolder(), "out");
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
    double encode = -1.0;
};

// Decodes an MP3 file with mpg123 to 16-bit mono samples, fed in pieces as
// a reader hands them out, and hands each batch of samples to encode (the
// batches reuse one buffer: no memory grows with the file). Adds the CPU
// seconds of each side; false on an error.
template <typename Encode>
bool DecodeFile(const std::string& path, CodecSeconds* s, Encode encode) {
    std::string bytes;
    if (!plat::fs::ReadFile(path, &bytes)) return false;
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    if (!h) return false;
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_format_none(h);
    bool ok = mpg123_format(h, 16000, MPG123_MONO, MPG123_ENC_SIGNED_16) == MPG123_OK &&
              mpg123_open_feed(h) == MPG123_OK;
    std::vector<unsigned char> out(1152 * 16 * 2);
    const auto* next = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t left = bytes.size();
    while (ok && left > 0) {
        const size_t piece = std::min<size_t>(left, 16384);
        const unsigned char* in = next;
        next += piece;
        left -= piece;
        for (;;) {
            size_t done = 0;
            double before = ProcessCpuSeconds();
            const int status = mpg123_decode(h, in, in ? piece : 0, out.data(), out.size(), &done);
            s->decode += ProcessCpuSeconds() - before;
            in = nullptr;
            before = ProcessCpuSeconds();
            ok = encode(reinterpret_cast<const int16_t*>(out.data()), done / 2);
            s->encode += ProcessCpuSeconds() - before;
            if (!ok || status == MPG123_NEED_MORE || status == MPG123_DONE) break;
            if (status != MPG123_OK && status != MPG123_NEW_FORMAT) ok = false;
        }
    }
    mpg123_delete(h);
    return ok;
}

// CPU seconds of decoding every file and of encoding the first one's
// samples once, as the mix-down encodes (one encoder); negative when a file
// did not decode or LAME failed.
CodecSeconds CodecFloorCpuSeconds(const std::vector<std::string>& files) {
    CodecSeconds s;
    if (mpg123_init() != MPG123_OK) return s;
    lame_global_struct* lame = NewConstantRateMp3Encoder(16000, 16000, 32, 7);
    if (!lame) return s;
    s.decode = s.encode = 0.0;
    std::vector<unsigned char> mp3(1152 * 16 * 5 / 4 + 7200);
    size_t encoded = 0;
    const auto encodeSamples = [&](const int16_t* pcm, size_t count) {
        if (count == 0) return true;
        const int written = lame_encode_buffer(lame, pcm, nullptr, static_cast<int>(count), mp3.data(),
                                               static_cast<int>(mp3.size()));
        encoded += written > 0 ? static_cast<size_t>(written) : 0;
        return written >= 0;
    };
    const auto decodeOnly = [](const int16_t*, size_t) { return true; };
    bool ok = !files.empty();
    for (size_t i = 0; ok && i < files.size(); ++i)
        ok = i == 0 ? DecodeFile(files[i], &s, encodeSamples) : DecodeFile(files[i], &s, decodeOnly);
    const double before = ProcessCpuSeconds();
    const int tail = lame_encode_flush(lame, mp3.data(), static_cast<int>(mp3.size()));
    s.encode += ProcessCpuSeconds() - before;
    lame_close(lame);
    benchmark::DoNotOptimize(encoded);
    if (!ok || tail < 0 || encoded == 0) s.decode = s.encode = -1.0;
    return s;
}

void Report(benchmark::State& state, const char* name, const Measured& m) {
    state.counters[std::string(name) + "_wall_s"] = m.wall;
    state.counters[std::string(name) + "_cpu_s"] = m.cpu;
    state.counters[std::string(name) + "_peak_MiB"] = m.peakMiB;
}

void BM_MixDownHourDayBesideFfmpeg(benchmark::State& state) {
    const std::vector<std::string> files = HourDay();
    if (files.size() != kChannels) {
        state.SkipWithError("the engine could not write the day");
        return;
    }
    Measured drennick, ffmpeg;
    for (auto _ : state) {
        drennick = RunDrennick("hour");
        std::vector<std::string> args{"-y", "-loglevel", "error"};
        for (const auto& f : files) args.insert(args.end(), {"-i", f});
        args.insert(args.end(), {"-filter_complex", "amix=inputs=4", "-ac", "1", "-ar", "16000", "-c:a", "libmp3lame",
                                 "-b:a", "32k", plat::path::Join(BenchFolder(), "out/ffmpeg.mp3")});
        ffmpeg = Run("/usr/bin/ffmpeg", args);
        if (drennick.wall < 0 || ffmpeg.wall < 0) {
            state.SkipWithError(drennick.wall < 0 ? "Drennick failed" : "ffmpeg failed");
            return;
        }
    }
    Report(state, "drennick", drennick);
    Report(state, "ffmpeg", ffmpeg);
    state.counters["wall_ratio"] = drennick.wall / ffmpeg.wall;
    state.counters["cpu_ratio"] = drennick.cpu / ffmpeg.cpu;
    const CodecSeconds codecs = CodecFloorCpuSeconds(files);
    if (codecs.decode >= 0) {
        state.counters["codec_decode_cpu_s"] = codecs.decode;
        state.counters["codec_encode_cpu_s"] = codecs.encode;
        state.counters["codec_floor_cpu_ratio"] = (codecs.decode + codecs.encode) / ffmpeg.cpu;
    }
    // The machine's load when the two had run: the ratio of wall times
    // depends on how many cores the two programs could get.
    double load[1] = {0.0};
    if (getloadavg(load, 1) == 1) state.counters["load_1min"] = load[0];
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
