#include "grabber/CSampleGrabberCallback.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "CommonLibrary/GenericCircularQueue.h"
#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/LogTypes.h"
#include "CommonLibrary/WallClockTime.h"
#include "grabber/CaptureSettings.h"
#include "platform/fmt/c_format.h"
#include "platform/time/clock.h"

namespace {
double WallNow() { return WallClockTime().ToDouble(); }
int64_t CounterNow() { return plat::PerformanceCounter(); }

constexpr int64_t kClockPairToleranceNs = 20000;
// How far the wall clock may drift from the counter before stamps follow it
// again, and the move that counts as the clock being set rather than drifting.
constexpr double kStampDriftSeconds = 0.02;
constexpr double kWallClockStepSeconds = 1.0;
// A double near 1.7e9 holds about 0.2 us: stamps differ by at least this.
constexpr double kStampRounding = 1e-6;
// How early before its deadline a frame is still taken, at most (a quarter
// of the interval below 40 ms).
constexpr int64_t kDeadlineSlackNs = 10'000'000;

}  // namespace

CSampleGrabberCallback::Clocks CSampleGrabberCallback::SystemClocks() { return Clocks{&WallNow, &CounterNow}; }

void CSampleGrabberCallback::NoteCameraFrame(int64_t counter) {
    if (lastCameraFrame_ != 0 && counter > lastCameraFrame_) {
        spacings_[static_cast<size_t>(spacingNext_)] = counter - lastCameraFrame_;
        spacingNext_ = (spacingNext_ + 1) % kSpacings;
        spacingCount_ = std::min(spacingCount_ + 1, kSpacings);
    }
    lastCameraFrame_ = counter;
}

int64_t CSampleGrabberCallback::CameraPeriod() const {
    if (spacingCount_ == 0) return 0;
    // The (lower) median: a hiccup now and then does not move it, nor one
    // among the first few frames.
    std::array<int64_t, kSpacings> recent{};
    std::copy(spacings_.begin(), spacings_.begin() + spacingCount_, recent.begin());
    const int middle = (spacingCount_ - 1) / 2;
    std::nth_element(recent.begin(), recent.begin() + middle, recent.begin() + spacingCount_);
    return recent[static_cast<size_t>(middle)];
}

CSampleGrabberCallback::CSampleGrabberCallback(CaptureSettings* settings, IAmLoggable* log, Clocks clocks)
    : settings_(settings), log_(log), clocks_(clocks) {}

void CSampleGrabberCallback::ProcessFrame(const uint8_t* buffer, long length) {
    // The wall clock and the counter are read as a close pair (a preemption
    // between the two readings is retried), so the wall times of accepted
    // frames keep the spacing that the rate check saw on the counter.
    double now = 0;
    int64_t counter = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int64_t before = clocks_.counterNow();
        now = clocks_.wallNow();
        counter = clocks_.counterNow();
        if (counter - before < kClockPairToleranceNs) break;
    }
    const BITMAPINFOHEADER& format = settings_->sourceBitmapInfo.bmiHeader;
    NoteCameraFrame(counter);

    // A frame that does not fit its format would be converted with the wrong
    // geometry downstream: drop it, saying so once per capture.
    const uint64_t expected = FrameBytesOf(format);
    if (expected != 0 && length > 0 && static_cast<uint64_t>(length) != expected) {
        if (misfitFrames_.fetch_add(1) == 0 && log_)
            log_->Log(plat::Format("CSampleGrabberCallback::ProcessFrame, frame of %ld bytes dropped: the "
                                   "format %dx%d needs %llu bytes",
                                   length, format.biWidth, format.biHeight,
                                   static_cast<unsigned long long>(expected)),
                      LogTypeDiagnostic);
        return;
    }

    const bool first = firstFrameTime_ == 0.0;
    if (first) {
        if (settings_->frameInterval.load() <= 0.029) {
            settings_->framesPerSecond.store(20);
            settings_->frameInterval.store(1.0 / 20);
        }
        firstFrameTime_ = now;
        streaming_.store(true);
        if (GenericCircularQueue* queue = settings_->jpegQueue.load()) queue->PrepareLike(&jpegScratch_);
    }

    // Paced on deadlines one interval apart on the counter, not on the time
    // since the last frame taken: a 30-fps camera asked for 20 gives two
    // frames of every three (20 a second) rather than every second one (15).
    // A frame is taken once its deadline is near (the slack absorbs the
    // camera's jitter when it runs at the rate asked); the next deadline is
    // one interval on, or one interval after this frame when the camera was
    // slower than the rate, so a late camera never earns a burst. Nor does a
    // camera's hiccup: a frame is never taken sooner after the last one than
    // the interval less three quarters of the camera's own frame period (75
    // ms at 10 a second from a 30-fps camera), room for the camera's phase
    // against the deadlines but not for a late frame followed by the next
    // on-time one a moment later.
    const double interval = settings_->frameInterval.load();
    const int64_t step = interval > 0 ? static_cast<int64_t>(interval * plat::PerformanceFrequency()) : 0;
    int64_t nextDeadline = counter + step;
    if (!first && haveLastFrame_ && step > 0) {
        // A rate changed while frames flow counts from the last frame taken.
        const int64_t deadline = step == deadlineStep_ ? nextDeadline_ : lastFrameCounter_ + step;
        const int64_t slack = std::min(step / 4, kDeadlineSlackNs);
        if (counter < deadline - slack) return;
        if (counter - lastFrameCounter_ < step - CameraPeriod() * 3 / 4) return;
        nextDeadline = counter - deadline > step ? counter + step : deadline + step;
    }

    // The counter reading that passed the rate check stamps the frame, on the
    // wall clock's scale, so stamps of accepted frames are spaced as the
    // check saw them. The wall clock is followed: when it has moved away from
    // the counter (slew, or a step) the anchor is taken again, and a frame
    // that would then not come after the last one waits for the next (a
    // clock set back by a second or more is followed at once).
    double wallStamp = anchorWall_ + static_cast<double>(counter - anchorCounter_) / plat::PerformanceFrequency();
    const double divergence = std::fabs(wallStamp - now);
    if (!anchored_ || divergence > kStampDriftSeconds) {
        wallStamp = now;
        anchorWall_ = now;
        anchorCounter_ = counter;
        anchored_ = true;
    }
    if (haveLastFrame_ && divergence < kWallClockStepSeconds && wallStamp < lastFrameTime_ + kStampRounding) return;
    nextDeadline_ = nextDeadline;
    deadlineStep_ = step;
    now = wallStamp;
    const uint64_t stamp = static_cast<uint64_t>(counter);
    const uint32_t low = static_cast<uint32_t>(stamp), high = static_cast<uint32_t>(stamp >> 32);
    if (length >= 1 && buffer) {
        if (GenericCircularQueue* queue = settings_->jpegQueue.load()) {
            if (jpegScratch_.SetData(buffer, static_cast<uint32_t>(length), low, high, now, format.biWidth,
                                     format.biHeight))
                queue->Push(&jpegScratch_, nullptr);
        }
        if (GenericCircularQueue* queue = settings_->bitmapQueue.load()) {
            if (bitmapScratch_.SetData(buffer, static_cast<uint32_t>(length), low, high, now))
                queue->Push(&bitmapScratch_, nullptr);
        }
    }
    lastFrameTime_ = now;
    lastFrameCounter_ = counter;
    haveLastFrame_ = true;
    processingMs_.store(static_cast<uint32_t>((clocks_.counterNow() - counter) / 1000000));
}
