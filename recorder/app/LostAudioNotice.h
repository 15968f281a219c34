#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "recorder/engine/session/RecordingSession.h"

// What the recorder window tells the clerk about audio the recording is
// losing, worked out from the session's once-a-second status snapshot (no
// call into the engine). While a gap is under way: a warning with its cause
// in plain words and the time it began. Once it has ended: how much audio
// the recording has lost, kept until the recording stops. While the encoder
// or the capture falls behind without a gap yet: a caution. Each gap's
// beginning and end, and each stretch of falling behind, gives one log line.
// Outside a recording: that the recordings folder cannot be written (the
// owner says so), else how much the last recording lost, until the next
// recording starts; after a recording that lost nothing, a camera that
// delivered fewer frames a second than asked. GUI thread only.
class LostAudioNotice {
public:
    enum class Kind { None, Lost, Caution, Warning };  // in rising urgency
    struct Notice {
        Kind kind = Kind::None;
        std::string headline;  // what happened, in a few words
        std::string detail;    // since when, how much, why
        bool operator==(const Notice&) const = default;
    };

    // Takes a snapshot. True when the notice changed; lines to log (each
    // said once) are appended to log.
    bool Update(const RecordingSessionStatus& status, std::vector<std::string>* log);
    const Notice& Current() const { return notice_; }

    // The reason the recordings folder cannot be written, with its path
    // (empty: it can); shown outside a recording.
    void SetFolderProblem(const std::string& error) { folderProblem_ = error; }
    // The last recording's final snapshot, from its start to its stop
    // (epoch seconds): what it lost is shown until ClearLastRecording.
    void SetLastRecording(const RecordingSessionStatus& final, double startedAt, double stoppedAt);
    void ClearLastRecording() { lastRecording_ = {}; lastRecordingLog_.clear(); }
    // The line to log about the last recording's loss (empty: none).
    const std::vector<std::string>& LastRecordingLog() const { return lastRecordingLog_; }

    // The cause in plain words, as it stands ("The disk is full") and as it
    // was ("the disk was full").
    static std::string CauseNow(const CVirtualRecorder::AudioGap& gap);
    static std::string CauseThen(const CVirtualRecorder::AudioGap& gap);
    // "2.5 s", "42 s", "3 min 05 s", "1 h 02 min".
    static std::string DurationText(double seconds);
    // The local time of day of an instant, as the panel's clock shows it.
    static std::string TimeOfDay(double epochSeconds);

private:
    using GapKey = std::pair<size_t, size_t>;  // recorder, gap
    void Reset();
    // The camera furthest short of the frames a second asked for, if any:
    // logged, and made the last recording's notice.
    void TellSlowCamera(const RecordingSessionStatus& final, double stoppedAt);

    Notice notice_;
    std::set<GapKey> toldBegun_;
    std::set<GapKey> toldEnded_;
    bool toldBehind_ = false;
    std::string folderProblem_;
    Notice lastRecording_;
    std::vector<std::string> lastRecordingLog_;
};
