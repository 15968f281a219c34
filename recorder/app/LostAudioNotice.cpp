/*
 * Boils each status snapshot down to one notice for the window and to log lines. Update does the
 * work: during a recording or its stop it walks the gaps of each recorder, logs what has not been
 * told yet and picks the most urgent thing to show; otherwise it shows the folder problem or the
 * last recording's result. That result is prepared beforehand by SetLastRecording from the final
 * snapshot and waits in lastRecording_ for the next Update. The told sets and the behind flag
 * carry over between snapshots, so one object must see them in order.
 */
#include "recorder/app/LostAudioNotice.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/fmt/c_format.h"
#include "recorder/app/GUI_VirtualRecorder_CWnd.h"

namespace {

using Gap = CVirtualRecorder::AudioGap;
using Cause = CVirtualRecorder::GapCause;
using State = RecordingSessionStatus::State;

// A used-up quota (EDQUOT) reads as a full disk too. The error number counts only for files that
// could not be written.
bool DiskFull(const Gap& gap) {
    return gap.cause == Cause::FilesNotWritten && (gap.error == ENOSPC || gap.error == EDQUOT);
}

// Files that cannot be written are not being recorded; blocks the encoder
// had to drop are lost.
const char* WhatHappens(const Gap& gap) {
    return gap.cause == Cause::FilesNotWritten ? "not being recorded" : "being lost";
}

std::string Since(const Gap& gap) { return LostAudioNotice::TimeOfDay(gap.start); }

// The gaps that have ended, over every recorder: their sum, how many, and
// the latest of them.
struct EndedGaps {
    double seconds = 0.0;
    int count = 0;
    const Gap* last = nullptr;
};

// The result's last points into status, so it must not outlive the snapshot. Of gaps that end at
// the same instant, the first one found stays the latest.
EndedGaps Ended(const RecordingSessionStatus& status) {
    EndedGaps ended;
    for (const auto& recorder : status.recorders) {
        for (const Gap& gap : recorder.gaps) {
            if (gap.ongoing) continue;
            ended.seconds += gap.Length();
            ++ended.count;
            if (!ended.last || gap.end > ended.last->end) ended.last = &gap;
        }
    }
    return ended;
}

// Needs at least one ended gap, because last is dereferenced without a check; Update calls it only
// when the count is above zero.
LostAudioNotice::Notice LostNotice(const EndedGaps& ended) {
    const Gap& last = *ended.last;
    const std::string total = LostAudioNotice::DurationText(ended.seconds);
    const std::string span = plat::Format("from %s to %s, because %s.", LostAudioNotice::TimeOfDay(last.start).c_str(),
                                          LostAudioNotice::TimeOfDay(last.end).c_str(),
                                          LostAudioNotice::CauseThen(last).c_str());
    if (ended.count == 1) return {LostAudioNotice::Kind::Lost, "Audio lost in this recording: " + total, "Lost " + span};
    return {LostAudioNotice::Kind::Lost,
            plat::Format("Audio lost in this recording: %s in %d gaps", total.c_str(), ended.count),
            "The last one " + span};
}

// The encoder's backlog or the capture's lag, when either has grown past
// its warning: the caution's two lines.
bool FallingBehind(const RecordingSessionStatus& status, std::string* headline, std::string* detail) {
    // The worst backlog among the flagged recorders is told. It comes before a late capture, so
    // with both under way only the backlog is shown. The two strings are written only when the
    // result is true.
    double backlog = 0.0;
    for (const auto& recorder : status.recorders)
        if (recorder.encoderFallingBehind) backlog = std::max(backlog, recorder.encoderBacklogSeconds);
    if (backlog > 0.0) {
        *headline = "CAUTION: The recorder is falling behind";
        *detail = LostAudioNotice::DurationText(backlog) + " of audio waiting to be written.";
        return true;
    }
    if (status.captureFallingBehind) {
        *headline = "CAUTION: The audio device is running late";
        *detail = "Its audio arrives " + LostAudioNotice::DurationText(status.captureLagSeconds) + " behind the clock.";
        return true;
    }
    return false;
}

// A gap's cause as it stands and as it was.
struct CauseWords {
    // The first follows "WARNING: " and starts with a capital; the second continues a sentence
    // after "because" and starts in lower case. Neither ends with a full stop, since the callers
    // add what follows.
    std::string now, then;
};

CauseWords WordsFor(const Gap& gap) {
    switch (gap.cause) {
        case Cause::FilesNotWritten:
            if (DiskFull(gap)) return {"The disk is full", "the disk was full"};
            if (gap.error == EROFS) return {"The disk has become read-only", "the disk had become read-only"};
            return {plat::Format("The recording files cannot be written (%s)", std::strerror(gap.error)),
                    plat::Format("the recording files could not be written: %s", std::strerror(gap.error))};
        case Cause::EncoderBehind:
            return {"The recorder is falling behind", "the recorder fell behind"};
        case Cause::EncoderStalled:
            return {"The recorder has stalled", "the recorder stalled"};
        case Cause::InputStalled:
            // Inputs count from 0 here and from 1 for the reader: input 0 is told as "Input 1". A
            // negative number names no input, so the device as a whole is blamed.
            if (gap.input >= 0)
                return {plat::Format("Input %d delivers no audio", gap.input + 1),
                        plat::Format("input %d delivered no audio", gap.input + 1)};
            return {"The audio device delivers no audio", "the audio device delivered no audio"};
        case Cause::InputOverrun:
            return {"The audio device is overrunning", "the audio device overran"};
    }
    // Reached only by a cause value that has no case above.
    return {"Audio is being lost", "audio was lost"};
}

}  // namespace

std::string LostAudioNotice::CauseNow(const Gap& gap) { return WordsFor(gap).now; }

std::string LostAudioNotice::CauseThen(const Gap& gap) { return WordsFor(gap).then; }

std::string LostAudioNotice::DurationText(double seconds) {
    // Written as a negation so that NaN ends up here as well, together with zero and negative
    // lengths.
    if (!(seconds > 0.0)) return "0 s";
    // The limit is 9.95 and not 10 because one decimal would turn 9.96 into "10.0 s"; from here on
    // whole seconds are used, giving "10 s".
    if (seconds < 9.95) return plat::Format("%.1f s", seconds);
    // Rounding comes before the choice of unit, so 59.6 becomes 60 and reads "1 min 00 s", never
    // "60 s".
    const auto whole = static_cast<long long>(std::llround(seconds));
    if (whole < 60) return plat::Format("%lld s", whole);
    if (whole < 3600) return plat::Format("%lld min %02lld s", whole / 60, whole % 60);
    // The seconds left over are cut, not rounded: 3725 gives 1 hour, then 125 / 60 = 2, so "1 h 02
    // min".
    return plat::Format("%lld h %02lld min", whole / 3600, whole % 3600 / 60);
}

std::string LostAudioNotice::TimeOfDay(double epochSeconds) {
    // floor drops the fraction downwards, so the clock shows a second only once it has been
    // reached.
    const auto instant = static_cast<std::time_t>(std::floor(epochSeconds));
    std::tm local{};
    localtime_r(&instant, &local);
    return GUI_VirtualRecorder_CWnd::ClockText(true, local);
}

void LostAudioNotice::SetLastRecording(const RecordingSessionStatus& final, double startedAt, double stoppedAt) {
    // Cleared first, so that a recording without loss does not leave the one before it on show.
    ClearLastRecording();
    // Every recorder records the same time: the one that lost most tells.
    double lost = 0.0;
    int count = 0;
    Gap last;
    std::string location;
    for (const auto& recorder : final.recorders) {
        double sum = 0.0;
        int gaps = 0;
        Gap latest;
        // Taken by copy, because its start and end are clipped to the recording below.
        for (Gap gap : recorder.gaps) {
            // A gap still open at the stop ends with the recording.
            if (gap.ongoing || gap.end < gap.start) gap.end = stoppedAt;
            // A startedAt of zero or less stands for an unknown start; the gap's own start is then
            // kept.
            if (startedAt > 0.0) gap.start = std::max(gap.start, startedAt);
            gap.end = std::min(gap.end, stoppedAt);
            // Drops what the clipping leaves empty. For a recording from 100 to 160, a gap from 90
            // to 105 counts as 5 s, while one from 165 to 170 gets the end 160, before its start,
            // and is skipped.
            if (gap.end <= gap.start) continue;
            sum += gap.Length();
            ++gaps;
            if (gap.end >= latest.end) latest = gap;
        }
        // Strictly more is needed, so equal losses keep the first recorder, and with no loss at
        // all the count stays 0.
        if (sum > lost) {
            lost = sum;
            count = gaps;
            last = latest;
            location = recorder.location;
        }
    }
    // Lost audio outranks a slow camera, which is then only logged.
    TellSlowCamera(final, stoppedAt);
    // TellSlowCamera has run by now, so a slow camera's notice stands when nothing was lost.
    // Otherwise the assignments below replace that notice, while its log line remains.
    if (count == 0) return;
    const double length = startedAt > 0.0 ? stoppedAt - startedAt : lost;
    // Half a second of tolerance at the edges: 59.6 s lost out of 60 s still counts as the whole
    // recording.
    const bool whole = lost >= length - 0.5;
    const std::string span = plat::Format("from %s to %s, because %s.", TimeOfDay(last.start).c_str(),
                                          TimeOfDay(last.end).c_str(), CauseThen(last).c_str());
    if (whole) {
        lastRecording_ = {Kind::Lost, "The last recording was lost: nothing of its " + DurationText(length) +
                                          " was written",
                          "Lost " + span};
    } else {
        const std::string gaps = count > 1 ? plat::Format(" in %d gaps", count) : std::string();
        lastRecording_ = {Kind::Lost,
                          "The last recording lost " + DurationText(lost) + " of its " + DurationText(length) + gaps,
                          (count > 1 ? "The last one " : "Lost ") + span};
    }
    lastRecordingLog_.push_back(plat::Format("Audio lost in the recording stopped at %s (%s): %s of %s",
                                             TimeOfDay(stoppedAt).c_str(), location.c_str(),
                                             DurationText(lost).c_str(), DurationText(length).c_str()));
}

// Adds to the log and sets the notice, so it has to run after ClearLastRecording and before a loss
// is written over it.
void LostAudioNotice::TellSlowCamera(const RecordingSessionStatus& final, double stoppedAt) {
    // The camera furthest short of its rate tells.
    const RecordingSessionStatus::Recorder* slowest = nullptr;
    for (const auto& recorder : final.recorders) {
        // Leaves out cameras with no rate held and those that reached theirs. What remains has
        // both numbers above zero, which the comparison below relies on.
        if (recorder.videoFramesHeld <= 0 || recorder.videoFramesHeld >= recorder.videoFramesAsked) continue;
        // Compares held / asked by cross-multiplying, without fractions: 12 of 25 against 20 of 30
        // gives 12 * 30 = 360 < 20 * 25 = 500, so the first is slower. The 64-bit factor keeps the
        // product from overflowing.
        if (!slowest || int64_t{recorder.videoFramesHeld} * slowest->videoFramesAsked <
                            int64_t{slowest->videoFramesHeld} * recorder.videoFramesAsked)
            slowest = &recorder;
    }
    if (!slowest) return;
    const std::string whose = slowest->location.empty() ? "The camera" : "The camera of " + slowest->location;
    const std::string detail =
        plat::Format("%s delivered %d of the %d frames a second asked for; its video plays at %d a second.",
                     whose.c_str(), slowest->videoFramesHeld, slowest->videoFramesAsked, slowest->videoFramesHeld);
    lastRecordingLog_.push_back(plat::Format("Camera short of its rate in the recording stopped at %s (%s): %d of %d "
                                             "frames a second",
                                             TimeOfDay(stoppedAt).c_str(), slowest->location.c_str(),
                                             slowest->videoFramesHeld, slowest->videoFramesAsked));
    lastRecording_ = {Kind::Caution, "The camera was slow in the last recording", detail};
}

// Gap keys are mere positions, and these begin at 0 again in the next recording. Without
// forgetting them, its first gaps would pass for already told.
void LostAudioNotice::Reset() {
    toldBegun_.clear();
    toldEnded_.clear();
    toldBehind_ = false;
}

// The caller must give a log while a recording runs, as it is used without a null check. Lines can
// be added even when the result is false: a second gap that opens during an older one is logged
// but leaves the notice as it was.
bool LostAudioNotice::Update(const RecordingSessionStatus& status, std::vector<std::string>* log) {
    Notice next;
    // A stop still completes the files: what it loses counts too.
    if (status.state != State::Recording && status.state != State::Stopping) {
        Reset();
        if (!folderProblem_.empty()) {
            std::string detail = folderProblem_;
            // The cast to unsigned char is needed because toupper is undefined for negative
            // values, which bytes of UTF-8 text can be.
            if (!detail.empty()) detail[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(detail[0])));
            next = {Kind::Warning, "WARNING: Nothing can be recorded",
                    detail + ". Nothing is recorded until it can be written."};
        } else {
            next = lastRecording_;
        }
    } else {
        const Gap* ongoing = nullptr;
        for (size_t r = 0; r < status.recorders.size(); ++r) {
            const auto& recorder = status.recorders[r];
            for (size_t g = 0; g < recorder.gaps.size(); ++g) {
                const Gap& gap = recorder.gaps[g];
                // A gap is known by its place in the lists. Telling it once depends on the places
                // staying the same from one snapshot to the next.
                const GapKey key{r, g};
                if (gap.ongoing) {
                    // The open gap that began first is the one shown, so the "since" time covers
                    // the whole trouble.
                    if (!ongoing || gap.start < ongoing->start) ongoing = &gap;
                    // insert reports true only for a key not yet in the set, which makes this line
                    // appear once per gap.
                    if (toldBegun_.insert(key).second)
                        log->push_back(plat::Format("WARNING: %s \u2014 audio is %s since %s (%s)",
                                                    CauseNow(gap).c_str(), WhatHappens(gap), Since(gap).c_str(),
                                                    recorder.location.c_str()));
                } else if (toldEnded_.insert(key).second) {
                    // A gap may open and close between two snapshots. It then gets only the line
                    // about its end, and is marked as begun as well.
                    toldBegun_.insert(key);
                    log->push_back(plat::Format("Audio lost in this recording (%s): %s, from %s to %s (%s)",
                                                recorder.location.c_str(), DurationText(gap.Length()).c_str(),
                                                TimeOfDay(gap.start).c_str(), TimeOfDay(gap.end).c_str(),
                                                CauseThen(gap).c_str()));
                }
            }
        }
        const EndedGaps ended = Ended(status);
        // Under a warning or a caution, what was lost before in a few words.
        const std::string before =
            ended.count > 0 ? "  Lost so far in this recording: " + DurationText(ended.seconds) + "." : "";
        std::string behind, behindDetail;
        const bool falling = FallingBehind(status, &behind, &behindDetail);
        // Logged only when the falling behind starts. The flag is taken back once it is over, so a
        // later stretch gets its own line.
        if (falling && !toldBehind_) log->push_back(behind + " \u2014 " + behindDetail);
        toldBehind_ = falling;
        // Order of urgency: an open gap, then falling behind, then what is already lost. With none
        // of these, next stays empty and the window shows nothing.
        if (ongoing) {
            next = {Kind::Warning, "WARNING: " + CauseNow(*ongoing),
                    plat::Format("Audio is %s since %s.", WhatHappens(*ongoing), Since(*ongoing).c_str()) + before};
        } else if (falling) {
            next = {Kind::Caution, behind, behindDetail + before};
        } else if (ended.count > 0) {
            next = LostNotice(ended);
        }
    }
    // Compares kind and both texts, so the caller redraws only when something visible has changed.
    if (next == notice_) return false;
    notice_ = std::move(next);
    return true;
}
