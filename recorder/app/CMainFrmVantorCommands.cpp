// The main window's commands that act on the recordings.
#include "CommonLibrary/WallClockTime.h"
#include "recorder/app/AviCopyExport.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/RecorderCommands.h"

void CMainFrmVantor::RegisterRecordingCommands() {
    commands_[cmd::kExportAvi] = [this] {
        AviCopyExport exporter(this, this);
        if (aviFreeSpaceProbe_) exporter.SetFreeSpaceProbe(aviFreeSpaceProbe_);
        exporter.Run(recordingState_, WallClockTime().FormatDateCompact());
    };
}
