// The pairing of the sound-server device's two streams by time: each
// stream's runs, dated by its own clock, are laid on one axis of the wall
// clock, and blocks leave when both streams filled them or when the wall
// clock has passed them by the pair's wait (the stream that stalled is
// filled with silence, a gap of its input).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "recorder/engine/capture/WasapiCaptureDevice.h"

void WasapiCaptureDevice::ResetPairLocked() {
    const int32_t blockSamples = blockBytes_ / 2;
    // A stream is anchored again when it drifts by a block, and never by
    // less than the recorder's 0.1-s block.
    const double tolerance = std::max(samplingRate_ > 0 ? static_cast<double>(blockSamples) / samplingRate_ : 0.0, 0.1);
    for (Side& side : sides_) {
        side.clock.Reset(samplingRate_, 1, tolerance);
        side.pending.assign(static_cast<size_t>(kPairBlocks + 2) * static_cast<size_t>(std::max(blockBytes_, 0)), 0);
        side.fill = 0;
        side.delivered = false;
        side.stalled = false;
        side.stall = CaptureGap();
    }
    for (int s = 0; s < 2; ++s) {
        sides_[s].sink = [this, s](const uint8_t* const* channels, int32_t bytes, double time, double shift) {
            PlaceRunLocked(s, channels[0], bytes, time, shift);
        };
    }
    axisStarted_ = false;
    origin_ = 0.0;
    base_ = 0;
}

bool WasapiCaptureDevice::OnPacket(int side, const uint8_t* bytes, int32_t count, int32_t* taken) {
    plat::MutexLock guard(pairMutex_);
    *taken = 0;
    if (blockBytes_ <= 0 || side >= SideCount()) return true;
    // Everything is taken: samples find their place by their time.
    const int32_t whole = count & ~1;
    *taken = whole;
    const double now = Now();
    sides_[side].clock.Arrive(&bytes, whole, now, sides_[side].sink);
    // The other stream's held samples may be due, whether or not it spoke.
    if (SideCount() == 2) sides_[1 - side].clock.Poll(now, sides_[1 - side].sink);
    DispatchLocked(now);
    return true;
}

void WasapiCaptureDevice::PlaceRunLocked(int s, const uint8_t* bytes, int32_t count, double firstSampleTime,
                                         double shift) {
    if (shift != 0.0) NoteReanchor(s == 0 ? "input stream" : "loopback stream", shift);
    if (!axisStarted_) {
        axisStarted_ = true;
        origin_ = firstSampleTime;
        base_ = 0;
    }
    Side& side = sides_[s];
    const int64_t samples = count / 2;
    const int64_t at = std::llround((firstSampleTime - origin_) * samplingRate_);
    const int64_t next = base_ + side.fill / 2;
    int64_t skip = 0;
    if (at < next) {
        // Time this stream already filled (or that left already): with
        // silence while it stalled, or with its own samples when its clock
        // was set back. Never appended after it.
        skip = std::min(next - at, samples);
        if (side.stalled)
            side.stall.lateSamples += skip;
        else
            AddDroppedSamples(skip);
    } else if (at > next + 1) {
        // The stream lost time (its clock set forward): silence fills it, a
        // gap reported once it ends below. A stream's first samples coming
        // after the other's are no gap.
        if (side.delivered && !side.stalled) {
            side.stalled = true;
            side.stall = CaptureGap();
            side.stall.input = s;
            side.stall.start = TimeAt(next);
        }
        PadLocked(s, at);
    }
    if (skip >= samples) return;
    if (side.stalled) EndStallLocked(s, std::max(at, next));
    side.delivered = true;
    const uint8_t* from = bytes + skip * 2;
    int32_t left = static_cast<int32_t>((samples - skip) * 2);
    while (left > 0) {
        const auto room = static_cast<int32_t>(side.pending.size()) - side.fill;
        if (room <= 0) {
            // Far ahead of its partner: the oldest block leaves now.
            for (int o = 0; o < SideCount(); ++o)
                if (o != s) PadLocked(o, base_ + blockBytes_ / 2);
            DeliverBlockLocked();
            continue;
        }
        const int32_t n = std::min(room, left);
        std::memcpy(side.pending.data() + side.fill, from, static_cast<size_t>(n));
        side.fill += n;
        from += n;
        left -= n;
    }
}

void WasapiCaptureDevice::PadLocked(int s, int64_t to) {
    Side& side = sides_[s];
    while (base_ + side.fill / 2 < to) {
        const auto room = static_cast<int32_t>(side.pending.size()) - side.fill;
        if (room <= 0) {
            // A hole longer than the pair holds: the blocks in it leave.
            for (int o = 0; o < SideCount(); ++o)
                if (o != s) PadLocked(o, base_ + blockBytes_ / 2);
            DeliverBlockLocked();
            continue;
        }
        const auto n = static_cast<int32_t>(std::min<int64_t>(room, (to - base_) * 2 - side.fill));
        std::memset(side.pending.data() + side.fill, 0, static_cast<size_t>(n));
        side.fill += n;
        paddedBytes_ += static_cast<uint64_t>(n);
    }
}

void WasapiCaptureDevice::EndStallLocked(int s, int64_t at) {
    Side& side = sides_[s];
    side.stall.end = std::max(side.stall.start, TimeAt(at));
    side.stall.ongoing = false;
    ReportGap(side.stall);
    side.stall = CaptureGap();
    side.stalled = false;
}

void WasapiCaptureDevice::DispatchLocked(double now) {
    if (!axisStarted_) return;
    const int32_t sides = SideCount();
    for (;;) {
        bool full = true;
        for (int s = 0; s < sides; ++s) full = full && sides_[s].fill >= blockBytes_;
        if (full) {
            DeliverBlockLocked();
            continue;
        }
        if (sides < 2) return;
        // The wall clock is past the block by more than the pair waits: the
        // stream that has not filled it stalled.
        const int64_t wall = std::llround((now - origin_) * samplingRate_);
        const int64_t blockSamples = blockBytes_ / 2;
        if (wall < base_ + blockSamples * kPairBlocks) return;
        for (int s = 0; s < sides; ++s) {
            Side& side = sides_[s];
            if (side.fill >= blockBytes_) continue;
            if (!side.stalled) {
                // Told at once: the stream may stay silent for long.
                side.stalled = true;
                side.stall = CaptureGap();
                side.stall.input = s;
                side.stall.start = TimeAt(base_ + side.fill / 2);
                side.stall.end = side.stall.start;
                side.stall.ongoing = true;
                side.stall.id = ReportGap(side.stall);
            }
            PadLocked(s, base_ + blockSamples);
        }
        DeliverBlockLocked();
    }
}

void WasapiCaptureDevice::DeliverBlockLocked() {
    const uint8_t* channels[2] = {sides_[0].pending.data(), sides_[1].pending.data()};
    const int32_t sides = SideCount();
    for (int s = 0; s < sides; ++s) {
        Side& side = sides_[s];
        // A stream short of the block when it must leave is made whole.
        if (side.fill < blockBytes_) {
            std::memset(side.pending.data() + side.fill, 0, static_cast<size_t>(blockBytes_ - side.fill));
            paddedBytes_ += static_cast<uint64_t>(blockBytes_ - side.fill);
            side.fill = blockBytes_;
        }
    }
    PlaceSamples(channels, blockBytes_, TimeAt(base_), Delivery::WholeBlocks);
    for (int s = 0; s < sides; ++s) {
        Side& side = sides_[s];
        std::memmove(side.pending.data(), side.pending.data() + blockBytes_, static_cast<size_t>(side.fill - blockBytes_));
        side.fill -= blockBytes_;
    }
    base_ += blockBytes_ / 2;
}

void WasapiCaptureDevice::EndPairLocked() {
    for (int s = 0; s < SideCount(); ++s)
        if (sides_[s].stalled) EndStallLocked(s, base_ + sides_[s].fill / 2);
}
