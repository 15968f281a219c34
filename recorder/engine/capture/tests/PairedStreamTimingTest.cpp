// The sound-server device's pairing of its two streams by time, driven
// packet by packet on a device whose streams are open but not started, on a
// manual clock: one stream stalls, lags or arrives in bursts while the other
// keeps time, and every sample must still lie at the time it was captured.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/tests/pulse_test_daemon.h"
#include "recorder/engine/capture/WasapiCaptureDevice.h"
#include "recorder/engine/capture/tests/CaptureRecorder.h"
#include "recorder/engine/tests/CapturedTimeline.h"

namespace {

constexpr int32_t kRate = 8000;
constexpr int32_t kBlockBytes = 1280;  // 80 ms, as the device's buffers are
constexpr int32_t kTickSamples = 80;   // a packet every 10 ms
constexpr int64_t kTickNs = 10'000'000;

// How one stream delivers: on time, or from tick `from` for `ticks` not at
// all (the stream lost that time) or late, all of it at once afterwards.
struct Pattern {
    enum Kind { OnTime, Lost, Late } kind = OnTime;
    int64_t from = 0;
    int64_t ticks = 0;
};

class RecordingNeverWaits : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(daemon_.Start(testsupport::MicrophoneAndFarEndModules(440, 660), &error)) << error;
        ASSERT_TRUE(device_._initialize("Microphone (USB Audio)", "Far_End_Speakers", kRate));
        device_.SetClock(&clock_);
        Begin();
    }
    // A fresh pairing (shaping the buffers starts one), and fresh records of it.
    void Begin() {
        recorder_ = std::make_unique<CaptureRecorder>();
        gaps_ = std::make_unique<timelinetest::GapLog>();
        ASSERT_TRUE(device_.AllocateBuffers(kBlockBytes, 0.08));
        device_.InstallDataCallback(CaptureRecorder::Callback, recorder_.get());
        device_.InstallGapCallback(timelinetest::GapLog::Callback, gaps_.get());
        t0_ = clock_.WallSeconds();
        delivered_[0] = delivered_[1] = 0;
        gapsBefore_ = device_.GetGapCount();
    }
    void TearDown() override { device_.Stop(); }

    void Feed(int stream, int64_t first, int64_t samples) {
        std::vector<int16_t> values(static_cast<size_t>(samples));
        for (int64_t i = 0; i < samples; ++i) values[static_cast<size_t>(i)] = timelinetest::Mark(first + i, stream);
        const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
        const auto count = static_cast<int32_t>(samples * 2);
        int32_t taken = -1;
        ASSERT_TRUE(stream == 0 ? WasapiCaptureDevice::OnCaptureData(bytes, &device_, count, &taken)
                                : WasapiCaptureDevice::OnLoopbackData(bytes, &device_, count, &taken));
        EXPECT_EQ(taken, count);
        delivered_[stream] += samples;
    }
    // Runs the two streams for `ticks` of 10 ms: the samples of tick k are
    // captured by its end and, on time, handed over then.
    void Run(int64_t ticks, const Pattern (&patterns)[2]) {
        for (int64_t k = 0; k < ticks; ++k) {
            clock_.Advance(kTickNs);
            for (int s = 0; s < 2; ++s) {
                const Pattern& p = patterns[s];
                const bool inside = k >= p.from && k < p.from + p.ticks;
                if (p.kind == Pattern::OnTime || !inside) {
                    // After a late stretch, what waited comes with this tick's.
                    const bool after = p.kind == Pattern::Late && p.ticks > 0 && k == p.from + p.ticks;
                    const int64_t first = after ? p.from * kTickSamples : k * kTickSamples;
                    Feed(s, first, (k + 1) * kTickSamples - first);
                }
            }
        }
    }
    timelinetest::Report Check(int stream) {
        std::vector<timelinetest::Block> blocks;
        for (const ReceivedBlock& block : recorder_->Blocks()) blocks.push_back({block.time, block.samples});
        return timelinetest::Check(blocks, stream, kRate, t0_, [stream](int16_t v, int64_t near, int64_t* n) {
            return timelinetest::Unmark(v, stream, near, n);
        });
    }

    testsupport::PulseTestDaemon daemon_;
    plat::ManualClock clock_;
    WasapiCaptureDevice device_;
    std::unique_ptr<CaptureRecorder> recorder_;
    std::unique_ptr<timelinetest::GapLog> gaps_;
    double t0_ = 0.0;
    int64_t delivered_[2] = {0, 0};
    uint64_t gapsBefore_ = 0;
};

}  // namespace

// The field's fault: one stream is held back and then hands over what
// waited (or loses its time). Blocks leave as soon as both streams filled
// one, one after the other on the wall clock. Up to the pair's wait nothing is lost; past it, its time is filled
// with silence by the wall clock (a gap of its input), and what comes later
// for that time is dropped and counted, never appended after the silence,
// while the other stream keeps its time throughout.
TEST_F(RecordingNeverWaits, APairedStreamStalledOrLateKeepsEverySampleAtItsTime) {
    struct Case {
        const char* what;
        Pattern pattern;  // of the loopback stream
        bool gap;
    };
    const Case cases[] = {
        {"on time", {}, false},
        {"held back 0.3 s, then a burst", {Pattern::Late, 50, 30}, false},
        {"held back 1 s, then a burst", {Pattern::Late, 50, 100}, true},
        {"lost 1 s, then on time", {Pattern::Lost, 50, 100}, true},
        {"lost 2.5 s, then on time", {Pattern::Lost, 30, 250}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Begin();
        const int64_t ticks = c.pattern.from + c.pattern.ticks + 150;
        Run(ticks, {{}, c.pattern});
        const timelinetest::Report input = Check(0);
        const timelinetest::Report output = Check(1);
        // The timeline holds the wall clock: it lags it by the pair's wait at most.
        EXPECT_TRUE(input.contiguous) << input.problem;
        EXPECT_DOUBLE_EQ(input.start, t0_);
        const double now = clock_.WallSeconds();
        EXPECT_GE(input.end, now - 0.08 * WasapiCaptureDevice::kPairBlocks);
        EXPECT_LE(input.end, now + 1e-9);
        // The input is whole; the output's samples are where they were captured.
        EXPECT_EQ(input.silent, 0);
        EXPECT_EQ(input.placed, static_cast<int64_t>(recorder_->Count()) * kBlockBytes / 2);
        EXPECT_LT(input.worstError, 0.5 / kRate) << input.problem;
        EXPECT_LT(output.worstError, 0.5 / kRate) << output.problem;
        EXPECT_EQ(output.duplicates, 0);
        const std::vector<CaptureGap> gaps = gaps_->Gaps();
        EXPECT_EQ(device_.GetDroppedSamples(), 0);
        if (!c.gap) {
            EXPECT_TRUE(gaps.empty());
            EXPECT_EQ(output.silent, 0);
            continue;
        }
        ASSERT_EQ(gaps.size(), 1u);
        const CaptureGap& gap = gaps[0];
        EXPECT_EQ(gap.input, 1);
        EXPECT_EQ(gap.cause, CaptureGap::Cause::Stalled);
        EXPECT_FALSE(gap.ongoing);
        const double stalled = t0_ + 0.01 * static_cast<double>(c.pattern.from);
        EXPECT_NEAR(gap.start, stalled, 0.08);
        EXPECT_LE(gap.end, stalled + 0.01 * static_cast<double>(c.pattern.ticks) + 0.08);
        // The silence is the gap, and every sample of the stream is in its
        // place, counted as dropped, or still waiting for its partner.
        EXPECT_NEAR(static_cast<double>(output.silent) / kRate, gap.Length(), 1.0 / kRate);
        const int64_t waiting = ticks * kTickSamples - 1 - output.last;
        EXPECT_EQ(output.placed + gap.lateSamples + waiting, delivered_[1]);
        if (c.pattern.kind == Pattern::Lost)
            EXPECT_EQ(gap.lateSamples, 0);
        else
            EXPECT_GT(gap.lateSamples, 0);
        EXPECT_EQ(device_.GetGapCount() - gapsBefore_, 1u);
    }
}
