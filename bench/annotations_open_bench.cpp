// Opening a day of many annotations in the player, as a user does: a player
// started anew (this program again, its window offscreen) is asked for the
// session, and the time runs until the window shows it with its annotation
// list filled (the feeder's opening and the annotation list, each as the
// window runs them). A fresh process for every opening, as when the recorder
// starts the player on its day: nothing of an earlier opening is warm. Days
// of 10,000, 20,000 and 50,000 annotations (a fifth of each at
// TAMBERLO_BENCH_SIZE=small), written once into the temporary folder and
// kept. Prints for each size
//   annotations_open entries=<n> seconds=<median> min=<min> max=<max>
//   annotations_open_player_peak entries=<n> mib=<median> ...
// (the player's peak memory), and the growth beside linear: the time per
// entry of the largest day over that of the smallest, within each round,
//   annotations_open_per_entry_largest_over_smallest ratio=<median> ...
// (1 is linear; the goal is the largest day open in under 2 s).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CommonLibrary/WallClockTime.h"
#include "CommonLibrary/audioVideo/annotations/ChxSession.h"
#include "bench/BenchFigures.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/proc/process.h"
#include "player/AnnotationDesk.h"
#include "player/PellucanMain.h"
#include "player/VindrelUserInterface.h"
#include "player/kit/chxAnnotationsList.h"

namespace {

const std::vector<int> kSizes = {benchfig::Sized(10000, 2000), benchfig::Sized(20000, 4000),
                                 benchfig::Sized(50000, 10000)};
constexpr const char* kLocation = "Courtroom 3";
constexpr int kYear = 2024, kMonth = 5;
const std::string kFolder =
    benchfig::TempFolder() + (benchfig::SmallRun() ? "/annotations_open_bench-small" : "/annotations_open_bench-v1");

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The archive root of the day with `count` annotations (one day of the month
// per size): a hearing's entries every few seconds, as the recorder and the
// players write them.
std::string DayRoot(int count) { return kFolder + "/" + std::to_string(count); }
int DayOf(size_t sizeIndex) { return 10 + static_cast<int>(sizeIndex); }

bool MakeDay(int count, int day) {
    const std::string root = DayRoot(count);
    const std::string done = root + "/complete";
    if (plat::fs::Exists(done)) return true;
    if (!plat::fs::CreateDirectories(root + "/Databases") || !plat::fs::CreateDirectories(root + "/Recordings")) {
        return false;
    }
    player::ChxSession session;
    session.SetLocation(kLocation);
    session.SetDate(kYear, kMonth, day);
    const double start = WallClockTime(kYear, kMonth, day, 8, 0, 0, 0, 0).ToDouble();
    for (int i = 0; i < count; ++i) {
        const double t = start + i * 0.7;
        const int second = static_cast<int>(t) % 60, minute = static_cast<int>(t) / 60 % 60,
                  hour = static_cast<int>(t) / 3600 % 24;
        session.AddAnnotation(new player::ChxAnnotation(
            i % 50 == 0 ? "Recorder" : "", "Speaker", i % 3 == 0 ? "THE COURT" : "MR. SMITH",
            plat::Format("Entry %d: the witness answers counsel's question about exhibit %d", i, i % 97),
            plat::Format("%.2d:%.2d:%.2d %s", hour > 12 ? hour - 12 : hour, minute, second, hour < 12 ? "AM" : "PM"),
            plat::Format("%.2d:%.2d:%.2d", hour, minute, second), plat::Format("%.2d/%.2d/%.4d", kMonth, day, kYear),
            kLocation, t, static_cast<int>((t - static_cast<int>(t)) * 1000)));
    }
    return player::ChxSession::SaveToFolder(root + "/Databases", &session, 0.0, 0.0) &&
           plat::fs::ReplaceFileAtomically(done, std::to_string(count) + " annotations\n");
}

// Opens the day in the window and waits until its list shows every entry;
// the seconds it took, or -1 when it did not come.
double OpenInWindow(VindrelUserInterface& window, int count, int day) {
    AnnotationDesk& desk = *window.Annotations();
    const int reloads = desk.Reloads();
    const double start = Now();
    window.SelectSession(DayRoot(count), kLocation, kYear, kMonth, day);
    // Waits on the window's own events (the opened session and the list's
    // snapshot come as posted messages); the timer only bounds each wait.
    QTimer wake;
    wake.start(10);
    const double deadline = start + 600.0;
    while (Now() < deadline) {
        if (window.Session().opened && desk.Reloads() > reloads && !desk.ReloadRunning() &&
            window.AnnotationList()->ItemCount() == count) {
            return Now() - start;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return -1.0;
}

// The child: a player that opens one day and writes the seconds it took.
int OneOpening(int argc, char** argv) {
    const int count = std::atoi(argv[2]), day = std::atoi(argv[3]);
    const std::string result = argv[4];
    QApplication app(argc, argv);
    double seconds = -1.0;
    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        seconds = OpenInWindow(window, count, day);
        window.Shutdown();
    };
    RunPellucan({}, options);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return plat::fs::ReplaceFileAtomically(result, plat::Format("%.6f %ld\n", seconds, usage.ru_maxrss / 1024)) &&
                   seconds >= 0
               ? 0
               : 1;
}

// One opening in a new player, and the player's peak memory in MiB; -1
// when it failed.
double OpeningInANewPlayer(int count, int day, double* peakMiB) {
    const std::string self = plat::fs::ProgramFile();
    if (self.empty()) return -1.0;
    const std::string result = kFolder + "/opening-result";
    if (plat::fs::Exists(result)) plat::fs::RemoveFile(result);
    plat::proc::ChildProcess child;
    if (!child.Start(self, {"--opening", std::to_string(count), std::to_string(day), result}) || !child.Wait(900000) ||
        child.ExitCode() != 0) {
        return -1.0;
    }
    std::string text;
    double seconds = -1.0;
    if (!plat::fs::ReadFile(result, &text) || std::sscanf(text.c_str(), "%lf %lf", &seconds, peakMiB) != 2) return -1.0;
    return seconds;
}

void BM_AnnotationsOpen(benchmark::State& state) {
    for (size_t s = 0; s < kSizes.size(); ++s) {
        if (!MakeDay(kSizes[s], DayOf(s))) {
            state.SkipWithError("cannot write the day databases");
            return;
        }
    }
    std::vector<std::vector<double>> seconds(kSizes.size()), peaks(kSizes.size());
    std::vector<double> growth;
    for (auto _ : state) {
        std::vector<double> round;
        for (size_t s = 0; s < kSizes.size(); ++s) {
            double peak = 0.0;
            const double t = OpeningInANewPlayer(kSizes[s], DayOf(s), &peak);
            if (t < 0) {
                state.SkipWithError("a player did not open its day");
                return;
            }
            round.push_back(t);
            peaks[s].push_back(peak);
        }
        for (size_t s = 0; s < kSizes.size(); ++s) seconds[s].push_back(round[s]);
        growth.push_back((round.back() / kSizes.back()) / (round.front() / kSizes.front()));
    }
    benchfig::Say("opening days of many annotations, each in a new player's window (medians of %zu rounds, load %.1f)\n",
                  growth.size(), benchfig::LoadAverage());
    for (size_t s = 0; s < kSizes.size(); ++s) {
        benchfig::PrintFigure(plat::Format("annotations_open entries=%d", kSizes[s]), "seconds", seconds[s]);
        benchfig::PrintFigure(plat::Format("annotations_open_player_peak entries=%d", kSizes[s]), "mib", peaks[s]);
    }
    state.counters["seconds_largest"] = benchfig::Median(seconds.back());
    benchfig::PrintRatio("annotations_open_per_entry_largest_over_smallest", growth);
}
BENCHMARK(BM_AnnotationsOpen)->Iterations(benchfig::Sized(5, 1))->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The player's settings and logs stay beside the days, away from the user's.
    setenv("PROGRAMDATA", (kFolder + "/data").c_str(), 1);
    setenv("XDG_STATE_HOME", (kFolder + "/state").c_str(), 1);
    plat::fs::CreateDirectories(kFolder + "/data");
    if (argc == 5 && std::string(argv[1]) == "--opening") return OneOpening(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
