#pragma once
#include <cstdint>

// Interval timer on the monotonic performance counter.
class StopWatch {
public:
    StopWatch();
    virtual ~StopWatch() = default;

    // Zeroes both counts and records the start.
    void Start();
    void Stop();
    bool IsRunning() const { return running_; }
    // (stop − start) in seconds; 0 for a watch never started.
    double GetElapsedSeconds() const;
    // Seconds since Start, for a watch that is still running.
    double GetRunningSeconds() const;

private:
    bool running_ = false;
    int64_t startCount_ = 0;
    int64_t stopCount_ = 0;
    int64_t frequency_;
};
