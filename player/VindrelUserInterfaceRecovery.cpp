// The record sealer's "Recover Sealing Session" (32793) and the offer of it
// when sealing mode starts and finds an interrupted operation. The folders
// looked in are the open session's recordings folder and the recordings
// folder of every archive root under the root path; the looking happens on
// the sealer's worker, the dialog's actions on its own.
#include <algorithm>

#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "CommonLibrary/audioVideo/annotations/ArchiveSessionSet.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/gui/message_box.h"
#include "platform/messages/message_target.h"
#include "player/PlayerMessages.h"
#include "player/SealerState.h"
#include "player/SessionRecoveryDialog.h"
#include "player/VindrelUserInterface.h"
#include "sealing/KelVorakSealingSession.h"

namespace {

// The recordings folders to look in, each once, the session's first.
// Reads the disk.
std::vector<std::string> RecoveryFolders(const std::string& sessionRecordings, const std::string& rootPath) {
    std::vector<std::string> folders;
    const auto add = [&](const std::string& folder) {
        // Keeps the order of first appearance. The open session's folder usually turns up again
        // under its archive root and is dropped the second time. Names are compared as exact text.
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    };
    // Empty when no session is open, and then skipped by add.
    add(sessionRecordings);
    if (!rootPath.empty()) {
        const ArchiveSessionSet set(rootPath, "Databases", "Recordings");
        for (const std::string& root : set.getArchiveRoots()) {
            // Uses the spelling found on disk, for example "recordings". If there is no such
            // child, the joined path is listed although it may not exist.
            const auto recordings = plat::fs::FindChildIgnoringCase(root, "Recordings");
            add(recordings ? *recordings : plat::path::Join(root, "Recordings"));
        }
    }
    return folders;
}

struct RecoveryFolderList {
    std::vector<std::string> folders;
    bool interrupted = false;
};

}  // namespace

// Only starts the search for folders. The worker's result is posted as kSealerRecovery, whose
// handler opens the dialog through RunRecoveryDialog. The return value is 0 on every path.
intptr_t VindrelUserInterface::RecoverCommand() {
    if (SealerBusy()) {
        AvDebugLogger::getInstance()->log(3, "Pellucan: Recover Sealing Session ignored: an operation or a sealer "
                                             "dialog is under way");
        return 0;
    }
    Pause();
    // Set before the work is queued, so SealerBusy() already refuses a second command in the time
    // between this one and the dialog.
    sealer_->dialogOpen = true;
    UpdateOperationMenu();
    // The path and the root are copied on the GUI thread. The worker uses its copies and never
    // reads session_ or rootPath_, which may change meanwhile.
    const std::string session = session_.opened ? session_.recordingsPath : std::string();
    const std::string root = rootPath_;
    const plat::msg::TargetId target = MessageTarget();
    const bool queued = sealer_->disk.Run<std::vector<std::string>>(
        this, [session, root](const plat::Event&) { return RecoveryFolders(session, root); },
        [target](std::vector<std::string> folders) {
            plat::msg::PostMessage(target, player_msg::kSealerRecovery, 0, 0,
                                   plat::msg::Payload::Of(std::make_unique<std::vector<std::string>>(std::move(folders))));
        });
    // With nothing queued, no message will come to clear the flag, so it is taken back here;
    // otherwise copy, seal, unseal and recover would stay disabled.
    if (!queued) {
        sealer_->dialogOpen = false;
        UpdateOperationMenu();
    }
    return 0;
}

void VindrelUserInterface::RunRecoveryDialog(std::vector<std::string> folders) {
    SessionRecoveryDialog dialog(this, std::move(folders));
    // Blocks until the dialog closes while messages are still handled. dialogOpen stays true
    // throughout, which keeps the other sealer commands out.
    dialog.exec();
    sealer_->dialogOpen = false;
    UpdateOperationMenu();
}

// Does not set dialogOpen, so the commands stay usable during the check and there is nothing to
// undo if the work is not queued.
void VindrelUserInterface::OfferRecoveryAtStart() {
    const std::string root = rootPath_;
    const plat::msg::TargetId target = MessageTarget();
    sealer_->disk.Run<bool>(
        this,
        [root](const plat::Event&) {
            // No session's folder is passed, only the root's archives are searched. The first
            // interrupted operation ends the search, as one is enough for the offer.
            for (const std::string& folder : RecoveryFolders("", root)) {
                bool found = false, sealing = false, unsealing = false;
                KelVorakSealingSession::checkForUnfinishedSession(folder, &found, &sealing, &unsealing);
                if (found) return true;
            }
            return false;
        },
        [target](bool found) {
            // Finding nothing stays silent.
            if (found) plat::msg::PostMessage(target, player_msg::kSealerRecoveryOffer, 0, 0);
        });
}

// RegisterSealerCommands calls this after creating sealer_, which the command and the dialog use
// without checking.
void VindrelUserInterface::RegisterRecoveryCommands() {
    commands_[32793] = [this] { return RecoverCommand(); };
    Target().On(player_msg::kSealerRecovery, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& p) {
        auto* folders = p.As<std::vector<std::string>>();
        // The dialog opens even without a list in the payload, with no folders.
        RunRecoveryDialog(folders ? *folders : std::vector<std::string>());
        return intptr_t{1};
    });
    Target().On(player_msg::kSealerRecoveryOffer, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) {
        const int answer = plat::gui::MessageBox(
            this,
            "An interrupted sealing or unsealing left its working directory under \"" + rootPath_ +
                "\". Nothing can be sealed or unsealed there until it has been recovered.\n\nOpen Session Recovery now?",
            "Record Sealer", plat::gui::Buttons::YesNo, plat::gui::Icon::Warning);
        // Goes through the command, so the busy check, the pause and a fresh folder search all
        // apply. If an operation began while the question was open, the command is logged and
        // ignored.
        if (answer == plat::gui::kIdYes) RunCommand(32793);
        return intptr_t{1};
    });
}
