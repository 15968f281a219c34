#pragma once
// Checks, for the capture device tests, that what a device delivered keeps
// the wall clock: its blocks follow each other without a gap or an overlap,
// and every sample found in them lies at the time it was captured.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "recorder/engine/CaptureGap.h"

namespace timelinetest {

// One block as the device's callback saw it.
struct Block {
    double time = 0.0;  // the block's first sample
    std::vector<std::vector<int16_t>> channels;  // the filled samples of every channel
};

// A test source whose sample n carries a value that tells n back, near the
// place it is found: Mark gives the value (never 0, so silence is told
// apart; stream 1's are negative), Unmark the sample number nearest `near`.
int16_t Mark(int64_t n, int stream);
bool Unmark(int16_t value, int stream, int64_t near, int64_t* n);

using Decode = std::function<bool(int16_t value, int64_t near, int64_t* n)>;

struct Report {
    bool contiguous = true;  // every block began where the one before ended
    double start = 0.0;      // the first block's time
    double end = 0.0;        // where the last block ends
    int64_t placed = 0;      // samples told back and found at a time
    int64_t silent = 0;      // samples of silence (filled gaps)
    int64_t duplicates = 0;  // samples found twice
    int64_t last = -1;       // the latest sample number found
    double worstError = 0.0;  // the largest distance between a sample's place and its capture
    std::string problem;      // the first thing wrong, for the failure message
};

// Channel c of blocks at rate, for a source whose sample n was captured at
// t0 + n / rate.
Report Check(const std::vector<Block>& blocks, int channel, int32_t rate, double t0, const Decode& decode);

// Keeps every gap report a device makes: Callback is its gap callback, with
// the log as the user pointer.
class GapLog {
public:
    static void Callback(const CaptureGap& gap, void* user);
    // Every report, in the order they came.
    std::vector<CaptureGap> Reports();
    // The last report of each gap, in the order the gaps began.
    std::vector<CaptureGap> Gaps();

private:
    std::mutex mutex_;
    std::vector<CaptureGap> reports_;
};

}  // namespace timelinetest
