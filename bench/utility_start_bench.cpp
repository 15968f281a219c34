// How long the suite's programs take from their start until their first
// window is shown, against a bare Qt dialog (bench/bare_dialog: the
// application object, one label and one button) started the same way in the
// same round: the recorder (it first runs the Quillop beside it and waits for
// it; the build tree has none beside it, so it logs that and goes on, and
// what is timed is its own start); Hestler is the first program a user
// starts; Lumbrot opens a job's 200 hotkeys; Wendrow shows its export status
// window over the settings the recorder writes.
//
//   utility_start_bench [rounds]        (default 11; TAMBERLO_BENCH_SIZE=small: 1)
//
// Each program runs offscreen on a private session bus, with a settings
// folder of the bench's own, and reports its first shown window by writing
// one byte to the descriptor TAMBERLO_SHOWN_FD names (here a FIFO the bench
// reads); it is then ended. A round starts the bare dialog and every program
// once, one after the other. Prints each program's start over the bare
// dialog's of the same round, as
//   <Program> bare_ratio=<median> min=<min> max=<max>
// (the aim for every program: at most 1.3), the processor time its threads
// used until then over the bare dialog's as
//   <Program> bare_cpu_ratio=<median> min=<min> max=<max>
// (less swayed by other work on the machine than the wall time), and the
// medians in milliseconds.
//
// The recorder and Quillop also have a linked floor: the bare dialog built to
// need exactly the shared libraries the program needs, in its order
// (bare_dialog_recorder_libraries, bare_dialog_quillop_libraries; it calls
// none of them), started just before the program in each round. What the
// loader does for those libraries (mapping, relocating, their constructors)
// any build that links them at start pays too; printed as
//   <Program> linked_floor_ratio=...       the floor's start over the bare dialog's
//   <Program> linked_floor_cpu_ratio=...   the same for the processor time
//   <Program> over_linked_floor=...        the program's start over the floor's
//   <Program> over_linked_floor_cpu=...
// with the shared objects each maps by its first window (from
// /proc/<pid>/maps), so that a floor that loads fewer than its program shows,
// and the page faults it took until then (much of what the loader's work
// costs is in them).
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "CommonLibrary/ExporterSettingsFile.h"
#include "platform/bus/tests/private_session_bus.h"
#include "platform/proc/process.h"
#include "bench/BenchFigures.h"
#include "bench/ProcessCpu.h"

namespace {

namespace fs = std::filesystem;
constexpr int kShownDescriptor = 3;
constexpr int kShownTimeoutMs = 60000;

struct Start {
    double ms = -1;     // from the start until the first window is shown; < 0 when none in time
    double cpuMs = 0;   // the processor time the program had used by then
    double objects = 0; // the shared objects it had mapped by then
    double faults = 0;  // the page faults it had taken by then
};

// The page faults process pid has taken, minor and major.
double PageFaults(pid_t pid) {
    FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!stat) return 0;
    char line[1024] = {};
    const bool read = std::fgets(line, sizeof line, stat) != nullptr;
    std::fclose(stat);
    // The fields after the name, which ends at the last ')': state ppid pgrp
    // session tty_nr tpgid flags minflt cminflt majflt.
    const char* fields = read ? std::strrchr(line, ')') : nullptr;
    unsigned long long minor = 0, minorOfChildren = 0, major = 0;
    if (!fields || std::sscanf(fields + 1, " %*c %*d %*d %*d %*d %*d %*u %llu %llu %llu", &minor, &minorOfChildren,
                               &major) != 3)
        return 0;
    return static_cast<double>(minor + major);
}

// How many shared objects (the loader, libraries, plugins) process pid maps.
int MappedSharedObjects(pid_t pid) {
    std::set<std::string> objects;
    FILE* maps = std::fopen(("/proc/" + std::to_string(pid) + "/maps").c_str(), "r");
    if (!maps) return 0;
    char line[4096];
    while (std::fgets(line, sizeof line, maps)) {
        const char* path = std::strchr(line, '/');
        if (!path) continue;
        std::string file(path);
        while (!file.empty() && (file.back() == '\n' || file.back() == ' ')) file.pop_back();
        const std::string name = fs::path(file).filename().string();
        const size_t so = name.find(".so");
        if (so != std::string::npos && (so + 3 == name.size() || name[so + 3] == '.')) objects.insert(file);
    }
    std::fclose(maps);
    return static_cast<int>(objects.size());
}

// How long program takes until its first window is shown.
Start TimeToFirstWindow(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& fifo) {
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0) return {};
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" 3>'" + fifo + "'", program};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    plat::proc::ChildProcess child;
    const auto start = std::chrono::steady_clock::now();
    if (!child.Start("/bin/sh", shell)) {
        close(reader);
        return {};
    }
    Start measured;
    pollfd wait{reader, POLLIN, 0};
    const auto deadline = start + std::chrono::milliseconds(kShownTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (poll(&wait, 1, std::max(left, 1)) <= 0) break;
        unsigned char byte = 0;
        const ssize_t got = read(reader, &byte, 1);
        if (got == 1) {
            measured.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            measured.cpuMs = benchfig::CpuSecondsOfThreads(child.Pid()) * 1000.0;
            measured.objects = MappedSharedObjects(child.Pid());
            measured.faults = PageFaults(child.Pid());
            break;
        }
        if (got == 0) {
            // No writer yet (or one that closed without writing): poll
            // reports the hang-up at once, so look again shortly.
            if (!child.IsRunning()) break;
            usleep(1000);
        }
    }
    close(reader);
    child.Terminate(10000);
    return measured;
}

bool WriteToneConfiguration() {
    CCoreRecorderConfig config;
    config.InputDeviceType = "Tone";
    config.SamplingRate = 16000;
    config.DeviceChannelCount = 2;
    auto recorder = std::make_unique<CRecorderConfig>();
    recorder->Location = "Bench";
    for (int c = 0; c < 2; ++c) {
        auto* channel = new ChxVirtualChannel();
        channel->AddMap(c);
        recorder->AddChannel(channel);
    }
    if (!config.AddVirtualRecorderConfiguration(recorder.get())) return false;
    recorder.release();
    return corerecorderconfigfile::Save(corerecorderconfigfile::DefaultPath(), &config, nullptr);
}

// The startup manager's root: a few jobs, so its dialog opens on a list
// rather than on the first-start question.
bool WriteHestlerSettings(const fs::path& folder) {
    const fs::path root = folder / "Jobs";
    std::error_code error;
    for (const char* job : {"hearing_1", "hearing_2", "deposition"}) fs::create_directories(root / job, error);
    const std::string settings = corerecorderconfigfile::DefaultPath();
    if (settings.empty()) return false;
    FILE* file = std::fopen((fs::path(settings).parent_path() / "HestlerSettings.xml").c_str(), "w");
    if (!file) return false;
    std::fprintf(file, "<HestlerSettings>\n    <rootDataFolder>%s</rootDataFolder>\n</HestlerSettings>\n",
                 root.c_str());
    return std::fclose(file) == 0;
}

// A job's hotkey file of 200 hotkeys: Ctrl, Shift and both over 50 keys.
bool WriteHotkeys(const fs::path& path) {
    std::string text;
    for (int i = 0; i < 200; ++i) {
        if (i) text += '|';
        const int key = 65 + i % 50;  // letters, then digits and more
        text += std::to_string(i % 2) + "~0~" + std::to_string((i / 50) & 1) + "~" + std::to_string((i / 100) & 1) +
                "~" + std::to_string(key) + "~Speaker " + std::to_string(i) + "~Event note " + std::to_string(i) + "~";
    }
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

// The exporter's settings as the recorder's export command writes them, for
// a day with nothing recorded: the window shows, then asks its question.
bool WriteExporterSettings(const fs::path& folder) {
    exportersettingsfile::Record record;
    record.mediaFolder = (folder / "Recordings").string() + "/";
    record.recorderName = "Bench";
    record.year = 2024;
    record.month = 4;
    record.day = 22;
    return exportersettingsfile::Write(exportersettingsfile::DefaultPath(), record);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : benchfig::Sized(11, 1);
    const fs::path self = fs::canonical("/proc/self/exe").parent_path();
    const fs::path build = self.parent_path();
    const std::string bare = (self / "bare_dialog").string();
    const std::string recorder = (build / "recorder/app/Ostravel").string();
    const std::string quillop = (build / "utilities/quillop/Quillop").string();
    const std::string hestler = (build / "utilities/hestler/Hestler").string();
    const std::string lumbrot = (build / "utilities/lumbrot/Lumbrot").string();
    const std::string wendrow = (build / "export/exporter/gui/Wendrow").string();
    const std::string recorderFloor = (self / "bare_dialog_recorder_libraries").string();
    const std::string quillopFloor = (self / "bare_dialog_quillop_libraries").string();
    for (const std::string& program : {bare, recorder, quillop, hestler, lumbrot, wendrow, recorderFloor, quillopFloor}) {
        if (!fs::exists(program)) {
            std::fprintf(stderr, "%s is not built\n", program.c_str());
            return 1;
        }
    }
    char folderTemplate[] = "/tmp/utility_start_bench.XXXXXX";
    if (!mkdtemp(folderTemplate)) return 1;
    const fs::path folder = folderTemplate;
    setenv("PROGRAMDATA", (folder / "data").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TAMBERLO_SHOWN_FD", std::to_string(kShownDescriptor).c_str(), 1);
    testsupport::PrivateSessionBus bus;
    const std::string fifo = (folder / "shown").string();
    if (!bus.Ok() || mkfifo(fifo.c_str(), 0600) != 0 || !WriteToneConfiguration() || !WriteHestlerSettings(folder) ||
        !WriteHotkeys(folder / "Hotkeys.dat") || !WriteExporterSettings(folder)) {
        std::fprintf(stderr, "cannot set up the bench's bus, FIFO or settings\n");
        return 1;
    }
    struct Series {
        std::vector<double> ms, cpuMs, objects, faults;
        void Add(const Start& start) {
            ms.push_back(start.ms);
            cpuMs.push_back(start.cpuMs);
            objects.push_back(start.objects);
            faults.push_back(start.faults);
        }
    };
    struct Program {
        const char* name;
        std::string path;
        std::string floorPath;  // its linked floor, if it has one
        Series own, floor;
        std::vector<double> ratios, cpuRatios;
        std::vector<double> floorRatios, floorCpuRatios, overFloor, overFloorCpu;
    };
    std::vector<Program> programs;
    for (const auto& [name, path, floorPath] : {std::tuple{"Ostravel", recorder, recorderFloor},
                                                std::tuple{"Quillop", quillop, quillopFloor},
                                                std::tuple{"Hestler", hestler, std::string()},
                                                std::tuple{"Lumbrot", lumbrot, std::string()},
                                                std::tuple{"Wendrow", wendrow, std::string()}})
        programs.push_back({name, path, floorPath, {}, {}, {}, {}, {}, {}, {}, {}});
    Series bareStarts;
    const double load = benchfig::LoadAverage();
    for (int i = 0; i < runs; ++i) {
        const Start b = TimeToFirstWindow(bare, {}, fifo);
        if (b.ms <= 0) {
            std::fprintf(stderr, "the bare dialog showed no window within %d ms\n", kShownTimeoutMs);
            return 1;
        }
        bareStarts.Add(b);
        for (Program& p : programs) {
            Start floor;
            if (!p.floorPath.empty()) {
                floor = TimeToFirstWindow(p.floorPath, {}, fifo);
                if (floor.ms <= 0) {
                    std::fprintf(stderr, "%s showed no window within %d ms\n", p.floorPath.c_str(), kShownTimeoutMs);
                    return 1;
                }
                p.floor.Add(floor);
                p.floorRatios.push_back(floor.ms / b.ms);
                if (b.cpuMs > 0) p.floorCpuRatios.push_back(floor.cpuMs / b.cpuMs);
            }
            std::vector<std::string> arguments;
            if (p.path == recorder) arguments = {(folder / "Recordings").string() + "/~Bench" + std::to_string(i)};
            if (p.path == lumbrot) arguments = {(folder / "Hotkeys.dat").string()};
            const Start t = TimeToFirstWindow(p.path, arguments, fifo);
            if (t.ms < 0) {
                std::fprintf(stderr, "%s showed no window within %d ms\n", p.name, kShownTimeoutMs);
                return 1;
            }
            p.own.Add(t);
            p.ratios.push_back(t.ms / b.ms);
            if (b.cpuMs > 0) p.cpuRatios.push_back(t.cpuMs / b.cpuMs);
            if (!p.floorPath.empty()) {
                p.overFloor.push_back(t.ms / floor.ms);
                if (floor.cpuMs > 0) p.overFloorCpu.push_back(t.cpuMs / floor.cpuMs);
            }
        }
    }
    benchfig::Say("bare dialog start=%.1f ms, CPU %.1f ms, %.0f shared objects, %.0f page faults (medians of %d, load %.1f)\n",
                  benchfig::Median(bareStarts.ms), benchfig::Median(bareStarts.cpuMs),
                  benchfig::Median(bareStarts.objects), benchfig::Median(bareStarts.faults), runs, load);
    for (const Program& p : programs) {
        benchfig::Say("%s start=%.1f ms, CPU %.1f ms, %.0f shared objects, %.0f page faults (medians of %d)\n",
                      p.name, benchfig::Median(p.own.ms), benchfig::Median(p.own.cpuMs),
                      benchfig::Median(p.own.objects), benchfig::Median(p.own.faults), runs);
        benchfig::PrintFigure(p.name, "bare_ratio", p.ratios);
        benchfig::PrintFigure(p.name, "bare_cpu_ratio", p.cpuRatios);
        if (p.floorPath.empty()) continue;
        benchfig::Say(
            "%s linked floor (%s) start=%.1f ms, CPU %.1f ms, %.0f shared objects, %.0f page faults (medians of %d)\n",
            p.name, fs::path(p.floorPath).filename().c_str(), benchfig::Median(p.floor.ms),
            benchfig::Median(p.floor.cpuMs), benchfig::Median(p.floor.objects), benchfig::Median(p.floor.faults),
            runs);
        benchfig::PrintFigure(p.name, "linked_floor_ratio", p.floorRatios);
        benchfig::PrintFigure(p.name, "linked_floor_cpu_ratio", p.floorCpuRatios);
        benchfig::PrintFigure(p.name, "over_linked_floor", p.overFloor);
        benchfig::PrintFigure(p.name, "over_linked_floor_cpu", p.overFloorCpu);
    }
    fs::remove_all(folder);
    return 0;
}
