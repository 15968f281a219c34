/*
 * Answers the main window's questions about recording from a fresh session snapshot each time,
 * keeping no state between calls. The session is asked for anew on every call, so one that opens
 * or goes away later is noticed.
 */
#include "recorder/app/SessionRecordingState.h"

#include "recorder/engine/session/RecordingSession.h"

namespace {

// False for no session and for one without recorders. Only after true may the callers read
// recorders[0].
bool FirstRecorder(RecordingSession* session, RecordingSessionStatus* status) {
    if (!session) return false;
    *status = session->GetStatus();
    return !status->recorders.empty();
}

}  // namespace

SessionRecordingState::SessionRecordingState(std::function<RecordingSession*()> session, std::string mediaPath)
    : session_(std::move(session)), mediaPath_(std::move(mediaPath)) {}

bool SessionRecordingState::HasVirtualRecorder() const {
    RecordingSessionStatus status;
    return FirstRecorder(session_(), &status);
}

bool SessionRecordingState::IsFirstRecorderRecording() const {
    RecordingSessionStatus status;
    if (!FirstRecorder(session_(), &status)) return false;
    using State = RecordingSessionStatus::State;
    return status.recorders[0].recording || status.state == State::Recording || status.state == State::Stopping;
}

int SessionRecordingState::FirstRecorderChannelCount() const {
    RecordingSessionStatus status;
    if (!FirstRecorder(session_(), &status)) return 0;
    // A recorder with channels also has the mix of them.
    const int32_t withMix = status.recorders[0].channels;
    // The mix is taken off again: 9 channels give 8, and 0 stays 0 instead of becoming -1.
    return withMix > 0 ? withMix - 1 : 0;
}
