// The largest configuration the recorder allows, on two cores: 16 recorders
// of 64 channels each over a tone device of 64 inputs, recorded for a minute
// by tamberlo-record pinned to two CPUs (as `taskset -c 0,1` does). Measured:
//  - start_s: from the program's start (it opens the device and the
//    recorders and presses Record at once) until every channel and mix file
//    of every recorder is open on disk (goal: within 5 s); the second line
//    splits it at Record (the program says "recording" once it has started
//    every recorder): open_s before, record_to_files_s after;
//  - mb_per_channel: the program's peak memory (its largest resident set)
//    over the configured channels (goal: at most 1 MB);
//  - gaps: the stretches of recorded time the program reports missing
//    (goal: none), and whether its capture fell behind real time;
//  - lag_s: how far the channel file furthest behind ends behind the wall
//    clock when the stop is asked for (the encoders' backlog; goal: at most
//    1 s), and overruns: the tone device's blocks overwritten because the
//    capture thread did not take them within their period (goal: none);
//  - realtime_channels: the largest number of channels (16 recorders of
//    equal size) that kept real time on those CPUs: no gap, no overrun and
//    lag_s at most 1, found by halving over shorter runs when the full
//    configuration does not;
//  - the CPU it took per channel and second of audio.
// Prints one line
//   scale channels=<n> start_s=<s> mb_per_channel=<mb> gaps=<n> lag_s=<s> overruns=<n> realtime_channels=<n>
// and a line with the rest, and one line per run of the search. Recorders,
// channels, seconds, the CPUs and the length of each search run may be given:
//   recorder_scale_bench [recorders [channels [seconds [cpus [search_seconds]]]]]
// (default 16 64 60 0,1 20; TAMBERLO_BENCH_SIZE=small: 2 4 2, no search). The
// recordings are removed afterwards.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/ChxVirtualChannel.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "bench/BenchFigures.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRate = 16000;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// recorders x channels, each channel c mapping input c.
bool WriteConfiguration(int recorders, int channels) {
    CCoreRecorderConfig config;
    config.InputDeviceType = "Tone";
    config.SamplingRate = kRate;
    config.DeviceChannelCount = channels;
    for (int r = 0; r < recorders; ++r) {
        auto recorder = std::make_unique<CRecorderConfig>();
        char location[32];
        std::snprintf(location, sizeof location, "Court%02d", r + 1);
        recorder->Location = location;
        recorder->ConnectionPort = 20000 + r;
        for (int c = 0; c < channels; ++c) {
            auto* channel = new ChxVirtualChannel();
            channel->channelIndex = c;
            channel->description = "Input " + std::to_string(c + 1);
            channel->AddMap(c);
            recorder->AddChannel(channel);
        }
        if (!config.AddVirtualRecorderConfiguration(recorder.get())) return false;
        recorder.release();
    }
    const std::string path = corerecorderconfigfile::DefaultPath();
    std::error_code ignored;
    fs::create_directories(fs::path(path).parent_path(), ignored);
    return corerecorderconfigfile::Save(path, &config, nullptr);
}

// The channel and mix files below root.
int CountChannelFiles(const fs::path& root) {
    int count = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const std::string extension = it->path().extension().string();
        if (extension == ".mp3" || extension == ".mix") ++count;
    }
    return count;
}

bool ParseCpus(const std::string& text, cpu_set_t* set) {
    CPU_ZERO(set);
    std::stringstream list(text);
    std::string item;
    bool any = false;
    while (std::getline(list, item, ',')) {
        const int cpu = std::atoi(item.c_str());
        if (cpu < 0 || cpu >= CPU_SETSIZE) return false;
        CPU_SET(cpu, set);
        any = true;
    }
    return any;
}

int CountLines(const std::string& text, const std::string& containing) {
    int count = 0;
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.find(containing) != std::string::npos) ++count;
    return count;
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
}

// One run of tamberlo-record and what it showed.
struct Run {
    bool ok = false;       // it ran to the end and every file was opened
    int exit = -1;
    double start = -1.0;   // to every channel file open
    double recording = -1.0;
    double peakMb = 0.0;
    double cpu = 0.0;      // user and system seconds
    double wall = 0.0;
    int gaps = 0;
    bool behind = false;
    double lag = -1.0;
    long long overruns = -1;
    std::string errors;
    bool KeptRealTime() const { return ok && gaps == 0 && overruns == 0 && lag >= 0.0 && lag <= 1.0; }
};

Run RunOnce(const std::string& tool, const fs::path& folder, int recorders, int channels, double seconds,
            const cpu_set_t& set) {
    Run run;
    fs::remove_all(folder / "Scale");
    if (!WriteConfiguration(recorders, channels)) {
        run.errors = "cannot write the configuration";
        return run;
    }
    const fs::path recordings = folder / "Scale" / "Recordings";
    const int expected = recorders * (channels + 1);  // every channel and the mix

    int errorPipe[2], outputPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0 || pipe2(outputPipe, O_CLOEXEC) != 0) return run;
    const double start = Now();
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        sched_setaffinity(0, sizeof set, &set);
        dup2(errorPipe[1], 2);
        dup2(outputPipe[1], 1);
        const std::string root = folder.string(), length = std::to_string(seconds), inputs = std::to_string(channels),
                          rate = std::to_string(kRate);
        // The tone device's buffer as an ASIO card's: a block not taken
        // within the period after its own is overwritten.
        execl(tool.c_str(), tool.c_str(), "--root", root.c_str(), "--job", "Scale", "--device", "tone", "--channels",
              inputs.c_str(), "--rate", rate.c_str(), "--seconds", length.c_str(), "--tone-buffer", "2",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(errorPipe[1]);
    close(outputPipe[1]);
    // Both outputs are read on the side, so that the program never waits on
    // them; the time it says it records is noted, and what it says at the stop.
    std::thread reader([&] { run.errors = ReadAll(errorPipe[0]); });
    std::atomic<double> recording{-1.0};
    std::string output;
    std::thread outputReader([&] {
        FILE* stream = fdopen(outputPipe[0], "r");
        char line[4096];
        while (stream && std::fgets(line, sizeof line, stream)) {
            if (recording.load() < 0 && std::strncmp(line, "recording ", 10) == 0) recording = Now() - start;
            output += line;
        }
        if (stream) std::fclose(stream);
    });

    int status = 0;
    rusage usage{};
    while (true) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (run.start < 0 && CountChannelFiles(recordings) >= expected) run.start = Now() - start;
        if (done == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reader.join();
    outputReader.join();
    close(errorPipe[0]);
    run.wall = Now() - start;
    run.recording = recording.load();
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
    run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // The program's closing summary names every gap once: "... audio lost
    // from <when> (<why>); from <start> to <end>".
    run.gaps = CountLines(run.errors, "); from ");
    run.behind = run.errors.find("the capture fell behind real time") != std::string::npos;
    if (const size_t at = output.find("lag at stop: "); at != std::string::npos)
        run.lag = std::atof(output.c_str() + at + 13);
    if (const size_t at = output.find("overruns: "); at != std::string::npos)
        run.overruns = std::atoll(output.c_str() + at + 10);
    run.ok = run.start >= 0 && (run.exit == 0 || run.exit == 3);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const bool small = benchfig::SmallRun();
    const int recorders = argc > 1 ? std::atoi(argv[1]) : (small ? 2 : 16);
    const int channels = argc > 2 ? std::atoi(argv[2]) : (small ? 4 : 64);
    const double seconds = argc > 3 ? std::atof(argv[3]) : (small ? 2.0 : 60.0);
    const std::string cpus = argc > 4 ? argv[4] : "0,1";
    const double searchSeconds = argc > 5 ? std::atof(argv[5]) : (small ? 0.0 : 20.0);
    cpu_set_t set;
    if (recorders < 1 || recorders > 16 || channels < 1 || channels > 64 || seconds <= 0 || searchSeconds < 0 ||
        !ParseCpus(cpus, &set)) {
        std::fprintf(stderr,
                     "usage: recorder_scale_bench [recorders 1-16 [channels 1-64 [seconds [cpus [search_seconds]]]]]\n");
        return 2;
    }
    const fs::path self = fs::canonical("/proc/self/exe").parent_path();
    const std::string tool = (self.parent_path() / "tools/record/tamberlo-record").string();
    if (!fs::exists(tool)) {
        std::fprintf(stderr, "%s is not built\n", tool.c_str());
        return 1;
    }
    char folderTemplate[] = "/tmp/recorder_scale_bench.XXXXXX";
    if (!mkdtemp(folderTemplate)) return 1;
    const fs::path folder = folderTemplate;
    setenv("PROGRAMDATA", (folder / "data").c_str(), 1);

    const double load = benchfig::LoadAverage();
    const Run run = RunOnce(tool, folder, recorders, channels, seconds, set);
    const int configured = recorders * channels;
    // The largest size that kept real time: this one, or one found by
    // halving the channels of every recorder over shorter runs.
    int realtime = run.KeptRealTime() ? configured : 0;
    if (!run.KeptRealTime() && searchSeconds > 0) {
        int low = 0, high = channels;  // low kept real time (0: none tried yet), high did not
        while (high - low > 1) {
            const int middle = (low + high) / 2;
            const Run probe = RunOnce(tool, folder, recorders, middle, searchSeconds, set);
            benchfig::Say("scale search channels=%d lag_s=%.2f overruns=%lld gaps=%d exit=%d realtime=%s\n",
                          recorders * middle, probe.lag, probe.overruns, probe.gaps, probe.exit,
                          probe.KeptRealTime() ? "yes" : "no");
            (probe.KeptRealTime() ? low : high) = middle;
        }
        realtime = recorders * low;
    }

    benchfig::Say("scale channels=%d start_s=%.2f mb_per_channel=%.3f gaps=%d lag_s=%.2f overruns=%lld "
                  "realtime_channels=%d\n",
                  configured, run.start, run.peakMb / configured, run.gaps, run.lag, run.overruns, realtime);
    benchfig::Say("scale recorders=%d channels_per_recorder=%d cpus=%s seconds=%.0f exit=%d open_s=%.2f "
                  "record_to_files_s=%.2f peak_mb=%.1f cpu_ms_per_channel_audio_s=%.3f capture_behind=%s wall_s=%.1f "
                  "load=%.1f\n",
                  recorders, channels, cpus.c_str(), seconds, run.exit, run.recording,
                  run.start >= 0 && run.recording >= 0 ? run.start - run.recording : -1.0, run.peakMb,
                  run.cpu * 1000.0 / (configured * seconds), run.behind ? "yes" : "no", run.wall, load);
    if (run.exit != 0 && !run.errors.empty()) std::fprintf(stderr, "%s", run.errors.substr(0, 20000).c_str());
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return run.ok ? 0 : 1;
}
