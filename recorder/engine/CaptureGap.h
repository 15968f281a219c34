#pragma once
#include <cstdint>

// A stretch of a capture device's timeline for which an input delivered no
// audio: a stream that stalled (its source paused, its device went away, or
// it was held back longer than its partner waits), or blocks the device
// overwrote because they were not taken in time (an overrun). The device
// fills the stretch with silence, so every later sample keeps its place on
// the wall clock, and reports it: once when it begins while it is still
// going on (ongoing), and once when it ends, with the same id. Samples of
// that input that arrived afterwards for the time already filled were
// dropped and are counted in lateSamples.
struct CaptureGap {
    enum class Cause { Stalled, Overrun };
    uint64_t id = 0;
    Cause cause = Cause::Stalled;
    int32_t input = -1;  // the device input; -1: every input
    double start = 0.0;  // UTC epoch seconds
    double end = 0.0;
    bool ongoing = false;
    int64_t lateSamples = 0;
    double Length() const { return end - start; }
};

// Called on the capture thread for every report; it must not wait.
using CaptureGapCallback = void (*)(const CaptureGap& gap, void* user);
