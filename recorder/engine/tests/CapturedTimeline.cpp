/*
 * Numbers the samples of a test source and checks where a device put them. Mark turns a sample
 * number into a nonzero 16-bit value and Unmark finds it again from the value and a guessed
 * position. Check walks one channel's blocks, comparing each block's time with the end of the one
 * before and each decoded sample's place with its capture time. GapLog gathers gap reports under a
 * mutex.
 */
#include "recorder/engine/tests/CapturedTimeline.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <set>

namespace timelinetest {

namespace {
constexpr int64_t kPeriod = 32767;
}

// Values run from 1 to 32767 and then repeat, so samples 0 and 32767 both give 1, and negating one
// still fits 16 bits.
int16_t Mark(int64_t n, int stream) {
    const auto value = static_cast<int16_t>(1 + n % kPeriod);
    return stream == 1 ? static_cast<int16_t>(-value) : value;
}

// Takes the last number at or before near with the residue, then the next one if that is closer.
// With near 32766 and value 1, base is 0, more than 16383 away, so n is 32767.
bool Unmark(int16_t value, int stream, int64_t near, int64_t* n) {
    const int v = stream == 1 ? -value : value;
    if (v < 1) return false;
    const int64_t residue = v - 1;
    // The sample number with that residue nearest where it was found.
    const int64_t base = near - ((near - residue) % kPeriod + kPeriod) % kPeriod;
    *n = near - base > kPeriod / 2 ? base + kPeriod : base;
    return true;
}

Report Check(const std::vector<Block>& blocks, int channel, int32_t rate, double t0, const Decode& decode) {
    Report report;
    std::set<int64_t> seen;
    double expected = 0.0;
    for (size_t b = 0; b < blocks.size(); ++b) {
        const Block& block = blocks[b];
        if (b == 0) {
            report.start = block.time;
        } else if (std::fabs(block.time - expected) > 0.5 / rate) {
            if (report.contiguous) {
                char text[160];
                std::snprintf(text, sizeof text, "block %zu begins at %.6f, the one before ends at %.6f", b,
                              block.time, expected);
                report.problem = text;
            }
            report.contiguous = false;
        }
        const std::vector<int16_t>& samples = block.channels[static_cast<size_t>(channel)];
        for (size_t i = 0; i < samples.size(); ++i) {
            const double at = block.time + static_cast<double>(i) / rate;
            if (samples[i] == 0) {
                ++report.silent;
                continue;
            }
            int64_t n = 0;
            const auto near = static_cast<int64_t>(std::llround((at - t0) * rate));
            // Values that decode refuses count as neither placed nor silent.
            if (!decode(samples[i], near, &n)) continue;
            ++report.placed;
            if (!seen.insert(n).second) ++report.duplicates;
            report.last = std::max(report.last, n);
            const double error = std::fabs(at - (t0 + static_cast<double>(n) / rate));
            if (error > report.worstError) {
                report.worstError = error;
                if (error > 1.0 / rate && report.problem.empty()) {
                    char text[160];
                    std::snprintf(text, sizeof text, "sample %lld lies at %.6f, captured at %.6f",
                                  static_cast<long long>(n), at, t0 + static_cast<double>(n) / rate);
                    report.problem = text;
                }
            }
        }
        // Measured from this block's own time, so one gap isn't reported again at each later
        // block.
        expected = block.time + static_cast<double>(samples.size()) / rate;
    }
    report.end = expected;
    return report;
}

void GapLog::Callback(const CaptureGap& gap, void* user) {
    auto* log = static_cast<GapLog*>(user);
    std::lock_guard<std::mutex> lock(log->mutex_);
    log->reports_.push_back(gap);
}

std::vector<CaptureGap> GapLog::Reports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
}

std::vector<CaptureGap> GapLog::Gaps() {
    std::vector<CaptureGap> gaps;
    for (const CaptureGap& report : Reports()) {
        bool known = false;
        // A later report replaces the earlier one in place: ids 1, 2, 1 give the last report of 1,
        // then 2.
        for (CaptureGap& gap : gaps)
            if (gap.id == report.id) gap = report, known = true;
        if (!known) gaps.push_back(report);
    }
    return gaps;
}

}  // namespace timelinetest
