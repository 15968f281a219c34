/*
 * Prints timing marks to stderr, each with the milliseconds since the first mark and since the
 * previous one.
 */
#pragma once
#include <time.h>
#include <cstdio>
#include <cstdlib>
inline double TmpNowMs() { timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return t.tv_sec * 1e3 + t.tv_nsec / 1e6; }
inline void TmpMark(const char* what) {
    /* Set up on the first call; TMP_T0 is read as milliseconds on the same monotonic clock. */
    static double first = [] {
        const double now = TmpNowMs();
        if (const char* t0 = std::getenv("TMP_T0")) std::fprintf(stderr, "MARK %-28s %7.3f %7.3f\n", "exec", now - std::atof(t0), 0.0);
        return now;
    }();
    static double last = first;
    const double now = TmpNowMs();
    std::fprintf(stderr, "MARK %-28s %7.3f %7.3f\n", what, now - first, now - last);
    last = now;
}
