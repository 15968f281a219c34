// "Search All Sessions" over 2,500 day databases (25 locations x 100 days,
// 40 annotations a day) for a word three of them hold, beside grep -rliF on
// the same folder, the two back to back in each of eleven rounds. Prints
// both medians and "search_over_grep ratio=<median> min= max=" (the goal: at
// most 2). The archive is written once into the temporary folder and kept
// between runs. TAMBERLO_BENCH_SIZE=small: 5 locations x 10 days, one round.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/annotations/ArchiveSessionSet.h"
#include "CommonLibrary/audioVideo/annotations/ChxSession.h"
#include "bench/BenchFigures.h"
#include "platform/fs/fs.h"

// Times one word search two ways and reports the ratio of each round. The benchmark first makes
// sure the archive is there, outside the timed loop, then in each round runs the search in this
// process and grep as a child process, reading the same steady clock around each. The archive
// folder and the word are shared by the writer, the search and grep, so all three must agree on
// them. A failed step skips the benchmark instead of giving a figure.
extern char** environ;

namespace {

const int kLocations = benchfig::Sized(25, 5), kDays = benchfig::Sized(100, 10);
constexpr int kAnnotations = 40;
constexpr const char* kRareWord = "Quetzalcoatl";
// The two sizes need separate folders, because a finished archive is known only by its marker
// file, whose text is not read back. A change to the counts or the annotations needs a new folder
// name too, or the old archive is used again.
const std::string kArchive = benchfig::SmallRun() ? "/tmp/player_search_bench-small" : "/tmp/player_search_bench-v2";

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
            // Gives each d its own valid date: the day stays within 1 to 28 and the year moves on
            // every 28 databases. For d = 99 the remainder is 15, so the date is 2023, month 6,
            // day 16.
            const int year = 2020 + d / 28, month = 1 + (d % 28) / 3, day = 1 + d % 28;
            session.SetDate(year, month, day);
            // Three sessions spread over the archive hold the word.
            const int index = l * kDays + d, total = kLocations * kDays;
            // With 2,500 databases these are 416, 1250 and 2083; with 50 they are 8, 25 and 41.
            const bool rare = index == total / 6 || index == total / 2 || index == total * 5 / 6;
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
    // The marker comes last, so a run that stopped halfway leaves none and the next run writes the
    // databases again.
    return plat::fs::ReplaceFileAtomically(done, std::to_string(kLocations * kDays) + " databases\n");
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// grep -rliF over the same folder, its list of files thrown away; false when
// it failed.
bool Grep() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // posix_spawn takes pointers to non-const char, so the arguments are held in strings that
    // outlive the call.
    std::string program = "/usr/bin/grep", flags = "-rliF", word = kRareWord, folder = kArchive;
    char* argv[] = {program.data(), flags.data(), word.data(), folder.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The spawn result is tested first, since pid means nothing after a failure. grep exits with 1
    // when nothing matches, so that counts as failure too.
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_SearchAllSessionsBesideGrep(benchmark::State& state) {
    if (!MakeArchive()) {
        state.SkipWithError("cannot write the archive");
        return;
    }
    std::vector<double> searches, greps, ratios;
    for (auto _ : state) {
        double start = Now();
        // Built anew inside the timed stretch, so its construction counts in every round.
        ArchiveSessionSet set(kArchive, "Databases", "Recordings");
        std::vector<ArchivedSessionEntry> entries;
        set.searchAllSessions(kRareWord, &entries);
        const double search = Now() - start;
        // Keeps a search that misses or invents sessions from passing as a fast one.
        if (entries.size() != 3) {
            state.SkipWithError("the rare word should be in three sessions");
            return;
        }
        start = Now();
        if (!Grep()) {
            state.SkipWithError("grep failed");
            return;
        }
        const double grep = Now() - start;
        searches.push_back(search);
        greps.push_back(grep);
        // Divided round by round, so a slowdown that hits both halves largely cancels: 0.3 s over
        // 0.2 s gives 1.5.
        ratios.push_back(search / grep);
    }
    state.counters["search_ms"] = benchfig::Median(searches) * 1e3;
    state.counters["grep_ms"] = benchfig::Median(greps) * 1e3;
    benchfig::Say("search of all sessions %.1f ms, grep -rliF %.1f ms (medians of %zu, %d databases, load %.1f)\n",
                benchfig::Median(searches) * 1e3, benchfig::Median(greps) * 1e3, ratios.size(),
                kLocations * kDays, benchfig::LoadAverage());
    benchfig::PrintRatio("search_over_grep", ratios);
}
// The library's own time spans both halves of a round, so the separate figures are in the
// counters. Real time is used because grep's work is done in another process.
BENCHMARK(BM_SearchAllSessionsBesideGrep)
    ->Iterations(benchfig::Sized(11, 1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
