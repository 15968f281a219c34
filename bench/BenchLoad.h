#pragma once
// A load for a benchmark's rounds: TAMBERLO_BENCH_LOAD=<factor> starts
// factor × the online cores' count of processes that only spin, so a figure
// can be taken with the cores oversubscribed. The loops run at the
// benchmark's own niceness: start the benchmark under `nice`, and ours, the
// peer and the loops share the cores alike while other work on the machine
// goes first. The loops end (killed and reaped by their ids) when the object
// goes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace benchfig {

class BusyLoops {
public:
    BusyLoops() {
        const char* text = std::getenv("TAMBERLO_BENCH_LOAD");
        factor_ = text ? std::atof(text) : 0.0;
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        const long count = factor_ > 0.0 && cores > 0 ? static_cast<long>(factor_ * static_cast<double>(cores) + 0.5) : 0;
        for (long i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BusyLoops() {
        for (pid_t pid : pids_) kill(pid, SIGKILL);
        for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

    size_t count() const { return pids_.size(); }
    double factor() const { return factor_; }

private:
    double factor_ = 0.0;
    std::vector<pid_t> pids_;
};

}  // namespace benchfig
