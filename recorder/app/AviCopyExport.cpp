#include "recorder/app/AviCopyExport.h"

#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/SessionFolders.h"
#include "CommonLibrary/SmallFileHelpers.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/gui/controls/CPathDialog.h"
#include "platform/gui/message_box.h"

AviCopyExport::AviCopyExport(QWidget* parent, IAmLoggable* log) : parent_(parent), log_(log) {
    freeSpace_ = [](const std::string& folder, uint64_t* freeBytes) {
        plat::fs::DiskSpace space;
        if (!plat::fs::GetDiskSpace(folder, &space)) return false;
        *freeBytes = space.freeToCaller;
        return true;
    };
}

std::vector<std::string> AviCopyExport::Run(const IFrameRecordingState* state, const std::string& dateCompact) {
    std::vector<std::string> copied;
    if (!state || !state->HasVirtualRecorder()) {
        if (log_)
            log_->LogError(
                " ***ERROR: CMainFrmVantor::OnFileExportavi(), There are no virtual recorders currently defined!");
        return copied;
    }
    if (state->IsFirstRecorderRecording()) {
        plat::gui::MessageBox(parent_, "You must first stop recording to export media from this session.");
        return copied;
    }
    const std::string dayFolder =
        plat::path::Join(plat::path::Join(state->FirstRecorderMediaPath(), "000"), dateCompact);
    std::vector<std::string> files;
    FindFilesByExtension(files, dayFolder, true, "avi", "");

    // A folder that does not exist yet is made once the user agrees.
    plat::gui::CPathDialog picker("Export AVI", "Choose the folder the AVI files are copied to.", "", parent_);
    if (picker.DoModal() != 1) return copied;
    const std::string folder = plat::path::WithTrailingSeparator(picker.GetPathName());

    uint64_t needed = 0;
    for (const std::string& file : files) {
        const int64_t size = GetFileSizeByName(file);
        if (size > 0) needed += static_cast<uint64_t>(size);
    }
    uint64_t available = 0;
    if (!freeSpace_(folder, &available)) available = 0;
    if (available < needed) {
        plat::gui::MessageBox(
            parent_, plat::Format("ERROR: Insufficient Disk Space. \n\nThe specified output folder has %.3f Megabytes "
                                  "available, the space required to export the AVI file(s) is %.3f Megabytes.",
                                  static_cast<double>(available) / 1000000.0, static_cast<double>(needed) / 1000000.0));
        return copied;
    }
    for (const std::string& file : files) {
        if (!plat::fs::CopyFile(file, folder + plat::path::FileName(file), true)) {
            const std::string message = "Failed to copy file \"" + file + "\" to folder \"" + folder +
                                        "\"\n\nPossible Causes:"
                                        "\n- The Windows user account does not have the required permissions to "
                                        "copy to the selected output folder."
                                        "\n- The selected output folder is read only."
                                        "\n- The selected output folder does not have enough available space."
                                        "\n- The selected output folder is not longer accessible by the file system.";
            if (log_) {
                log_->LogError("* ERROR: Export failed");
                log_->LogError(message);
            }
            plat::gui::MessageBox(parent_, message);
            return copied;
        }
        copied.push_back(file);
    }
    if (!copied.empty()) {
        std::string summary = "Files successfully exported to \"" + folder + "\" : \n\n";
        for (size_t i = 0; i < copied.size(); ++i) summary += (i ? "\n" : "") + copied[i];
        plat::gui::MessageBox(parent_, summary);
    }
    return copied;
}
