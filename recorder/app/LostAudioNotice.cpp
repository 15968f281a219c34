#include "recorder/app/LostAudioNotice.h"

#include <algorithm>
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

bool DiskFull(const Gap& gap) {
    return gap.cause == Cause::FilesNotWritten && (gap.error == ENOSPC || gap.error == EDQUOT);
}

// Files that cannot be written are not being recorded; blocks the encoder
// had to drop are lost.
std::string WarningText(const Gap& gap) {
    const char* what = gap.cause == Cause::FilesNotWritten ? "audio is not being recorded" : "audio lost";
    return plat::Format("WARNING: %s \u2014 %s since %s", LostAudioNotice::CauseNow(gap).c_str(), what,
                        LostAudioNotice::TimeOfDay(gap.start).c_str());
}

// The gaps that have ended, over every recorder: their sum, how many, and
// the latest of them.
struct EndedGaps {
    double seconds = 0.0;
    int count = 0;
    const Gap* last = nullptr;
};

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

std::string LostText(const EndedGaps& ended) {
    const Gap& last = *ended.last;
    const std::string span = plat::Format("from %s to %s (%s)", LostAudioNotice::TimeOfDay(last.start).c_str(),
                                          LostAudioNotice::TimeOfDay(last.end).c_str(),
                                          LostAudioNotice::CauseThen(last).c_str());
    if (ended.count == 1)
        return plat::Format("Audio lost in this recording: %s, %s", LostAudioNotice::DurationText(ended.seconds).c_str(),
                            span.c_str());
    return plat::Format("Audio lost in this recording: %s in %d gaps, the last %s",
                        LostAudioNotice::DurationText(ended.seconds).c_str(), ended.count, span.c_str());
}

// The encoder's backlog or the capture's lag, when either has grown past
// its warning.
bool FallingBehind(const RecordingSessionStatus& status, std::string* text) {
    double backlog = 0.0;
    for (const auto& recorder : status.recorders)
        if (recorder.encoderFallingBehind) backlog = std::max(backlog, recorder.encoderBacklogSeconds);
    if (backlog > 0.0) {
        *text = plat::Format("CAUTION: The recorder is falling behind \u2014 %s of audio waiting to be written",
                             LostAudioNotice::DurationText(backlog).c_str());
        return true;
    }
    if (status.captureFallingBehind) {
        *text = plat::Format("CAUTION: The audio device is running late \u2014 %s behind",
                             LostAudioNotice::DurationText(status.captureLagSeconds).c_str());
        return true;
    }
    return false;
}

}  // namespace

std::string LostAudioNotice::CauseNow(const Gap& gap) {
    switch (gap.cause) {
        case Cause::FilesNotWritten:
            if (DiskFull(gap)) return "The disk is full";
            if (gap.error == EROFS) return "The disk has become read-only";
            return plat::Format("The recording files cannot be written (%s)", std::strerror(gap.error));
        case Cause::EncoderBehind:
            return "The recorder is falling behind";
        case Cause::EncoderStalled:
            return "The recorder has stalled";
    }
    return "Audio is being lost";
}

std::string LostAudioNotice::CauseThen(const Gap& gap) {
    switch (gap.cause) {
        case Cause::FilesNotWritten:
            if (DiskFull(gap)) return "the disk was full";
            if (gap.error == EROFS) return "the disk had become read-only";
            return plat::Format("the recording files could not be written: %s", std::strerror(gap.error));
        case Cause::EncoderBehind:
            return "the recorder fell behind";
        case Cause::EncoderStalled:
            return "the recorder stalled";
    }
    return "audio was lost";
}

std::string LostAudioNotice::DurationText(double seconds) {
    if (!(seconds > 0.0)) return "0 s";
    if (seconds < 9.95) return plat::Format("%.1f s", seconds);
    const auto whole = static_cast<long long>(std::llround(seconds));
    if (whole < 60) return plat::Format("%lld s", whole);
    if (whole < 3600) return plat::Format("%lld min %02lld s", whole / 60, whole % 60);
    return plat::Format("%lld h %02lld min", whole / 3600, whole % 3600 / 60);
}

std::string LostAudioNotice::TimeOfDay(double epochSeconds) {
    const auto instant = static_cast<std::time_t>(std::floor(epochSeconds));
    std::tm local{};
    localtime_r(&instant, &local);
    return GUI_VirtualRecorder_CWnd::ClockText(true, local);
}

void LostAudioNotice::Reset() {
    toldBegun_.clear();
    toldEnded_.clear();
    toldBehind_ = false;
}

bool LostAudioNotice::Update(const RecordingSessionStatus& status, std::vector<std::string>* log) {
    Notice next;
    // A stop still completes the files: what it loses counts too.
    if (status.state != State::Recording && status.state != State::Stopping) {
        Reset();
    } else {
        const Gap* ongoing = nullptr;
        for (size_t r = 0; r < status.recorders.size(); ++r) {
            const auto& recorder = status.recorders[r];
            for (size_t g = 0; g < recorder.gaps.size(); ++g) {
                const Gap& gap = recorder.gaps[g];
                const GapKey key{r, g};
                if (gap.ongoing) {
                    if (!ongoing || gap.start < ongoing->start) ongoing = &gap;
                    if (toldBegun_.insert(key).second) log->push_back(WarningText(gap) + " (" + recorder.location + ")");
                } else if (toldEnded_.insert(key).second) {
                    toldBegun_.insert(key);
                    log->push_back(plat::Format("Audio lost in this recording (%s): %s, from %s to %s (%s)",
                                                recorder.location.c_str(), DurationText(gap.Length()).c_str(),
                                                TimeOfDay(gap.start).c_str(), TimeOfDay(gap.end).c_str(),
                                                CauseThen(gap).c_str()));
                }
            }
        }
        const EndedGaps ended = Ended(status);
        const std::string lost = ended.count > 0 ? LostText(ended) : std::string();
        std::string behind;
        const bool falling = FallingBehind(status, &behind);
        if (falling && !toldBehind_) log->push_back(behind);
        toldBehind_ = falling;
        if (ongoing) {
            next = {Kind::Warning, WarningText(*ongoing), lost};
        } else if (falling) {
            next = {Kind::Caution, behind, lost};
        } else if (!lost.empty()) {
            next = {Kind::Lost, lost, ""};
        }
    }
    if (next == notice_) return false;
    notice_ = std::move(next);
    return true;
}
