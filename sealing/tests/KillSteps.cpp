/*
 * Keeps a small pool of child processes busy: the inner loop starts one child per step number
 * until the pool is full, then wait takes whichever child ends first, and its outcome file is read
 * and its place freed. The first outcome starting with "finished" sets *last, which stops new
 * starts, but the children already running are still waited for. The map can therefore hold steps
 * above *last.
 */
#include "sealing/tests/KillSteps.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "tools/testsupport/temp_dir.h"

extern char** environ;

namespace sealingtest {

std::map<int, std::string> RunKillSteps(const std::string& program, const std::vector<std::string>& fixedArgs,
                                        const std::string& place, int* last) {
    // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 2.
    const int workers = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 8);
    // The steps keep the sanitizers' checks but not their leak scan at exit.
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) variables.push_back(*e);
    const char* asan = getenv("ASAN_OPTIONS");
    // The caller's options go first because a later setting of the same name wins:
    // "detect_leaks=1" becomes "detect_leaks=1:detect_leaks=0:...", so the scan stays off.
    variables.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                        "detect_leaks=0:malloc_context_size=2:quarantine_size_mb=16");
    std::vector<char*> environment;
    // These pointers lead into the strings of variables, which must not change or grow until the
    // last spawn.
    for (auto& v : variables) environment.push_back(v.data());
    environment.push_back(nullptr);
    std::map<int, std::string> outcomes;
    std::map<pid_t, int> running;
    int next = 1;
    *last = 0;
    while ((*last == 0 && next < 3000) || !running.empty()) {
        while (*last == 0 && static_cast<int>(running.size()) < workers && next < 3000) {
            const int step = next++;
            std::vector<std::string> args = {program, std::to_string(step)};
            args.insert(args.end(), fixedArgs.begin(), fixedArgs.end());
            args.push_back(place + "/outcome" + std::to_string(step));
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            pid_t pid = -1;
            if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environment.data()) != 0) {
                ADD_FAILURE() << "cannot start " << program;
                return outcomes;
            }
            running[pid] = step;
        }
        int status = 0;
        const pid_t done = wait(&status);
        if (done <= 0) break;
        const int step = running[done];
        running.erase(done);
        outcomes[step] = testsupport::ReadWholeFile(place + "/outcome" + std::to_string(step));
        // Children end out of order: if step 41 finishes before step 40, *last goes from 41 down
        // to 40.
        if (outcomes[step].rfind("finished", 0) == 0 && (*last == 0 || step < *last)) *last = step;
    }
    return outcomes;
}

}  // namespace sealingtest
