#pragma once
// What every benchmark prints and how large it runs.
//
// A figure is the ratio of our time to its peer's (or to a floor), taken
// within each round, the two measured back to back the same way; it is
// printed as one line:
//   <what> ratio=<median> min=<min> max=<max>
// These lines and every other line a benchmark prints for a person go to
// standard error (Say), so that standard output holds only Google
// Benchmark's report: with --benchmark_format=json it is JSON a script can
// read whole.
// The environment variable TAMBERLO_BENCH_SIZE=small makes a benchmark run
// once at a small size: the test command runs it so to show that it still
// works, and its figures then mean nothing.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace benchfig {

inline bool SmallRun() {
    const char* size = std::getenv("TAMBERLO_BENCH_SIZE");
    return size && std::strcmp(size, "small") == 0;
}

// The folder a benchmark keeps its files in: $TMPDIR when it names an
// absolute path, else /tmp.
inline std::string TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp == '/' ? tmp : "/tmp";
}

// A count for the full run, or the small one.
template <typename T>
T Sized(T full, T small) {
    return SmallRun() ? small : full;
}

inline double Median(std::vector<double> values) {
    if (values.empty()) return -1.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The one-minute load average, for the lines that say under what load a
// figure was taken.
inline double LoadAverage() {
    double load = -1.0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1.0;
        std::fclose(f);
    }
    return load;
}

// One line for a person, printf-style, on standard error.
inline void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void Say(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fflush(stderr);
}

// "<what> <name>=<median> min=<min> max=<max>" over the rounds' values.
inline void PrintFigure(const std::string& what, const std::string& name, const std::vector<double>& values) {
    if (values.empty()) {
        Say("%s %s=none (no round completed)\n", what.c_str(), name.c_str());
    } else {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        Say("%s %s=%.4g min=%.4g max=%.4g\n", what.c_str(), name.c_str(), Median(values), *low, *high);
    }
}

inline void PrintRatio(const std::string& what, const std::vector<double>& ratios) {
    PrintFigure(what, "ratio", ratios);
}

}  // namespace benchfig
