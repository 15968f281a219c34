// The recorder program's CPU while it records, against tamberlo-record's with
// the same settings: a tone device of 4 inputs at 48 kHz, one recorder of 4
// channels.
//
//   recorder_cpu_bench [seconds] [runs]        (default 60 s, 3 runs;
//                                               TAMBERLO_BENCH_SIZE=small: 1 s, 1 run)
//
// tamberlo-record runs as a child. The recorder's main window runs in this
// process, offscreen, as the program runs it (its log on disk, its bus on a
// private session bus, record and stop through its commands). Runs alternate
// so both see the same machine. Each is measured over the same stretch of a
// steady recording (from 2 s after it started, for the given seconds), from
// /proc: the process as a whole and each thread by name. Prints every run,
// then the medians, the window's own GUI-thread share and the goal: the
// program within the tool plus what its window draws; and the line
// "recorder_cpu_over_tool ratio=<median> min= max=" of the runs' ratios.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/ChxVirtualChannel.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/PlainTextLogWriter.h"
#include "platform/bus/tests/private_session_bus.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/RecorderSessionCommands.h"
#include "recorder/engine/session/RecordingSession.h"
#include "bench/BenchFigures.h"
#include "bench/ProcessCpu.h"

namespace {

namespace fs = std::filesystem;
constexpr int kInputs = 4;
constexpr int kRate = 48000;
constexpr double kSettleSeconds = 2.0;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// CPU seconds of a process (all its threads, past and present) and of each
// of its threads now, by thread name (threads of one name added up).
struct CpuSample {
    double process = 0.0;
    std::map<std::string, double> threads;
};

CpuSample SampleCpu(pid_t pid) {
    CpuSample sample;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    const std::string base = "/proc/" + std::to_string(pid);
    // Fields after the name in parentheses: utime and stime are the 12th and 13th.
    const std::string stat = ReadText(base + "/stat");
    const size_t close = stat.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 1; i <= 13 && fields >> field; ++i) {
            if (i == 12) utime = std::atof(field.c_str());
            if (i == 13) stime = std::atof(field.c_str());
        }
        sample.process = (utime + stime) / tick;
    }
    sample.threads = benchfig::ThreadCpuSeconds(pid);
    return sample;
}

struct Measured {
    double process = 0.0;  // share of one core
    std::map<std::string, double> threads;
};

Measured Between(const CpuSample& a, const CpuSample& b, double seconds) {
    Measured m;
    m.process = (b.process - a.process) / seconds;
    for (const auto& [name, cpu] : b.threads) {
        const auto before = a.threads.find(name);
        m.threads[name] = (cpu - (before == a.threads.end() ? 0.0 : before->second)) / seconds;
    }
    return m;
}

bool WriteToneConfiguration() {
    CCoreRecorderConfig config;
    config.InputDeviceType = "Tone";
    config.SamplingRate = kRate;
    config.DeviceChannelCount = kInputs;
    auto recorder = std::make_unique<CRecorderConfig>();
    recorder->Location = "Bench";
    for (int c = 0; c < kInputs; ++c) {
        auto* channel = new ChxVirtualChannel();
        channel->channelIndex = c;
        channel->description = "Input " + std::to_string(c + 1);
        channel->AddMap(c);
        recorder->AddChannel(channel);
    }
    if (!config.AddVirtualRecorderConfiguration(recorder.get())) return false;
    recorder.release();
    const std::string path = corerecorderconfigfile::DefaultPath();
    std::error_code ignored;
    fs::create_directories(fs::path(path).parent_path(), ignored);
    return corerecorderconfigfile::Save(path, &config, nullptr);
}

// tamberlo-record for settle + seconds + 1 s, measured from settle seconds
// after it says it records. False when it did not record.
bool MeasureTool(const std::string& tool, const fs::path& root, int run, double seconds, Measured* out) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    const std::string total = std::to_string(kSettleSeconds + seconds + 1.0);
    const std::string rootText = root.string(), job = "Tool" + std::to_string(run);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        execl(tool.c_str(), tool.c_str(), "--root", rootText.c_str(), "--job", job.c_str(), "--device", "tone",
              "--channels", std::to_string(kInputs).c_str(), "--rate", std::to_string(kRate).c_str(), "--seconds",
              total.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    FILE* output = fdopen(pipeFds[0], "r");
    bool recording = false;
    char line[1024];
    while (output && std::fgets(line, sizeof line, output))
        if (std::string(line).rfind("recording ", 0) == 0) {
            recording = true;
            break;
        }
    if (recording) {
        std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
        const CpuSample a = SampleCpu(pid);
        const double t0 = Now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const CpuSample b = SampleCpu(pid);
        *out = Between(a, b, Now() - t0);
    }
    while (output && std::fgets(line, sizeof line, output)) {
    }
    if (output) std::fclose(output);
    int status = 0;
    waitpid(pid, &status, 0);
    return recording && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the event loop, as the program does, until done() holds (looked at
// every 20 ms) or the time is up; done()'s last value.
bool SpinUntil(const std::function<bool()>& done, double seconds) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// The event loop alone for that long (nothing of the bench's own wakes it).
void RunEventsFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// The recorder's window records for settle + seconds, measured over the
// last seconds of it. False when it did not record.
bool MeasureProgram(const fs::path& root, int run, double seconds, Measured* out) {
    auto frame = std::make_unique<CMainFrmVantor>(root.string(), "Program" + std::to_string(run));
    IAmLoggable log("CoreRecorderSystem");
    PlainTextLogWriter writer;
    log.StartLogging(1000);
    log.EnableLoggingToDisk(&writer, (root / ("log" + std::to_string(run))).string(), 10000);
    frame->ShareLogQueue(&log);
    frame->LoadFrame();
    frame->show();
    bool ok = SpinUntil([&] { return frame->IsSessionOpen() || !frame->GetStartupErrorText().empty(); }, 60) &&
              frame->IsSessionOpen();
    if (ok) ok = frame->OnCommand(cmd::kRecord);
    if (ok)
        ok = SpinUntil(
            [&] { return frame->GetSessionStatus().state == RecordingSessionStatus::State::Recording; }, 60);
    if (ok) {
        RunEventsFor(kSettleSeconds);
        const CpuSample a = SampleCpu(getpid());
        const double t0 = Now();
        RunEventsFor(seconds);
        const CpuSample b = SampleCpu(getpid());
        *out = Between(a, b, Now() - t0);
        ok = frame->OnCommand(cmd::kStopRecording) && SpinUntil([&] { return frame->GetStoppedRecordingCount() >= 1; }, 60);
    }
    frame.reset();
    log.StopProcessingThread();
    return ok;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

std::string Threads(const Measured& m) {
    std::vector<std::pair<double, std::string>> busy;
    for (const auto& [name, share] : m.threads)
        if (share >= 0.0005) busy.emplace_back(share, name);
    std::sort(busy.rbegin(), busy.rend());
    std::string text;
    for (const auto& [share, name] : busy) text += " " + name + "=" + std::to_string(share * 100.0).substr(0, 4) + "%";
    return text;
}

double Load() {
    double one = -1;
    std::ifstream in("/proc/loadavg");
    in >> one;
    return one;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : benchfig::Sized(60.0, 1.0);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : benchfig::Sized(3, 1);
    const fs::path self = fs::canonical("/proc/self/exe").parent_path();
    const std::string tool = (self.parent_path() / "tools/record/tamberlo-record").string();
    if (!fs::exists(tool)) {
        std::fprintf(stderr, "%s is not built\n", tool.c_str());
        return 1;
    }
    char folderTemplate[] = "/tmp/recorder_cpu_bench.XXXXXX";
    if (!mkdtemp(folderTemplate)) return 1;
    const fs::path folder = folderTemplate;
    setenv("PROGRAMDATA", (folder / "data").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int result = 0;
    {
        testsupport::PrivateSessionBus bus;
        QApplication app(argc, argv);
        if (!bus.Ok() || !WriteToneConfiguration()) {
            std::fprintf(stderr, "cannot set up the bench's bus or settings\n");
            result = 1;
        }
        std::vector<double> toolShares, programShares, guiShares, ratios;
        for (int i = 0; i < runs && result == 0; ++i) {
            Measured t, p;
            const double loadBefore = Load();
            if (!MeasureTool(tool, folder / "Recordings", i, seconds, &t) ||
                !MeasureProgram(folder / "Recordings", i, seconds, &p)) {
                std::fprintf(stderr, "run %d: a recording did not run\n", i + 1);
                result = 1;
                break;
            }
            // The window's own thread is the main thread, named as the program.
            double gui = 0.0;
            const std::string mainName = fs::path(argv[0]).filename().string().substr(0, 15);
            if (const auto it = p.threads.find(mainName); it != p.threads.end()) gui = it->second;
            toolShares.push_back(t.process);
            programShares.push_back(p.process);
            guiShares.push_back(gui);
            if (t.process > 0) ratios.push_back(p.process / t.process);
            benchfig::Say("run %d (load %.1f): tamberlo-record %.2f%% of a core:%s\n", i + 1, loadBefore,
                        t.process * 100.0, Threads(t).c_str());
            benchfig::Say("run %d: recorder window %.2f%% of a core:%s\n", i + 1, p.process * 100.0,
                        Threads(p).c_str());
            // Recordings of a run are not kept.
            std::error_code ignored;
            fs::remove_all(folder / "Recordings", ignored);
        }
        if (result == 0) {
            const double toolMedian = Median(toolShares), programMedian = Median(programShares),
                         guiMedian = Median(guiShares);
            benchfig::Say("tamberlo-record=%.2f%% (median of %d, %d inputs at %d Hz, %.0f s)\n", toolMedian * 100.0,
                        runs, kInputs, kRate, seconds);
            benchfig::Say("recorder=%.2f%% (median of %d), its GUI thread %.2f%%\n", programMedian * 100.0, runs,
                        guiMedian * 100.0);
            benchfig::Say("goal (recorder <= tool + GUI thread): %s\n",
                        programMedian <= toolMedian + guiMedian ? "met" : "not met");
            benchfig::PrintRatio("recorder_cpu_over_tool", ratios);
        }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return result;
}
