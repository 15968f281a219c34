// The gaps in a virtual recorder's recording: recorded time that no file
// holds, whether the channel files could not be written or the encoder fell
// behind and blocks were dropped. One list per recording, one status text,
// one log line as a gap begins and ends, one pair of day-database entries.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "CommonLibrary/WallClockTime.h"
#include "platform/fmt/c_format.h"
#include "recorder/engine/InterruptedCopies.h"
#include "recorder/engine/VirtualRecorder_AudioChannel.h"
#include "recorder/engine/virtual/CVirtualRecorder.h"

// The fraction is cut, not rounded, to milliseconds: 999600 microseconds print as .999. Rounding
// would need a carry into the whole seconds, which are formatted separately.
std::string CVirtualRecorder::TimeText(double epochSeconds) {
    int64_t seconds = 0;
    uint32_t micros = 0;
    WallClockTime::SplitSeconds(epochSeconds, &seconds, &micros);
    return plat::Format("%s.%03u", interruptedcopies::LocalTimeText(static_cast<double>(seconds)).c_str(),
                        micros / 1000);
}

std::string CVirtualRecorder::GapText(const AudioGap& gap) {
    return plat::Format("%s for %.3f s", TimeText(gap.start).c_str(), gap.Length());
}

std::string CVirtualRecorder::CauseText(const AudioGap& gap) {
    switch (gap.cause) {
        case GapCause::FilesNotWritten:
            return plat::Format("the channel files cannot be written (%s)", std::strerror(gap.error));
        case GapCause::EncoderBehind:
            return "the encoder could not keep up; the captured audio was dropped";
        case GapCause::EncoderStalled:
            return "the encoder stalled before the stop";
        case GapCause::InputStalled:
        case GapCause::InputOverrun: {
            // A negative input stands for the whole device; otherwise the zero-based index is
            // shown from one, so input 0 reads "input 1".
            const std::string who = gap.input < 0 ? std::string("the capture device")
                                                  : plat::Format("input %d of the capture device", gap.input + 1);
            const std::string late =
                gap.lateSamples > 0
                    ? plat::Format("; %lld samples that came later were dropped", static_cast<long long>(gap.lateSamples))
                    : std::string();
            return (gap.cause == GapCause::InputStalled ? who + " delivered no audio"
                                                        : who + " overwrote blocks not taken in time") +
                   "; the files hold silence there" + late;
        }
    }
    return "";
}

// Can be told of the same capture gap repeatedly: the id finds the entry already listed and
// updates it in place, and only an unknown id adds one.
void CVirtualRecorder::NoteCaptureGap(const CaptureGap& gap) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    for (AudioGap& mine : gaps_) {
        // Gaps opened through BeginGapLocked are given no capture id here, so only the
        // silence-filled kind is matched by id.
        if (!mine.FilledWithSilence() || mine.captureGap != gap.id) continue;
        // The end of a gap this recording lists (a stop ends it at the stop).
        mine.end = state_ == State::Stopping ? std::min(gap.end, stopTime_) : gap.end;
        // A stop may be set before a gap already listed: with a start of 100.2 and a stop at 100.0
        // the end is raised to 100.2, giving length zero instead of a negative one.
        mine.end = std::max(mine.end, mine.start);
        mine.ongoing = gap.ongoing;
        mine.lateSamples = gap.lateSamples;
        // Once idle, the status tells how the recording ended and must not go back to "Recording".
        if (!gap.ongoing && state_ != State::Idle)
            status_.status = plat::Format("Recording; no audio from %s: %s", GapText(mine).c_str(),
                                          CauseText(mine).c_str());
        return;
    }
    // A gap that belongs to the recording: within it, or running into it.
    if (state_ == State::Idle || (state_ == State::Stopping && gap.start >= stopTime_)) return;
    AudioGap mine;
    // Only the part inside the recording counts: a gap from 95 to 103 in a recording begun at 100
    // is listed from 100.
    mine.start = std::max(gap.start, recordingStart_);
    mine.end = state_ == State::Stopping ? std::min(gap.end, stopTime_) : gap.end;
    // A finished gap that ended before the recording began, say 95 to 98 with a start of 100, is
    // left out. An ongoing one is kept, since later calls move its end.
    if (mine.end < mine.start && !gap.ongoing) return;
    mine.end = std::max(mine.end, mine.start);
    mine.ongoing = gap.ongoing;
    mine.cause = gap.cause == CaptureGap::Cause::Overrun ? GapCause::InputOverrun : GapCause::InputStalled;
    mine.input = gap.input;
    mine.lateSamples = gap.lateSamples;
    mine.captureGap = gap.id;
    gaps_.push_back(mine);
    status_.status = gap.ongoing ? plat::Format("Recording; no audio since %s: %s", TimeText(mine.start).c_str(),
                                                CauseText(mine).c_str())
                                 : plat::Format("Recording; no audio from %s: %s", GapText(mine).c_str(),
                                                CauseText(mine).c_str());
}

// The caller holds stateMutex_. Returns an index because a pointer into gaps_ could dangle when
// the vector grows; -1 means nothing was listed, and callers then keep no gap open.
int CVirtualRecorder::BeginGapLocked(GapCause cause, double start, double end, int error) {
    // Written as a negation so that a NaN time is refused along with an empty or reversed span.
    if (!(end > start)) return -1;
    gaps_.push_back(AudioGap{start, end, true, cause, error});
    status_.status = plat::Format("Recording; audio is being lost since %s: %s", TimeText(start).c_str(),
                                  CauseText(gaps_.back()).c_str());
    return static_cast<int>(gaps_.size()) - 1;
}

// The caller holds stateMutex_ and resets its own index afterwards; an index out of range, such as
// -1, is ignored.
void CVirtualRecorder::EndGapLocked(int index, double end) {
    if (index < 0 || index >= static_cast<int>(gaps_.size())) return;
    AudioGap& gap = gaps_[static_cast<size_t>(index)];
    gap.ongoing = false;
    gap.end = std::max(gap.start, end);
    status_.status = plat::Format("Recording; audio lost from %s: %s", GapText(gap).c_str(), CauseText(gap).c_str());
}

// Works on a copy, so callers can log after releasing stateMutex_. The ongoing flag picks between
// the message for a beginning and the one for an end.
void CVirtualRecorder::LogGap(const AudioGap& gap) {
    if (gap.ongoing)
        LogError(plat::Format("ERROR: CVirtualRecorder \"%s\", audio is being lost from %.3f (%s): %s",
                              location_.c_str(), gap.start, TimeText(gap.start).c_str(), CauseText(gap).c_str()));
    else
        LogError(plat::Format("ERROR: CVirtualRecorder \"%s\", %.3f s of the recording are missing: from %.3f (%s) "
                              "to %.3f (%s); %s",
                              location_.c_str(), gap.Length(), gap.start, TimeText(gap.start).c_str(), gap.end,
                              TimeText(gap.end).c_str(), CauseText(gap).c_str()));
}

// Takes stateMutex_ itself, so the caller must not hold it: the mutex is not recursive. Folds the
// losses of all channels into one gap, which opens with the first failing channel and closes when
// none is losing.
void CVirtualRecorder::TrackLossLocked(double blockStart, double blockEnd,
                                       std::vector<PendingAnnotation>* annotations) {
    bool losing = false;
    double since = 0.0;
    int error = 0;
    for (auto& channel : channels_) {
        double channelSince = 0.0;
        int channelError = 0;
        if (!channel->GetLoss(&channelSince, &channelError)) continue;
        // The earliest loss wins and brings its own error: channels losing since 12.0 and 11.5
        // give 11.5. The first one found is taken unconditionally, as the initial 0.0 is no real
        // time.
        if (!losing || channelSince < since) {
            since = channelSince;
            error = channelError;
        }
        losing = true;
    }
    AudioGap told;
    bool tell = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (losing && lossGap_ < 0) {
            // If the span is empty the index stays negative, and the next block tries again.
            lossGap_ = BeginGapLocked(GapCause::FilesNotWritten, since, blockEnd, error);
            tell = lossGap_ >= 0;
            if (tell) told = gaps_.back();
        } else if (losing) {
            // Further blocks, or further channels failing, only extend the open gap; its start and
            // error stay, and nothing is logged.
            gaps_[static_cast<size_t>(lossGap_)].end = blockEnd;
        } else if (lossGap_ >= 0) {
            // Every channel writes again; the last to do so in a new file
            // named by this block's time.
            EndGapLocked(lossGap_, blockStart);
            told = gaps_[static_cast<size_t>(lossGap_)];
            tell = true;
            lossGap_ = -1;
            // For a loss from 20.0 and a block at 23.0 that writes again, the recording stops at
            // 20.0 and starts at 23.0. The entries are only appended to the caller's list.
            annotations->push_back({"Recording Stopped", told.start});
            annotations->push_back({"Recording Started", blockStart});
        }
    }
    if (tell) LogGap(told);
}

double CVirtualRecorder::GetWrittenEnd() {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return writtenEnd_;
}

// Returns a copy, so the caller can walk it while other threads change the list.
std::vector<CVirtualRecorder::AudioGap> CVirtualRecorder::GetGaps() {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return gaps_;
}

// GetGaps takes stateMutex_, so this must not be called with it held. Lengths are added gap by gap
// without merging overlaps.
double CVirtualRecorder::GetGapSeconds() {
    double total = 0.0;
    for (const AudioGap& gap : GetGaps()) total += gap.Length();
    return total;
}
