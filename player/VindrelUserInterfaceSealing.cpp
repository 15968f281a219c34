// The record sealer's commands on the main window: "Seal Selected Range"
// (32789) and "Unseal" (32790) run their dialog, then the sealing worker on
// the range the dialog confirmed; the session is opened again when the
// worker has ended. One operation at a time: while one runs (and until its
// session is shown again) seal, unseal, copy, recovery and transport are
// off. The GUI thread never waits: the disk checks run on the sealer's
// worker, keys are validated on threads of their own, the worker's questions
// and reports arrive as messages.
#include <QAction>
#include <cmath>

#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/gui/message_box.h"
#include "platform/messages/message_target.h"
#include "platform/sync/event.h"
#include "player/PlaybackFeeder.h"
#include "player/PlayerMenus.h"
#include "player/PlayerMessages.h"
#include "player/SealerState.h"
#include "player/SealingDialogs.h"
#include "player/SealingRanges.h"
#include "player/SealingWorker.h"
#include "player/VindrelUserInterface.h"
#include "player/kit/Win32_WindowlessTimeSlider.h"

namespace {

constexpr int kCopyCommand = 32797, kSealCommand = 32789, kUnsealCommand = 32790, kRecoverCommand = 32793;
constexpr const char* kReloading = "Reloading session ...";

// A worker's question, answered on the GUI thread. An answer that never
// comes (the message dropped) counts as no, so the worker never waits on.
struct Answer {
    plat::Event done{plat::EventReset::Manual};
    std::atomic<bool> yes{false};
};
struct Question {
    std::string text;
    std::shared_ptr<Answer> answer;
    ~Question() {
        if (answer) answer->done.Set();
    }
};

void Log(const char* what) { AvDebugLogger::getInstance()->log(3, "Pellucan: %s", what); }

}  // namespace

void VindrelUserInterface::RegisterSealerCommands() {
    sealer_ = std::make_unique<SealerState>();
    sealer_->validator = std::make_unique<SealingKeyValidator>(MessageTarget(), player_msg::kKeyValidationEnded);
    commands_[kSealCommand] = [this] { return SealCommand(true); };
    commands_[kUnsealCommand] = [this] { return SealCommand(false); };
    RegisterRecoveryCommands();
    Target().On(player_msg::kSealerDialog, [this](plat::msg::WParam w, plat::msg::LParam l, plat::msg::Payload&) {
        OpenSealingDialog(w != 0, l != 0);
        return intptr_t{1};
    });
    Target().On(player_msg::kSealerQuestion, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& p) {
        if (auto* question = p.As<Question>()) {
            const int answer = plat::gui::MessageBox(this, question->text, "Record Sealer", plat::gui::Buttons::YesNo,
                                                     plat::gui::Icon::Question);
            question->answer->yes = answer == plat::gui::kIdYes;
        }
        return intptr_t{1};
    });
    Target().On(player_msg::kKeyValidationEnded, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) {
        sealer_->validator->Reap();
        // A close waits for the validations as for an operation.
        if (closePending_ && !WorkersRunning()) FinishClose(closeSaves_);
        return intptr_t{1};
    });
}

bool VindrelUserInterface::WorkersRunning() const {
    return operation_.Running() || (sealer_ && sealer_->validator && sealer_->validator->Busy());
}

bool VindrelUserInterface::SealerBusy() const {
    return operation_.Running() || (sealer_ && (sealer_->reloadPending || sealer_->dialogOpen));
}

void VindrelUserInterface::UpdateOperationMenu() {
    if (!mainMenu_) return;
    const bool busy = SealerBusy();
    for (int id : {kCopyCommand, kSealCommand, kUnsealCommand, kRecoverCommand}) {
        if (QAction* item = FindMenuItem(mainMenu_, id)) item->setEnabled(!busy);
    }
}

intptr_t VindrelUserInterface::SealCommand(bool seal) {
    if (SealerBusy()) {
        Log(seal ? "Seal Selected Range ignored: an operation or a sealer dialog is under way"
                 : "Unseal ignored: an operation or a sealer dialog is under way");
        return 0;
    }
    Pause();
    sealer_->dialogOpen = true;
    UpdateOperationMenu();
    // A working directory left by an interrupted operation holds the only
    // record of it: nothing is sealed or unsealed before it is recovered.
    const std::string work = session_.opened && !session_.recordingsPath.empty()
                                 ? plat::path::Join(session_.recordingsPath, KelVorakSealingSession::kWorkingDirectoryName)
                                 : std::string();
    const plat::msg::TargetId target = MessageTarget();
    const bool queued = sealer_->disk.Run<bool>(
        this, [work](const plat::Event&) { return !work.empty() && plat::fs::Exists(work); },
        [target, seal](bool interrupted) {
            plat::msg::PostMessage(target, player_msg::kSealerDialog, seal ? 1 : 0, interrupted ? 1 : 0);
        });
    if (!queued) {
        sealer_->dialogOpen = false;
        UpdateOperationMenu();
    }
    return 0;
}

void VindrelUserInterface::OpenSealingDialog(bool seal, bool interrupted) {
    if (interrupted) {
        sealer_->dialogOpen = false;
        UpdateOperationMenu();
        const std::string text =
            "An interrupted sealing or unsealing left its working directory in \"" + session_.recordingsPath +
            "\". Nothing can be sealed or unsealed until it has been recovered.\n\nOpen Session Recovery now?";
        if (plat::gui::MessageBox(this, text, "Record Sealer", plat::gui::Buttons::YesNo, plat::gui::Icon::Warning) ==
            plat::gui::kIdYes) {
            RunCommand(kRecoverCommand);
        }
        return;
    }
    SealingDialogSetup setup;
    setup.state = sealer_.get();
    setup.offsetSeconds = session_.utcOffsetSeconds;
    setup.sessionRecordings = session_.recordingsPath;
    // The sealing dialog lists channel 0's sealed ranges; the unsealing
    // dialog offers those of every channel and the video.
    setup.sealedBlocks = SealedBlocksOf(seal ? session_.blocks : session_.sealedBlocks);
    const TimeSliderModel& slider = timeSliderControl_ ? timeSliderControl_->Model() : timeSlider_;
    setup.rangeStart = slider.GetSelectionStart();
    setup.rangeEnd = slider.GetSelectionEnd();
    SealingKeyDialog dialog(this, seal ? SealingKeyDialog::Kind::Seal : SealingKeyDialog::Kind::Unseal,
                            std::move(setup));
    const int result = dialog.exec();
    sealer_->dialogOpen = false;
    UpdateOperationMenu();
    if (result != dialog.ConfirmId()) return;
    // The dialog's range goes to the operation as confirmed; the slider
    // shows it, but a live refresh may reset the slider's marks at any time.
    if (timeSliderControl_) {
        timeSliderControl_->SetSelectionStart(dialog.RangeStart());
        timeSliderControl_->SetSelectionEnd(dialog.RangeEnd());
    } else {
        timeSlider_.SetSelectionStart(dialog.RangeStart());
        timeSlider_.SetSelectionEnd(dialog.RangeEnd());
    }
    StartSealingOperation(seal, dialog.RangeStart(), dialog.RangeEnd());
}

bool VindrelUserInterface::StartSealingOperation(bool seal, double start, double end) {
    const KelVorakUserSealingKey* key = sealer_->userKey.get();
    const KelVorakMasterSealingKey* master = key ? key->masterKeyIs() : nullptr;
    if (!session_.opened || !master || !master->isValid()) {
        Log("the operation needs an open session and a validated key; nothing started");
        return false;
    }
    if (start > end) std::swap(start, end);
    if (seal) {
        // A selection shorter than half a second is ignored.
        const double d = end - start;
        const double rounded = d > 0 ? std::floor(d + 0.5) : std::ceil(d - 0.5);
        if (!(rounded > 0.9)) {
            Log("Seal Selected Range ignored: the range is shorter than half a second");
            return false;
        }
    }
    auto request = std::make_shared<SealingThreadRequest>();
    request->seal = seal;
    request->start = start;
    request->end = end;
    request->archiveLocation = sealer_->archiveLocation;
    request->session = session_.request;
    request->configuredRoot = configuredRootPath_;
    request->key.assign(master->keyIs(), master->keyIs() + master->keyLengthIs());

    SealingWorkerLinks links;
    links.context = this;
    links.progress = &VindrelUserInterface::ReportProgress;
    links.status = &VindrelUserInterface::ReportProgressLine;
    links.sessionReleased = std::make_shared<plat::Event>(plat::EventReset::Manual);
    const plat::msg::TargetId target = MessageTarget();
    links.ask = [target](const std::string& text) {
        auto answer = std::make_shared<Answer>();
        auto question = std::make_unique<Question>();
        question->text = text;
        question->answer = answer;
        plat::msg::PostMessage(target, player_msg::kSealerQuestion, 0, 0, plat::msg::Payload::Of(std::move(question)));
        answer->done.Wait();
        return answer->yes.load();
    };

    OpenProgressDialog();
    sealer_->sessionReleased = true;
    sealer_->sealAsked = seal;
    sealer_->askedStart = start;
    sealer_->askedEnd = end;
    // Playback lets go of the session's files before the worker touches them.
    if (!feeder_ || !feeder_->Running() || !feeder_->ReleaseSession(links.sessionReleased)) {
        links.sessionReleased->Set();
    }
    const bool started = operation_.Start(
        seal ? "sealing" : "unsealing", target, player_msg::kOperationEnded,
        [request, links] { RunSealingOperation(*request, links); }, [this] { AfterSealingOperation(); });
    if (!started) {
        if (progressDialog_) progressDialog_->AddLine("Error!  The operation could not be started.");
        if (progressDialog_) progressDialog_->Report(nullptr, -1, -1, true);
        // Playback let go of the session: it is opened again.
        sealer_->sessionReleased = false;
        SelectSession(session_.request.rootPath, session_.request.location, session_.request.year,
                      session_.request.month, session_.request.day);
        return false;
    }
    UpdateOperationMenu();
    return true;
}

void VindrelUserInterface::AfterSealingOperation() {
    if (progressDialog_) {
        progressDialog_->AddLine(kReloading);
        progressDialog_->Report(kReloading, -1, -1, false);
    }
    sealer_->reloadPending = true;
    UpdateOperationMenu();
    SelectSession(session_.request.rootPath, session_.request.location, session_.request.year,
                  session_.request.month, session_.request.day);
    // Without a feeder nothing opens the session; the operation ends here.
    if (!feeder_) OnSessionShownForSealer();
}

void VindrelUserInterface::OnSessionShownForSealer() {
    if (!sealer_ || !sealer_->reloadPending) return;
    sealer_->reloadPending = false;
    sealer_->sessionReleased = false;
    if (sealer_->sealAsked && progressDialog_) {
        const std::string note =
            SealedSpanNote(sealer_->askedStart, sealer_->askedEnd, session_.sealedBlocks, session_.utcOffsetSeconds);
        if (!note.empty()) progressDialog_->AddLine(note);
    }
    sealer_->sealAsked = false;
    if (progressDialog_) {
        progressDialog_->AddLine("Reload Complete!");
        progressDialog_->Report("Reload Complete", -1, -1, true);
    }
    UpdateOperationMenu();
}
