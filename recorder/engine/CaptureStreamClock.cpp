#include "recorder/engine/CaptureStreamClock.h"

#include <algorithm>

void CaptureStreamClock::Reset(int32_t rate, int32_t channels, double toleranceSeconds, Start start,
                               double maxHeldSeconds) {
    start_ = start;
    rate_ = std::max(rate, 1);
    channels_ = std::max(channels, 0);
    tolerance_ = toleranceSeconds;
    maxHeld_ = std::max(maxHeldSeconds, 2 * toleranceSeconds);
    anchored_ = false;
    firstArrival_ = earliestStart_ = 0.0;
    Anchor(0.0);
    lastStart_ = lastArrival_ = 0.0;
    held_.assign(static_cast<size_t>(channels_), {});
    heldPointers_.assign(static_cast<size_t>(channels_), nullptr);
    heldBytes_ = 0;
    heldRuns_.clear();
    flatSince_ = flatLag_ = 0.0;
}

void CaptureStreamClock::Emit(const uint8_t* const* channels, int32_t bytes, double shift, const Sink& sink) {
    if (bytes <= 0) return;
    const double start = Next();
    lastStart_ = start;
    count_ += bytes / 2;
    sink(channels, bytes, start, shift);
}

void CaptureStreamClock::Keep(const uint8_t* const* channels, int32_t bytes, double now) {
    for (int32_t c = 0; c < channels_; ++c) {
        std::vector<uint8_t>& held = held_[static_cast<size_t>(c)];
        held.insert(held.end(), channels[c], channels[c] + bytes);
    }
    heldBytes_ += bytes;
    heldRuns_.push_back(HeldRun{bytes, now});
}

void CaptureStreamClock::Hold(const uint8_t* const* channels, int32_t bytes, double now) {
    Keep(channels, bytes, now);
    // Where the lag stopped shrinking: a burst of late samples shrinks it,
    // samples that come at the pace of real time keep it.
    const double lag = now - (Next() + Seconds(heldBytes_));
    if (heldRuns_.size() == 1 || lag < flatLag_ - tolerance_ / 2) {
        flatLag_ = lag;
        flatSince_ = now;
    }
}

void CaptureStreamClock::PointAtHeld() {
    for (int32_t c = 0; c < channels_; ++c) heldPointers_[static_cast<size_t>(c)] = held_[static_cast<size_t>(c)].data();
}

void CaptureStreamClock::DropHeld() {
    heldBytes_ = 0;
    heldRuns_.clear();
    for (auto& held : held_) held.clear();
}

int64_t CaptureStreamClock::LateBurstBytes() const {
    // How far each run came ahead of real time since the first: a burst of
    // late samples piles up ahead, samples captured after the stream lost
    // time come at its pace. More than the tolerance beyond the first run's
    // own length is a burst; it ends where the pile first reached its top.
    double piled = 0.0, top = 0.0;
    const double first = Seconds(heldRuns_.front().bytes);
    for (const HeldRun& run : heldRuns_) {
        piled += Seconds(run.bytes);
        top = std::max(top, piled - (run.arrival - heldRuns_.front().arrival));
    }
    if (top - first <= tolerance_) return 0;
    int64_t bytes = 0;
    piled = 0.0;
    for (const HeldRun& run : heldRuns_) {
        piled += Seconds(run.bytes);
        bytes += run.bytes;
        if (piled - (run.arrival - heldRuns_.front().arrival) >= top - tolerance_ / 2) return bytes;
    }
    return bytes;
}

void CaptureStreamClock::Release(bool reanchor, const Sink& sink) {
    if (heldBytes_ <= 0) return;
    PointAtHeld();
    auto late = static_cast<int32_t>(reanchor ? LateBurstBytes() : heldBytes_);
    // Late samples keep the times their count gives them.
    Emit(heldPointers_.data(), late, 0.0, sink);
    const auto rest = static_cast<int32_t>(heldBytes_ - late);
    if (rest > 0) {
        // The stream lost the time it lagged: its newest sample is as old
        // as the samples that arrive on time are.
        const double start = std::max(lastArrival_ - Seconds(rest), lastStart_);
        const double shift = start - Next();
        Anchor(start);
        for (int32_t c = 0; c < channels_; ++c) heldPointers_[static_cast<size_t>(c)] += late;
        Emit(heldPointers_.data(), rest, shift, sink);
    }
    DropHeld();
}

void CaptureStreamClock::Arrive(const uint8_t* const* channels, int32_t bytes, double now, const Sink& sink) {
    if (bytes <= 0 || channels_ <= 0) return;
    lastArrival_ = now;
    if (!anchored_) {
        // The first samples wait for the start: each run allows it no later
        // than its arrival less all the samples up to its end.
        if (heldBytes_ == 0) firstArrival_ = now;
        Keep(channels, bytes, now);
        const double start = now - Seconds(heldBytes_);
        earliestStart_ = heldRuns_.size() == 1 ? start : std::min(earliestStart_, start);
        // Samples that keep coming faster than real time for long are a
        // backlog being handed over: its count is all there is to date it by.
        if (start_ == Start::AtFirstArrival || StartSettled(now) || Seconds(heldBytes_) >= maxHeld_)
            Settle(sink);
        return;
    }
    if (heldBytes_ > 0) {
        Hold(channels, bytes, now);
        const double lag = now - (Next() + Seconds(heldBytes_));
        if (lag <= tolerance_ || Seconds(heldBytes_) >= maxHeld_) {
            // The rest of a burst came: it was late, not lost. (Samples
            // that keep coming faster than real time for that long are a
            // backlog being handed over, whatever its lag.)
            Release(false, sink);
        } else if (now - flatSince_ >= tolerance_) {
            // The lag stays: the stream lost that time.
            Release(true, sink);
        }
        return;
    }
    const double lag = now - (Next() + Seconds(bytes));
    if (lag < -tolerance_) {
        // Samples from the future by the count: the device's clock runs
        // faster than the wall clock (or the anchor was taken late).
        const double start = std::max(now - Seconds(bytes), lastStart_);
        const double shift = start - Next();
        Anchor(start);
        Emit(channels, bytes, shift, sink);
        return;
    }
    if (lag > tolerance_) {
        Hold(channels, bytes, now);
        return;
    }
    Emit(channels, bytes, 0.0, sink);
}

void CaptureStreamClock::Settle(const Sink& sink) {
    anchored_ = true;
    Anchor(earliestStart_);
    // Run by run, as they came: a device that hands on each run as a block
    // of its own does so from the first.
    PointAtHeld();
    for (const HeldRun& run : heldRuns_) {
        Emit(heldPointers_.data(), run.bytes, 0.0, sink);
        for (auto& pointer : heldPointers_) pointer += run.bytes;
    }
    DropHeld();
}

void CaptureStreamClock::Poll(double now, const Sink& sink) {
    if (!anchored_) {
        if (heldBytes_ > 0 && StartSettled(now)) Settle(sink);
        return;
    }
    if (heldBytes_ <= 0 || now - flatSince_ < tolerance_) return;
    // Nothing more came for a while: the held samples are all there is of
    // the stream's present, and their lag stopped shrinking.
    Release(true, sink);
}

void CaptureStreamClock::Flush(const Sink& sink) {
    if (!anchored_ && heldBytes_ > 0) Settle(sink);
    else Release(false, sink);
}
