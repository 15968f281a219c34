// The main window's commands that act on the recordings and the session's
// recorders.
#include "CommonLibrary/WallClockTime.h"
#include "platform/fs/path.h"
#include "recorder/app/AviCopyExport.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/RecorderCommands.h"
#include "recorder/engine/session/RecordingSession.h"

void CMainFrmVantor::RegisterRecordingCommands() {
    commands_[cmd::kExportAvi] = [this] {
        if (!aviExport_) aviExport_ = std::make_unique<AviCopyExport>(this, this);
        if (aviFreeSpaceProbe_) aviExport_->SetFreeSpaceProbe(aviFreeSpaceProbe_);
        aviExport_->Run(recordingState_, WallClockTime().FormatDateCompact());
    };
    // Video recording and the video quality are the recorders' own settings
    // (kept in their configuration records): they change at once, also
    // during a recording, and are saved with the next configuration save.
    commands_[cmd::kVideoRecordingOn] = [this] {
        ForEachRecorder([](CVirtualRecorder& recorder) { recorder.SetVideoRecordingEnabled(true); });
    };
    commands_[cmd::kVideoRecordingOff] = [this] {
        ForEachRecorder([](CVirtualRecorder& recorder) { recorder.SetVideoRecordingEnabled(false); });
    };
    commands_[cmd::kQualityUp] = [this] {
        Log(" * CMainFrmVantor::OnVideocompressorIncreasequalityindex()");
        ForEachRecorder([](CVirtualRecorder& recorder) { recorder.IncreaseVideoQualityIndex(); });
    };
    commands_[cmd::kQualityDown] = [this] {
        Log(" * CMainFrmVantor::OnVideocompressorDecreasequalityindex()");
        ForEachRecorder([](CVirtualRecorder& recorder) { recorder.DecreaseVideoQualityIndex(); });
    };
}

void CMainFrmVantor::ForEachRecorder(const std::function<void(CVirtualRecorder&)>& action) {
    // The session's list of recorders is complete once the open has been
    // reported, and stays until the session goes.
    if (!session_ || !sessionOpen_) return;
    for (int32_t i = 0; i < session_->GetRecorderCount(); ++i) {
        if (CVirtualRecorder* recorder = session_->GetRecorder(i)) action(*recorder);
    }
}

std::string CMainFrmVantor::RecordingsFolder() const {
    return plat::path::WithTrailingSeparator(
        plat::path::Join(plat::path::Join(root_, jobDescription_), "Recordings"));
}
