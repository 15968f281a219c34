/*
 * Measures intervals as the difference of two performance counter readings divided by the
 * frequency read at construction; GetElapsedSeconds needs Start and then Stop, while
 * GetRunningSeconds takes a fresh reading as its end.
 */
#include "CommonLibrary/StopWatch.h"

#include "platform/time/clock.h"

StopWatch::StopWatch() : frequency_(plat::PerformanceFrequency()) {}

void StopWatch::Start() {
    startCount_ = 0;
    stopCount_ = 0;
    running_ = true;
    // Read last, so the resets above are not part of the measured time.
    startCount_ = plat::PerformanceCounter();
}

void StopWatch::Stop() {
    running_ = false;
    stopCount_ = plat::PerformanceCounter();
}

double StopWatch::GetElapsedSeconds() const {
    return static_cast<double>(stopCount_ - startCount_) / static_cast<double>(frequency_);
}

double StopWatch::GetRunningSeconds() const {
    return static_cast<double>(plat::PerformanceCounter() - startCount_) / static_cast<double>(frequency_);
}
