// The stream clock on runs of samples whose arrivals the test chooses: a
// stream's start is the earliest its arrivals allow, the runs keep their
// count, and a device clock that runs fast is still brought back to the
// wall clock.
#include "recorder/engine/CaptureStreamClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kRate = 32000;
constexpr int32_t kRunSamples = 3200;  // 0.1 s
constexpr double kTolerance = 0.1;
constexpr double kT0 = 1'800'000'000.0;

struct Dated {
    double start;
    int32_t bytes;
    double shift;
};

class StreamClockRig {
public:
    explicit StreamClockRig(CaptureStreamClock::Start start = CaptureStreamClock::Start::Settled) {
        clock_.Reset(kRate, 1, kTolerance, start);
        run_.assign(kRunSamples * 2, 0);
        sink_ = [this](const uint8_t* const*, int32_t bytes, double start, double shift) {
            dated_.push_back({start, bytes, shift});
        };
    }
    void Arrive(double now) {
        const uint8_t* channels[] = {run_.data()};
        clock_.Arrive(channels, static_cast<int32_t>(run_.size()), now, sink_);
        arrived_ += static_cast<int32_t>(run_.size());
    }
    void Poll(double now) { clock_.Poll(now, sink_); }
    void Flush() { clock_.Flush(sink_); }
    int64_t DatedBytes() const {
        int64_t total = 0;
        for (const Dated& d : dated_) total += d.bytes;
        return total;
    }
    bool AnyOverlap() const {
        for (const Dated& d : dated_)
            if (d.shift < 0.0) return true;
        return false;
    }
    const std::vector<Dated>& Runs() const { return dated_; }
    int64_t Arrived() const { return arrived_; }

private:
    CaptureStreamClock clock_;
    CaptureStreamClock::Sink sink_;
    std::vector<uint8_t> run_;
    std::vector<Dated> dated_;
    int64_t arrived_ = 0;
};

// Run k holds the audio from kT0 + 0.1 k; each case says when it arrives.
TEST(CaptureStreamClockTest, TheStartIsTheEarliestTheFirstArrivalsAllow) {
    struct Case {
        const char* what;
        double (*arrival)(int k);
        double start;  // the stream's start the arrivals allow, after kT0
    };
    const Case cases[] = {
        {"on time", [](int k) { return kT0 + 0.1 * (k + 1); }, 0.0},
        {"the first run 0.106 s late, the second with it",
         [](int k) { return k < 2 ? kT0 + 0.206 : kT0 + 0.1 * (k + 1); }, 0.0},
        {"the first three held back and sent with the fourth",
         [](int k) { return k < 4 ? kT0 + 0.4 : kT0 + 0.1 * (k + 1); }, 0.0},
        {"every run 4 ms late, the first 90 ms",
         [](int k) { return kT0 + 0.1 * (k + 1) + (k == 0 ? 0.09 : 0.004); }, 0.004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamClockRig rig;
        for (int k = 0; k < 40; ++k) rig.Arrive(c.arrival(k));
        rig.Flush();
        EXPECT_EQ(rig.DatedBytes(), rig.Arrived()) << "every sample is dated once";
        EXPECT_FALSE(rig.AnyOverlap()) << "no run is dated over another";
        ASSERT_FALSE(rig.Runs().empty());
        EXPECT_NEAR(rig.Runs().front().start, kT0 + c.start, 1e-6);
        const Dated& last = rig.Runs().back();
        EXPECT_NEAR(last.start + static_cast<double>(last.bytes) / 2 / kRate, kT0 + c.start + 4.0, 1e-6)
            << "the runs keep their count to the end";
    }
}

// A first run with nothing after it is dated once a tolerance has passed on
// the wall clock (or at the stream's end), ending when it arrived; one
// anchored at its arrival is dated at once.
TEST(CaptureStreamClockTest, AFirstRunAloneIsDatedOnceTheToleranceHasPassedUnlessItAnchors) {
    StreamClockRig polled;
    polled.Arrive(kT0 + 0.1);
    polled.Poll(kT0 + 0.15);
    EXPECT_TRUE(polled.Runs().empty()) << "held while the start is not known";
    polled.Poll(kT0 + 0.2);
    ASSERT_EQ(polled.Runs().size(), 1u);
    EXPECT_NEAR(polled.Runs()[0].start, kT0, 1e-9);

    StreamClockRig flushed;
    flushed.Arrive(kT0 + 0.1);
    flushed.Flush();
    ASSERT_EQ(flushed.Runs().size(), 1u);
    EXPECT_NEAR(flushed.Runs()[0].start, kT0, 1e-9);

    // A stream its consumer paces is dated from its first run at once.
    StreamClockRig paced(CaptureStreamClock::Start::AtFirstArrival);
    paced.Arrive(kT0 + 0.1);
    ASSERT_EQ(paced.Runs().size(), 1u);
    EXPECT_NEAR(paced.Runs()[0].start, kT0, 1e-9);
}

// A device whose clock runs 3 % fast hands over more samples than the wall
// clock passes: once they run ahead by more than the tolerance, the stream is
// dated back to the wall clock (what overlaps is the caller's to drop).
TEST(CaptureStreamClockTest, ADeviceClockThatRunsFastIsBroughtBackToTheWallClock) {
    StreamClockRig rig;
    for (int k = 0; k < 60; ++k) rig.Arrive(kT0 + 0.1 * (k + 1) / 1.03);
    rig.Flush();
    EXPECT_TRUE(rig.AnyOverlap());
    const Dated& last = rig.Runs().back();
    const double end = last.start + static_cast<double>(last.bytes) / 2 / kRate;
    EXPECT_NEAR(end, kT0 + 6.0 / 1.03, kTolerance);
}

}  // namespace
