#include "export/mixdown/MixDownThreads.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// The encoder's workers: four keep up with the decoding, and more would slow
// each other (and cost more CPU) for nothing.
constexpr unsigned kEncoders = 4;

// "procs_running" of /proc/stat: the threads running or ready to run, this
// one among them; 0 when it cannot be read.
unsigned RunnableThreads() {
    std::FILE* stat = std::fopen("/proc/stat", "r");
    if (!stat) return 0;
    char line[256];
    unsigned running = 0;
    while (std::fgets(line, sizeof line, stat))
        if (std::sscanf(line, "procs_running %u", &running) == 1) break;
    std::fclose(stat);
    return running;
}

}  // namespace

unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned IdleCores() {
    // An instant's count: the least of a few readings, so that a thread
    // that only passes through is not taken for load.
    unsigned least = ~0u;
    for (int i = 0; i < 3; ++i) {
        const unsigned running = RunnableThreads();
        if (running == 0) return UsableCores();
        least = std::min(least, running);
    }
    const unsigned others = least - 1;
    const unsigned cores = UsableCores();
    return cores > others ? cores - others : 0;
}

MixDownThreads ChooseMixDownThreads(unsigned channels, unsigned encoders, unsigned usableCores, unsigned idleCores) {
    MixDownThreads threads;
    const unsigned cores = std::max(1u, usableCores);
    threads.encoders = encoders > 0 ? encoders : std::min(kEncoders, cores);
    const unsigned count = std::max(1u, channels);
    if (idleCores >= threads.encoders + 2) {
        threads.decoders = (count + 1) / 2;  // two channels to a thread
    } else {
        threads.decoders = std::min(count, cores);  // a thread for each channel
    }
    return threads;
}
