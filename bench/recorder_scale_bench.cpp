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
//  - the CPU it took per channel and second of audio.
// Prints one line
//   scale channels=<n> start_s=<s> mb_per_channel=<mb> gaps=<n>
// and a line with the rest. Recorders, channels, seconds and the CPUs may be
// given:
//   recorder_scale_bench [recorders [channels [seconds [cpus]]]]
// (default 16 64 60 0,1; TAMBERLO_BENCH_SIZE=small: 2 4 2). The recordings
// are removed afterwards.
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

}  // namespace

int main(int argc, char** argv) {
    const bool small = benchfig::SmallRun();
    const int recorders = argc > 1 ? std::atoi(argv[1]) : (small ? 2 : 16);
    const int channels = argc > 2 ? std::atoi(argv[2]) : (small ? 4 : 64);
    const double seconds = argc > 3 ? std::atof(argv[3]) : (small ? 2.0 : 60.0);
    const std::string cpus = argc > 4 ? argv[4] : "0,1";
    cpu_set_t set;
    if (recorders < 1 || recorders > 16 || channels < 1 || channels > 64 || seconds <= 0 || !ParseCpus(cpus, &set)) {
        std::fprintf(stderr, "usage: recorder_scale_bench [recorders 1-16 [channels 1-64 [seconds [cpus]]]]\n");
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
    if (!WriteConfiguration(recorders, channels)) {
        std::fprintf(stderr, "cannot write the configuration\n");
        return 1;
    }
    const fs::path recordings = folder / "Scale" / "Recordings";
    const int expected = recorders * (channels + 1);  // every channel and the mix

    int errorPipe[2], outputPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0 || pipe2(outputPipe, O_CLOEXEC) != 0) return 1;
    const double load = benchfig::LoadAverage();
    const double start = Now();
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        sched_setaffinity(0, sizeof set, &set);
        dup2(errorPipe[1], 2);
        dup2(outputPipe[1], 1);
        const std::string root = folder.string(), length = std::to_string(seconds), inputs = std::to_string(channels),
                          rate = std::to_string(kRate);
        execl(tool.c_str(), tool.c_str(), "--root", root.c_str(), "--job", "Scale", "--device", "tone", "--channels",
              inputs.c_str(), "--rate", rate.c_str(), "--seconds", length.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(errorPipe[1]);
    close(outputPipe[1]);
    // Both outputs are read on the side, so that the program never waits on
    // them; the time it says it records is noted.
    std::string errors;
    std::thread reader([&] { errors = ReadAll(errorPipe[0]); });
    std::atomic<double> recording{-1.0};
    std::thread outputReader([&] {
        FILE* output = fdopen(outputPipe[0], "r");
        char line[4096];
        while (output && std::fgets(line, sizeof line, output))
            if (recording.load() < 0 && std::strncmp(line, "recording ", 10) == 0) recording = Now() - start;
        if (output) std::fclose(output);
    });

    double open = -1.0;
    int status = 0;
    rusage usage{};
    while (true) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (open < 0 && CountChannelFiles(recordings) >= expected) open = Now() - start;
        if (done == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reader.join();
    outputReader.join();
    close(errorPipe[0]);
    const double wall = Now() - start;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const int configured = recorders * channels;
    const double peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // The program's closing summary names every gap once: "... audio lost
    // from <when> (<why>); from <start> to <end>".
    const int gaps = CountLines(errors, "); from ");
    const bool behind = errors.find("the capture fell behind real time") != std::string::npos;

    std::printf("scale channels=%d start_s=%.2f mb_per_channel=%.3f gaps=%d\n", configured, open, peakMb / configured,
                gaps);
    std::printf("scale recorders=%d channels_per_recorder=%d cpus=%s seconds=%.0f exit=%d open_s=%.2f "
                "record_to_files_s=%.2f peak_mb=%.1f cpu_ms_per_channel_audio_s=%.3f capture_behind=%s wall_s=%.1f "
                "load=%.1f\n",
                recorders, channels, cpus.c_str(), seconds, code, recording.load(),
                open >= 0 && recording.load() >= 0 ? open - recording.load() : -1.0, peakMb,
                cpu * 1000.0 / (configured * seconds), behind ? "yes" : "no", wall, load);
    if (code != 0 && !errors.empty()) std::fprintf(stderr, "%s", errors.c_str());
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    const bool complete = open >= 0 && (code == 0 || code == 3);
    return complete ? 0 : 1;
}
