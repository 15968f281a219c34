#pragma once
#include <functional>
#include <string>

#include "recorder/app/AviCopyExport.h"

class RecordingSession;

// The recording state the main window's commands ask about, read from the
// window's recording session through its snapshot (safe on the GUI thread
// while the session works on its own thread). Before the session has opened,
// and after it is gone, there is no virtual recorder.
class SessionRecordingState : public IFrameRecordingState {
public:
    // session: the window's current session (null when none, or while it is
    // still opening); mediaPath: the job's recordings folder.
    SessionRecordingState(std::function<RecordingSession*()> session, std::string mediaPath);

    bool HasVirtualRecorder() const override;
    // Also while a stop is under way: the files are still being completed.
    bool IsFirstRecorderRecording() const override;
    std::string FirstRecorderMediaPath() const override { return mediaPath_; }
    int FirstRecorderChannelCount() const override;

private:
    std::function<RecordingSession*()> session_;
    std::string mediaPath_;
};
