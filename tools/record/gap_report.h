#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "recorder/engine/session/RecordingSession.h"

// Tells on standard error, while recording, when a recorder's recording gets
// a gap (recorded time no file holds: the channel files cannot be written,
// or the encoder fell behind and audio was dropped) and when it goes on in
// new files; at the end, every gap of the recording.
class GapReport {
public:
    // Called with each status snapshot taken while recording.
    void Report(const RecordingSessionStatus& status);
    // Every gap in the stopped session's recordings, and a capture that fell
    // behind real time; true when some recorded time is missing.
    bool Summarize(const RecordingSessionStatus& status);

private:
    std::map<std::string, size_t> told_;
    std::map<std::string, bool> ongoing_;
};
