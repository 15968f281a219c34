// "Search All Sessions" over 2,500 day databases (25 locations x 100 days,
// 40 annotations a day) for a word three of them hold, beside grep -rliF on
// the same folder. Both times and their ratio are printed at the end. The
// archive is written once into the temporary folder and kept between runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/annotations/ArchiveSessionSet.h"
#include "CommonLibrary/audioVideo/annotations/ChxSession.h"
#include "platform/fs/fs.h"

extern char** environ;

namespace {

constexpr int kLocations = 25, kDays = 100, kAnnotations = 40;
constexpr const char* kRareWord = "Quetzalcoatl";
const std::string kArchive = "/tmp/player_search_bench-v1";

bool MakeArchive() {
    const std::string done = kArchive + "/complete";
    if (plat::fs::Exists(done)) return true;
    const std::string root = kArchive + "/Archive";
    if (!plat::fs::CreateDirectories(root + "/Databases") || !plat::fs::CreateDirectories(root + "/Recordings")) {
        return false;
    }
    for (int l = 0; l < kLocations; ++l) {
        for (int d = 0; d < kDays; ++d) {
            player::ChxSession session;
            const std::string location = "Courtroom " + std::to_string(l + 1);
            session.SetLocation(location);
            const int year = 2020 + d / 28, month = 1 + (d % 28) / 3, day = 1 + d % 28;
            session.SetDate(year, month, day);
            const bool rare = (l * kDays + d) % 997 == 500;
            for (int a = 0; a < kAnnotations; ++a) {
                const std::string event = (rare && a == 17) ? std::string("Exhibit ") + kRareWord + " admitted"
                                                            : "Witness " + std::to_string(a) + " answers counsel";
                session.AddAnnotation(new player::ChxAnnotation("clerk", "Speaker", "Judge", event, "10:00 AM",
                                                                "10:00", "03/05/2024", location,
                                                                1577869200.0 + d * 86400.0 + a * 60.0, 0));
            }
            if (!player::ChxSession::SaveToFolder(root + "/Databases", &session, 0.0, 0.0)) return false;
        }
    }
    return plat::fs::ReplaceFileAtomically(done, std::string_view("2500 databases\n"));
}

double searchSeconds = 0, grepSeconds = 0;

void BM_SearchAllSessions(benchmark::State& state) {
    if (!MakeArchive()) {
        state.SkipWithError("cannot write the archive");
        return;
    }
    size_t found = 0;
    for (auto _ : state) {
        ArchiveSessionSet set(kArchive, "Databases", "Recordings");
        std::vector<ArchivedSessionEntry> entries;
        set.searchAllSessions(kRareWord, &entries);
        found = entries.size();
    }
    state.counters["sessions found"] = static_cast<double>(found);
    if (found != 3) state.SkipWithError("the rare word should be in three sessions");
}
BENCHMARK(BM_SearchAllSessions)->Unit(benchmark::kMillisecond)->UseRealTime();

// grep -rliF over the same folder, its list of files thrown away.
void BM_GrepSameFolder(benchmark::State& state) {
    if (!MakeArchive()) {
        state.SkipWithError("cannot write the archive");
        return;
    }
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::string program = "/usr/bin/grep", flags = "-rliF", word = kRareWord, folder = kArchive;
        char* argv[] = {program.data(), flags.data(), word.data(), folder.data(), nullptr};
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("grep failed");
            return;
        }
    }
}
BENCHMARK(BM_GrepSameFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's time per run for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            if (run.benchmark_name().find("BM_SearchAllSessions") == 0) searchSeconds = seconds;
            if (run.benchmark_name().find("BM_GrepSameFolder") == 0) grepSeconds = seconds;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (searchSeconds > 0 && grepSeconds > 0) {
        std::printf("search of all sessions %.1f ms, grep -rliF %.1f ms, ratio %.2f (goal: at most 2)\n",
                    searchSeconds * 1e3, grepSeconds * 1e3, searchSeconds / grepSeconds);
    }
    return 0;
}
