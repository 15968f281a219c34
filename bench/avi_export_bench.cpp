// The AVI export engine beside ffmpeg writing the same streams by stream
// copy, and beside a plain copy of the same bytes (the physical limit here),
// back to back in each round (the engine and the copy end with their file on
// disk, ffmpeg does not):
//   (a) 8 channels x 1 h of audio (one encoded hour copied into every channel
//       folder);
//   (b) 4 channels x 10 min with 640x480 test-pattern video at 20 fps.
// The inputs are written once (the engine's encoder, the recorder's video
// writer) and kept in the temporary folder; the MJPEG stream ffmpeg reads is
// extracted beforehand, untimed. Prints, per case and round, wall and CPU
// seconds of each, then over the rounds "<case>_over_ffmpeg ratio=<median>
// min= max=" (engine wall / ffmpeg wall) and "<case>_over_copy ratio=..."
// (engine wall / copy wall; the aims: at most 3 without video, 1.1 with).
// TAMBERLO_BENCH_SIZE=small: a minute of each, one round.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "CommonLibrary/RecordingFileNames.h"
#include "bench/BenchFigures.h"
#include "bench/MediaBenchFiles.h"
#include "export/exporter/AviExportEngine.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/proc/process.h"
#include "recorder/engine/video/HxvVideoFileWriter.h"
#include "recorder/engine/video/tests/VideoTestImages.h"

namespace {

std::string BenchFolder() {
    return plat::path::Join(benchfig::TempFolder(),
                            benchfig::SmallRun() ? "tamberlo-avi-export-bench-small" : "tamberlo-avi-export-bench");
}

struct Times {
    double wall = 0;
    double cpu = 0;
};

double ProcessCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

double ChildrenCpu() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The channel files of a day: the engine's file of the given length copied
// into folders 000 .. channels-1 under root, named for each channel.
std::vector<std::string> ChannelFiles(const std::string& root, int channels, double hours) {
    const std::string source = mediabench::ChannelFile(hours);
    if (source.empty()) return {};
    std::string rootFolder, fileName, extension, prefix, recordings;
    int year = 0, month = 0, day = 0, index = 0, code = 0, offset = 0;
    double start = 0;
    bool ms = false;
    if (!ParseRecordingFilePath(source, rootFolder, fileName, extension, year, month, day, prefix, index, recordings,
                                code, offset, start, ms))
        return {};
    uint64_t size = 0;
    plat::fs::FileSize(source, &size);
    std::vector<std::string> files;
    for (int c = 0; c < channels; ++c) {
        const std::string folder = BuildChannelDayFolder(root, year, month, day, c);
        const std::string path = folder + "/" + BuildMediaFileName(prefix, start, offset, c, code, 0, extension, true);
        uint64_t have = 0;
        if (!plat::fs::FileSize(path, &have) || have != size) {
            plat::fs::CreateDirectories(folder);
            if (!plat::fs::CopyFile(source, path, true)) return {};
        }
        files.push_back(path);
    }
    return files;
}

// Test-pattern video at 20 fps over seconds from start, and the same frames
// as one MJPEG stream for ffmpeg.
bool VideoFiles(const std::string& root, double start, double seconds, std::string* hxv, std::string* mjpeg) {
    *mjpeg = plat::path::Join(BenchFolder(), "video.mjpeg");
    const std::string done = plat::path::Join(BenchFolder(), "video.done");
    std::string kept;
    if (plat::fs::ReadFile(done, &kept) && plat::fs::Exists(kept) && plat::fs::Exists(*mjpeg)) {
        *hxv = kept;
        return true;
    }
    std::vector<std::vector<uint8_t>> pattern;
    for (int i = 0; i < 20; ++i) pattern.push_back(MakeJpeg(640, 480, i * 12, 80));
    HxvFileHeaderInfo info;
    info.startTime = start;
    info.counterFrequency = 1000000000;
    info.width = 640;
    info.height = 480;
    info.frameRate = 20;
    info.encoding = "JPEG";
    HxvVideoFileWriter writer;
    if (!writer.Open(root, &info, "Bench", start)) return false;
    const int fd = ::open(mjpeg->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    const int frames = static_cast<int>(seconds * 20);
    for (int i = 0; i < frames && ok; ++i) {
        const auto& jpeg = pattern[static_cast<size_t>(i % 20)];
        const uint64_t stamp = 5000000000ull + static_cast<uint64_t>(i) * 50000000ull;
        ok = writer.WriteFrame(static_cast<uint32_t>(stamp), static_cast<uint32_t>(stamp >> 32), start + i * 0.05, 0, 0,
                               jpeg.data(), static_cast<uint32_t>(jpeg.size())) &&
             ::write(fd, jpeg.data(), jpeg.size()) == static_cast<ssize_t>(jpeg.size());
    }
    ::close(fd);
    *hxv = writer.GetPath();
    writer.Close();
    return ok && plat::fs::ReplaceFileAtomically(done, *hxv);
}

Times RunEngine(const std::string& channel0, const AudioSegmentTimeCollection* video, const std::string& out) {
    AudioSegmentTimeCollection list;
    std::string rootFolder, fileName, extension, prefix, recordings;
    int year = 0, month = 0, day = 0, index = 0, code = 0, offset = 0;
    double start = 0;
    bool ms = false;
    ParseRecordingFilePath(channel0, rootFolder, fileName, extension, year, month, day, prefix, index, recordings,
                           code, offset, start, ms);
    list.SetSession(prefix, year, month, day);
    bool changed = false;
    list.ScanAudioSegments(changed, 4000, recordings);
    AviExportJob job;
    job.segment = *list.GetEntry(0);
    job.videoList = video;
    job.includeVideo = video != nullptr;
    job.outputFolder = out;
    AviExportEngine engine;
    const double wall = Now(), cpu = ProcessCpu();
    const AviExportOutcome outcome = engine.ExportSegmentToAvi(job);
    const int32_t closed = job.aviFile ? CloseAviFile(job.aviFile) : AVIERR_ERROR;
    Times t{Now() - wall, ProcessCpu() - cpu};
    if (outcome.result != AviExportOutcome::Result::kOk || closed != AVIERR_OK) t.wall = -1;
    return t;
}

Times RunFfmpeg(const std::vector<std::string>& args) {
    const double wall = Now(), cpu = ChildrenCpu();
    plat::proc::ChildProcess child;
    if (!child.Start("/usr/bin/ffmpeg", args) || !child.Wait(-1) || child.ExitCode() != 0) return {-1, 0};
    return {Now() - wall, ChildrenCpu() - cpu};
}

// Every input's bytes into one durable file: what any writer of these
// streams must at least do.
Times RunCopy(const std::vector<std::string>& inputs, const std::string& out) {
    const double wall = Now(), cpu = ProcessCpu();
    const int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char> block(1 << 20);
    for (const std::string& in : inputs) {
        const int from = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n = 0;
        while ((n = ::read(from, block.data(), block.size())) > 0)
            if (::write(to, block.data(), static_cast<size_t>(n)) != n) break;
        ::close(from);
    }
    // Made durable as the engine makes its AVI file when it closes it.
    ::fdatasync(to);
    ::close(to);
    return {Now() - wall, ProcessCpu() - cpu};
}

// The written files go; only the inputs are kept for later runs.
void RemoveOutputs(const std::string& folder) {
    std::vector<plat::fs::DirEntry> entries;
    if (!plat::fs::ListDirectory(folder, &entries)) return;
    for (const auto& e : entries)
        if (!e.isDirectory) plat::fs::RemoveFile(plat::path::Join(folder, e.name));
}

struct Rounds {
    std::vector<double> overFfmpeg, overCopy;
};

void Report(benchmark::State& state, const char* name, Times engine, Times ffmpeg, Times copy, Rounds* rounds) {
    benchfig::Say("%s engine wall=%.3f s cpu=%.3f s; ffmpeg wall=%.3f s cpu=%.3f s; copy wall=%.3f s; load %.1f\n", name,
                engine.wall, engine.cpu, ffmpeg.wall, ffmpeg.cpu, copy.wall, benchfig::LoadAverage());
    rounds->overFfmpeg.push_back(engine.wall / ffmpeg.wall);
    rounds->overCopy.push_back(engine.wall / copy.wall);
    state.counters["ratio"] = benchfig::Median(rounds->overFfmpeg);
    state.counters["copy_ratio"] = benchfig::Median(rounds->overCopy);
}

void PrintRounds(const std::string& name, const Rounds& rounds) {
    benchfig::PrintRatio(name + "_over_ffmpeg", rounds.overFfmpeg);
    benchfig::PrintRatio(name + "_over_copy", rounds.overCopy);
}

void BM_EightChannelsOneHour(benchmark::State& state) {
    const std::string root = plat::path::Join(BenchFolder(), "a/Recordings");
    const std::vector<std::string> files = ChannelFiles(root, 8, benchfig::Sized(1.0, 1.0 / 60.0));
    if (files.size() != 8) {
        state.SkipWithError("the engine could not write the day");
        return;
    }
    const std::string out = plat::path::Join(BenchFolder(), "out-a");
    plat::fs::CreateDirectories(out);
    Rounds rounds;
    for (auto _ : state) {
        const Times engine = RunEngine(files[0], nullptr, out);
        std::vector<std::string> args{"-y", "-loglevel", "error"};
        for (const auto& f : files) args.insert(args.end(), {"-i", f});
        for (int c = 0; c < 8; ++c) args.insert(args.end(), {"-map", std::to_string(c) + ":a"});
        args.insert(args.end(), {"-c", "copy", plat::path::Join(out, "ffmpeg.avi")});
        const Times ffmpeg = RunFfmpeg(args);
        const Times copy = RunCopy(files, plat::path::Join(out, "copy.bin"));
        if (engine.wall < 0 || ffmpeg.wall < 0) {
            state.SkipWithError(engine.wall < 0 ? "the engine failed" : "ffmpeg failed");
            return;
        }
        Report(state, "avi_8ch_1h", engine, ffmpeg, copy, &rounds);
    }
    PrintRounds("avi_8ch_1h", rounds);
    RemoveOutputs(out);
}
BENCHMARK(BM_EightChannelsOneHour)->Iterations(benchfig::Sized(5, 1))->Unit(benchmark::kSecond)->UseRealTime();

void BM_FourChannelsWithVideoTenMinutes(benchmark::State& state) {
    const std::string root = plat::path::Join(BenchFolder(), "b/Recordings");
    const double seconds = benchfig::Sized(600.0, 60.0);
    const std::vector<std::string> files = ChannelFiles(root, 4, seconds / 3600.0);
    std::string hxv, mjpeg;
    if (files.size() != 4 || !VideoFiles(root, mediabench::kStart, seconds, &hxv, &mjpeg)) {
        state.SkipWithError("the inputs could not be written");
        return;
    }
    AudioSegmentTimeCollection video;
    video.SetSession("Bench", 2024, 4, 22);
    bool changed = false;
    video.ScanVideoSegments(changed, root);
    const std::string out = plat::path::Join(BenchFolder(), "out-b");
    plat::fs::CreateDirectories(out);
    Rounds rounds;
    for (auto _ : state) {
        const Times engine = RunEngine(files[0], &video, out);
        std::vector<std::string> args{"-y", "-loglevel", "error", "-framerate", "20", "-f", "mjpeg", "-i", mjpeg};
        for (const auto& f : files) args.insert(args.end(), {"-i", f});
        args.insert(args.end(), {"-map", "0:v"});
        for (int c = 1; c <= 4; ++c) args.insert(args.end(), {"-map", std::to_string(c) + ":a"});
        args.insert(args.end(), {"-c", "copy", plat::path::Join(out, "ffmpeg.avi")});
        const Times ffmpeg = RunFfmpeg(args);
        std::vector<std::string> inputs = files;
        inputs.push_back(mjpeg);
        const Times copy = RunCopy(inputs, plat::path::Join(out, "copy.bin"));
        if (engine.wall < 0 || ffmpeg.wall < 0) {
            state.SkipWithError(engine.wall < 0 ? "the engine failed" : "ffmpeg failed");
            return;
        }
        Report(state, "avi_4ch_video_10min", engine, ffmpeg, copy, &rounds);
    }
    PrintRounds("avi_4ch_video_10min", rounds);
    RemoveOutputs(out);
}
BENCHMARK(BM_FourChannelsWithVideoTenMinutes)
    ->Iterations(benchfig::Sized(5, 1))
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
