// A day folder of many entries, as a hostile hand (or a recorder gone wrong)
// leaves it: a recording of 2 channels × 10 s, and beside it in channel
// 001's day folder N channel files of one frame each (half a second apart)
// and two symbolic-link loops in every day folder. For N = 1,000 and
// 100,000 it prints the wall time and the peak memory of each program step:
//   open    the media library lists the day and builds its decoders (what
//           the player, the sealer and the copy do first);
//   mix     Drennick mixes the day (its exit code beside: 2, the loops are
//           named as left out);
//   export  the AVI export engine exports the day's segment (channel 000's
//           recording, with channel 001's files in its span).
// Each step runs in a process of its own forked from this small one, so its
// peak memory (ru_maxrss) is its own. The days are written once and kept in
// the temporary folder.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "bench/BenchFigures.h"
#include "export/exporter/AudioSegmentTimeCollection.h"
#include "export/exporter/AviExportEngine.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace {

constexpr double kStart = 1713744010.0;  // 2024-04-22 00:00:10 UTC
constexpr size_t kFrameBytes = 144;

std::string BenchFolder() {
    return plat::path::Join(benchfig::TempFolder(), "tamberlo-hostile-day-bench");
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Measured {
    double wall = -1.0;
    double peakMiB = 0.0;
    int status = -1;
};

// Runs step in a child process: its exit status, wall time and peak memory.
Measured InChild(const std::function<int()>& step) {
    Measured m;
    const double began = Now();
    const pid_t pid = fork();
    if (pid == 0) _exit(step() & 0xff);
    if (pid < 0) return m;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return m;
    m.wall = Now() - began;
    m.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m;
}

std::string Job(int entries) { return plat::path::Join(BenchFolder(), std::to_string(entries)); }
std::string Recordings(int entries) { return plat::path::Join(Job(entries), "Recordings"); }

// The day, written once: a marker file says it is whole.
bool MakeDay(int entries) {
    const std::string done = plat::path::Join(Job(entries), "complete");
    if (plat::fs::Exists(done)) return true;
    plat::fs::RemoveTreeNoFollow(Job(entries));
    return InChild([entries, done] {
               const std::string recordings = Recordings(entries);
               plat::fs::CreateDirectories(recordings);
               mediatest::EngineRecording recording(recordings + "/", "Bench", 2, false);
               if (!recording.Start(kStart) || !recording.Append(10.0) || !recording.Stop()) return 1;
               std::string frame;
               if (!plat::fs::ReadFile(recording.Paths()[1], &frame) || frame.size() < 60 * kFrameBytes) return 1;
               frame = frame.substr(50 * kFrameBytes, kFrameBytes);
               const std::string channel1 = plat::path::Join(recordings, "001/20240422");
               for (int i = 0; i < entries; ++i) {
                   const std::string path = KelVorakMp3CompressedAudioFile::buildFileName(
                       channel1, "Bench", kStart + 20.0 + 0.5 * i, 0, 1, 1);
                   if (!plat::fs::ReplaceFileAtomically(path, frame)) return 1;
               }
               for (const char* channel : {"000", "001"}) {
                   const std::string day = plat::path::Join(recordings, std::string(channel) + "/20240422");
                   if (symlink(".", plat::path::Join(day, "here").c_str()) != 0 ||
                       symlink("..", plat::path::Join(day, "up").c_str()) != 0)
                       return 1;
               }
               return plat::fs::ReplaceFileAtomically(done, "") ? 0 : 1;
           }).status == 0;
}

// The files the session reads; the exit status carries whether channel 001
// holds them all (0) or not (1).
int OpenDay(int entries) {
    KelVorakSession session(Recordings(entries), "Bench", 2024, 4, 22);
    session.enumerateMediaFiles();
    AudioDecoderGroup* raw = nullptr;
    session.createAudioDecoderGroupForSession(&raw, KelVorakSession::kPlayerChunkSeconds);
    std::unique_ptr<AudioDecoderGroup> group(raw);
    if (!group || group->getDecoderCount() != 2) return 2;
    std::list<TimeBlock> blocks;
    group->getAvailableTimeBlocks(1, &blocks, true);
    return group->getDecoder(1)->getFileCount() == static_cast<size_t>(entries) + 1 ? 0 : 1;
}

int MixDay(int entries) {
    const std::string out = plat::path::Join(Job(entries), "mix");
    plat::fs::RemoveTreeNoFollow(out);
    plat::fs::CreateDirectories(out);
    const std::string program = plat::path::Join(plat::fs::ProgramFolder(), DRENNICK_PATH);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    freopen("/dev/null", "w", stderr);
    execl(program.c_str(), program.c_str(), Job(entries).c_str(), "Bench", "20240422", out.c_str(),
          static_cast<char*>(nullptr));
    return 127;
}

int ExportDay(int entries) {
    const std::string out = plat::path::Join(Job(entries), "export");
    plat::fs::RemoveTreeNoFollow(out);
    plat::fs::CreateDirectories(out);
    AudioSegmentTimeCollection list;
    list.SetSession("Bench", 2024, 4, 22);
    bool changed = false;
    if (!list.ScanAudioSegments(changed, 4000, Recordings(entries))) return 3;
    AudioSegmentEntry first;
    if (!list.GetFirstEntry(&first)) return 4;
    AviExportJob job;
    job.segment = first;
    job.includeVideo = false;
    job.outputFolder = out;
    AviExportEngine engine;
    const AviExportOutcome outcome = engine.ExportSegmentToAvi(job);
    if (job.aviFile) CloseAviFile(job.aviFile);
    return outcome.result == AviExportOutcome::Result::kOk ? 0 : 5;
}

void BM_HostileDayFolder(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    if (!MakeDay(entries)) {
        state.SkipWithError("the day could not be written");
        return;
    }
    for (auto _ : state) {
        const Measured open = InChild([entries] { return OpenDay(entries); });
        const Measured mix = InChild([entries] { return MixDay(entries); });
        const Measured exported = InChild([entries] { return ExportDay(entries); });
        benchfig::Say("entries=%d open wall=%.2f s peak=%.1f MiB (%s)\n", entries, open.wall, open.peakMiB,
                    open.status == 0 ? "every file read" : "files missing");
        benchfig::Say("entries=%d mix wall=%.2f s peak=%.1f MiB exit=%d\n", entries, mix.wall, mix.peakMiB, mix.status);
        benchfig::Say("entries=%d export wall=%.2f s peak=%.1f MiB (%s)\n", entries, exported.wall, exported.peakMiB,
                    exported.status == 0 ? "exported" : "failed");
        state.counters["open_s"] = open.wall;
        state.counters["open_MiB"] = open.peakMiB;
        state.counters["mix_s"] = mix.wall;
        state.counters["mix_MiB"] = mix.peakMiB;
        state.counters["export_s"] = exported.wall;
        state.counters["export_MiB"] = exported.peakMiB;
    }
}
BENCHMARK(BM_HostileDayFolder)->Arg(1000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
