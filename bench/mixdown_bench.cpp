// Mixing one recorded day of 4 channels × 1 hour into one MP3 file: the
// mix-down program Drennick beside ffmpeg (amix of the four channel files,
// libmp3lame at 16 kHz mono 32 kbit/s) on the same files in the same run.
// The day is written once by the recorder's engine and kept in the
// temporary folder for later runs. Counters: each tool's wall seconds and
// Drennick's time as a ratio of ffmpeg's (the aim is at most 0.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/proc/process.h"

namespace {

constexpr double kStart = 1713809130.25;  // 2024-04-22
constexpr int kChannels = 4;
constexpr double kSeconds = 3600.0;

std::string BenchFolder() { return plat::path::Join("/tmp", "tamberlo-mixdown-bench"); }

// The channel files of the day, made by the engine on first use.
std::vector<std::string> DayFiles() {
    const std::string job = plat::path::Join(BenchFolder(), "job");
    const std::string recordings = plat::path::Join(job, "Recordings");
    KelVorakSession session(recordings, "Bench", 2024, 4, 22);
    session.enumerateMediaFiles();
    std::vector<std::string> files;
    if (session.getChannelCount() == kChannels) {
        for (unsigned c = 0; c < kChannels; ++c)
            for (const auto& f : session.getAudioFiles(c)) files.push_back(f);
        if (files.size() == kChannels) return files;
    }
    plat::fs::CreateDirectories(recordings);
    mediatest::EngineRecording recording(recordings, "Bench", kChannels, false);
    if (!recording.Start(kStart) || !recording.Append(kSeconds) || !recording.Stop()) return {};
    return recording.Paths();
}

double RunSeconds(const std::string& program, const std::vector<std::string>& args) {
    const auto start = std::chrono::steady_clock::now();
    plat::proc::ChildProcess child;
    if (!child.Start(program, args) || !child.Wait(-1) || child.ExitCode() != 0) return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_MixDownOneDayBesideFfmpeg(benchmark::State& state) {
    const std::vector<std::string> files = DayFiles();
    if (files.size() != kChannels) {
        state.SkipWithError("the engine could not write the day");
        return;
    }
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const std::string out = plat::path::Join(BenchFolder(), "out");
    plat::fs::CreateDirectories(out);
    double drennick = 0, ffmpeg = 0;
    for (auto _ : state) {
        const double d = RunSeconds(plat::path::Join(plat::fs::ProgramFolder(), DRENNICK_PATH), {plat::path::Join(BenchFolder(), "job"), "Bench", "20240422", out});
        std::vector<std::string> args{"-y", "-loglevel", "error"};
        for (const auto& f : files) args.insert(args.end(), {"-i", f});
        args.insert(args.end(), {"-filter_complex", "amix=inputs=4", "-ac", "1", "-ar", "16000", "-c:a", "libmp3lame",
                                 "-b:a", "32k", plat::path::Join(out, "ffmpeg.mp3")});
        const double f = RunSeconds("/usr/bin/ffmpeg", args);
        if (d < 0 || f < 0) {
            state.SkipWithError(d < 0 ? "Drennick failed" : "ffmpeg failed");
            return;
        }
        drennick += d;
        ffmpeg += f;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["drennick_s"] = drennick / n;
    state.counters["ffmpeg_s"] = ffmpeg / n;
    state.counters["ratio"] = drennick / ffmpeg;
}
BENCHMARK(BM_MixDownOneDayBesideFfmpeg)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
