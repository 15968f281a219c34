// A capture device's timeline: samples placed by the time they were
// captured, holes filled with silence and reported, overlaps dropped; and
// the gap reports, logged at a bounded rate and every one counted.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/fmt/c_format.h"
#include "recorder/engine/CaptureDevice.h"
#include "recorder/engine/InterruptedCopies.h"

// Only stores the settings. The stream clock receives them in the next ResetTimeline, so a changed
// rate needs that call afterwards.
void CaptureDevice::SetTimelineRate(int32_t rate, double toleranceSeconds, CaptureStreamClock::Start start) {
    plat::MutexLock guard(staging_mutex_);
    timelineRate_ = rate;
    tolerance_ = toleranceSeconds;
    clockStart_ = start;
    timelineStarted_ = false;
}

void CaptureDevice::ResetTimeline() {
    plat::MutexLock guard(staging_mutex_);
    timelineStarted_ = false;
    placedSamples_ = 0;
    staging_.Clear();
    // The channel count comes from the staging element, so AllocateBuffers must have shaped it
    // before this runs.
    streamClock_.Reset(timelineRate_, staging_.GetChannelCount(), tolerance_, clockStart_);
    // The sink reads clockDelivery_ when it runs, which is why each method that drives the stream
    // clock sets that field first. PlaceSamples takes the staging lock itself, so those methods
    // call the stream clock without holding it.
    clockSink_ = [this](const uint8_t* const* channels, int32_t bytes, double firstSampleTime, double shift) {
        if (shift != 0.0) NoteReanchor(nullptr, shift);
        PlaceSamples(channels, bytes, firstSampleTime, clockDelivery_);
    };
}

void CaptureDevice::DeliverLocked(std::unique_lock<plat::Mutex>& lock) {
    // Both are copied under the lock so that the function and its user pointer stay a matching
    // pair.
    CaptureDataCallback callback = callback_;
    void* user = user_;
    // The element belongs to the capture thread between fills; the owner's
    // thread only reshapes it before capturing starts, so the callback runs
    // without the lock (it may call the kind's static operations).
    lock.unlock();
    if (callback) {
        callback(&staging_, user);
        delivered_.fetch_add(1);
    }
    lock.lock();
    // Runs even without a callback, so the block is then discarded uncounted. AppendLocked depends
    // on it: with the filled count still at the block size, take would be 0 and its loop would
    // never end.
    staging_.Clear();
}

// Splits a run over as many blocks as it needs. With 9600-byte blocks, 9000 bytes filled and 2000
// to add, the first pass takes 600 and delivers, and the second puts 1400 into the emptied block.
// The block size must be above 0, which PlaceSamples checks.
void CaptureDevice::AppendLocked(std::unique_lock<plat::Mutex>& lock, const uint8_t* const* channels,
                                 int32_t offset, int32_t bytes) {
    const int32_t count = staging_.GetChannelCount();
    const int32_t size = staging_.GetBytesPerChannel();
    while (bytes > 0) {
        const int32_t filled = staging_.GetFilledBytes();
        const int32_t take = std::min(size - filled, bytes);
        // Dated from the sample count since the origin, so rounding does not add up from block to
        // block. It has to precede the advance of placedSamples_ below.
        if (filled == 0) staging_.SetStartTime(TimelineEndLocked());
        for (int32_t c = 0; c < count; ++c) {
            uint8_t* block = staging_.GetChannelBuffer(c) + filled;
            if (channels && channels[c])
                std::memcpy(block, channels[c] + offset, static_cast<size_t>(take));
            else
                std::memset(block, 0, static_cast<size_t>(take));
        }
        staging_.SetFilledBytes(filled + take);
        placedSamples_ += take / 2;
        offset += take;
        bytes -= take;
        if (filled + take >= size) DeliverLocked(lock);
    }
}

void CaptureDevice::PlaceSamples(const uint8_t* const* channels, int32_t bytes, double firstSampleTime,
                                 Delivery delivery, CaptureGap::Cause holeCause) {
    // Drops an odd trailing byte, so only whole 16-bit samples are placed.
    bytes &= ~1;
    std::unique_lock<plat::Mutex> lock(staging_mutex_);
    if (bytes <= 0 || timelineRate_ <= 0 || staging_.GetChannelCount() <= 0 || staging_.GetBytesPerChannel() <= 0)
        return;
    bool hole = false;
    CaptureGap gap;
    int32_t skip = 0;
    // The first run after a reset sets the origin, so it can be neither late nor early.
    if (!timelineStarted_) {
        timelineStarted_ = true;
        timelineOrigin_ = firstSampleTime;
        placedSamples_ = 0;
    } else {
        const double end = TimelineEndLocked();
        // Runs that follow each other differ by rounding only.
        const int64_t offset = std::llround((firstSampleTime - end) * timelineRate_);
        if (offset > 1) {
            hole = true;
            gap.cause = holeCause;
            gap.start = end;
            gap.end = firstSampleTime;
            // AppendLocked takes a 32-bit byte count, so a long hole goes in parts of at most 1 <<
            // 30 bytes, an even number that keeps samples whole. The silence passes through the
            // callback in full blocks like captured audio.
            for (int64_t left = offset * 2; left > 0;) {
                const auto part = static_cast<int32_t>(std::min<int64_t>(left, 1 << 30));
                AppendLocked(lock, nullptr, 0, part);
                left -= part;
            }
        } else if (offset < -1) {
            // An offset of -480 skips the first 960 bytes. A run lying wholly in delivered time is
            // skipped entirely, and the timeline's end stays where it was.
            skip = static_cast<int32_t>(std::min<int64_t>(-offset * 2, bytes));
            droppedSamples_.fetch_add(skip / 2);
        }
    }
    AppendLocked(lock, channels, skip, bytes - skip);
    // Hands over a partly filled block; the next one starts where its samples ended.
    if (delivery == Delivery::AsPlaced && staging_.GetFilledBytes() > 0) DeliverLocked(lock);
    // ReportGap calls the owner's code, so the staging lock is released first. The owner therefore
    // hears of a hole after the full blocks of its silence were delivered.
    lock.unlock();
    if (hole) ReportGap(gap);
}

void CaptureDevice::TakeArrivedSamples(const uint8_t* const* channels, int32_t bytes, double now, Delivery delivery) {
    clockDelivery_ = delivery;
    streamClock_.Arrive(channels, bytes, now, clockSink_);
}

void CaptureDevice::FlushStreamClock(Delivery delivery) {
    // The sink is empty until the first ResetTimeline, so a flush or poll before any start does
    // nothing.
    if (!clockSink_) return;
    clockDelivery_ = delivery;
    streamClock_.Flush(clockSink_);
}

void CaptureDevice::PollStreamClock(Delivery delivery) {
    if (!clockSink_) return;
    clockDelivery_ = delivery;
    streamClock_.Poll(Now(), clockSink_);
}

void CaptureDevice::NoteReanchor(const char* stream, double shift) {
    // Rare (a stream that lost time, or a device clock that drifted a
    // block's worth): each one is told.
    ErrorLog(plat::Format("%s: the %s clock was set %s by %.3f s to keep the wall clock", GetObjectName().c_str(),
                          stream ? stream : "stream", shift > 0 ? "forward" : "back", std::fabs(shift)),
             LogTypeError);
}

// Passing the returned id in a later report of the same gap, such as its end, keeps it from being
// counted twice.
uint64_t CaptureDevice::ReportGap(CaptureGap gap) {
    CaptureGapCallback callback = nullptr;
    void* user = nullptr;
    {
        std::lock_guard<std::mutex> lock(gapMutex_);
        // Ids start at 1, which leaves 0 to mean a gap not yet numbered.
        if (gap.id == 0) gap.id = gapCount_.fetch_add(1) + 1;
        // The end of every gap is told (a gap still going on when it begins),
        // at most kGapLinesPerMinute lines a minute; the others are counted
        // and the count is told once the minute is over.
        const double now = Now();
        // A window opens with a report, not on the clock's minute. Of 8 reports within one, 5 are
        // logged and 3 held; the first report after it writes the line about those 3, then its
        // own. A wall clock set back also opens a new window, since otherwise lines would be held
        // until it caught up.
        if (now - gapWindowStart_ >= 60.0 || now < gapWindowStart_) {
            if (gapLinesHeld_ > 0)
                ErrorLog(plat::Format("%s: %llu more gap reports in the last minute were not logged one by one; "
                                      "%llu gaps so far",
                                      GetObjectName().c_str(), static_cast<unsigned long long>(gapLinesHeld_),
                                      static_cast<unsigned long long>(gapCount_.load())),
                         LogTypeError);
            gapWindowStart_ = now;
            gapLinesInWindow_ = 0;
            gapLinesHeld_ = 0;
        }
        if (gapLinesInWindow_ < kGapLinesPerMinute) {
            ++gapLinesInWindow_;
            LogGapLine(gap);
        } else {
            ++gapLinesHeld_;
        }
        // Copied here and called after the lock is released, so the callback may install another
        // without deadlock. It gets every report, including those whose line was held.
        callback = gapCallback_;
        user = gapUser_;
    }
    if (callback) callback(gap, user);
    return gap.id;
}

void CaptureDevice::LogGapLine(const CaptureGap& gap) {
    // A negative input stands for the whole device; other inputs count from 0 and are shown from
    // 1.
    const std::string who = gap.input < 0 ? std::string("the device") : plat::Format("input %d", gap.input + 1);
    const std::string what = gap.cause == CaptureGap::Cause::Overrun
                                 ? "blocks of " + who + " were overwritten before they were taken (an overrun)"
                                 : who + " delivered no audio";
    const std::string when = interruptedcopies::LocalTimeText(gap.start);
    // An ongoing gap has no final length yet, so only its start is told.
    if (gap.ongoing) {
        ErrorLog(plat::Format("%s: gap %llu: %s since %.3f (%s); silence fills it", GetObjectName().c_str(),
                              static_cast<unsigned long long>(gap.id), what.c_str(), gap.start, when.c_str()),
                 LogTypeError);
        return;
    }
    ErrorLog(plat::Format("%s: gap %llu: %s for %.3f s from %.3f (%s); silence fills it (%lld samples that came "
                          "later for that time were dropped)",
                          GetObjectName().c_str(), static_cast<unsigned long long>(gap.id), what.c_str(),
                          gap.Length(), gap.start, when.c_str(), static_cast<long long>(gap.lateSamples)),
             LogTypeError);
}
