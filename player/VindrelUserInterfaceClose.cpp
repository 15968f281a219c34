// The main window's one close path, taken by the close button, Exit, the
// window manager's close and the recorder's stop. A running copy, seal or
// unseal is never cut off: the close waits for the operation's ended
// message (the GUI thread goes on serving the window meanwhile), then stops
// and joins every thread and closes the window.
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>
#include <memory>
#include <string>

#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "platform/messages/message_target.h"
#include "player/PlayerMessages.h"
#include "player/SealerState.h"
#include "player/SealingKeyValidator.h"
#include "player/VindrelUserInterface.h"
#include "player/WindowPlace.h"

namespace {
constexpr const char* kWaitingText = "Waiting for the running operation to finish ...";

QWidget* MakeWaitingNotice(QWidget* owner) {
    auto* notice = new QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    notice->setObjectName("WaitingForOperation");
    notice->setWindowTitle("Tamberlo Player");
    notice->setModal(false);
    auto* layout = new QVBoxLayout(notice);
    auto* text = new QLabel(kWaitingText, notice);
    text->setObjectName("WaitingText");
    layout->addWidget(text);
    notice->show();
    return notice;
}
}  // namespace

void VindrelUserInterface::Shutdown() { RequestClose(true); }

void VindrelUserInterface::Exit() { RequestClose(false); }

void VindrelUserInterface::RequestClose(bool saveSettings) {
    if (shutDown_) return;
    // A key's validation is only waited for until it has heard the stop.
    if (sealer_ && sealer_->validator) sealer_->validator->CancelAll();
    if (WorkersRunning()) {
        // A close asked for with the settings kept keeps them, whichever
        // request came first.
        closeSaves_ = closeSaves_ || saveSettings;
        if (closePending_) return;
        closePending_ = true;
        AvDebugLogger::getInstance()->log(3, "Pellucan: closing once the running %s has finished",
                                          operation_.Name().c_str());
        waitingNotice_ = MakeWaitingNotice(this);
        // The operation may have ended while its message is still queued.
        if (operation_.WorkEnded()) OnOperationEnded();
        return;
    }
    FinishClose(saveSettings);
}

void VindrelUserInterface::OnOperationEnded() {
    if (!operation_.Finish()) return;
    if (auto after = operation_.TakeAfterFinish()) after();
    UpdateOperationMenu();
    if (!closePending_ || WorkersRunning()) return;
    FinishClose(closeSaves_);
}

void VindrelUserInterface::FinishClose(bool saveSettings) {
    if (shutDown_) return;
    shutDown_ = true;
    closePending_ = false;
    delete waitingNotice_;
    waitingNotice_ = nullptr;
    StopThreads();
    if (initialized_ && saveSettings) SaveConfiguration();
    // The next run opens where this one closed (on every close path, as the
    // user moved the window whatever ends it).
    if (initialized_ && isVisible() && !isMinimized()) RememberPlayerPlace(pos());
    if (speedControl_) speedControl_->hide();
    if (helpWindow_) helpWindow_->hide();
    if (videoWindow_) videoWindow_->hide();
    close();
    if (closed_) closed_();
}

void VindrelUserInterface::closeEvent(QCloseEvent* event) {
    // The window manager's close takes the same path as the close button.
    if (!shutDown_) {
        event->ignore();
        Shutdown();
        return;
    }
    Win32_BasicWindow::closeEvent(event);
}

namespace {
struct ProgressReport {
    bool hasText = false;
    std::string text;
    int done = 0, total = 0;
    bool finished = false;
};
}  // namespace

PlayerProgressDialog* VindrelUserInterface::OpenProgressDialog() {
    progressDialog_ = new PlayerProgressDialog(this);
    progressDialog_->setAttribute(Qt::WA_DeleteOnClose);
    progressDialog_->show();
    return progressDialog_;
}

void VindrelUserInterface::ReportProgressLine(void* context, const char* text) {
    auto* window = static_cast<VindrelUserInterface*>(context);
    if (!window || !text) return;
    plat::msg::PostMessage(window->MessageTarget(), player_msg::kProgressLine, 0, 0,
                           plat::msg::Payload::Of(std::make_unique<std::string>(text)));
}

void VindrelUserInterface::ReportProgress(void* context, const char* text, int done, int total, bool finished) {
    auto* window = static_cast<VindrelUserInterface*>(context);
    if (!window) return;
    auto report = std::make_unique<ProgressReport>();
    report->hasText = text != nullptr;
    if (text) report->text = text;
    report->done = done;
    report->total = total;
    report->finished = finished;
    plat::msg::PostMessage(window->MessageTarget(), player_msg::kProgressReport, 0, 0,
                           plat::msg::Payload::Of(std::move(report)));
}

void VindrelUserInterface::RegisterProgressReports() {
    Target().On(player_msg::kProgressLine, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& p) {
        if (progressDialog_ && p) progressDialog_->AddLine(*p.As<std::string>());
        return intptr_t{1};
    });
    Target().On(player_msg::kProgressReport, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& p) {
        if (progressDialog_ && p) {
            const auto* r = p.As<ProgressReport>();
            progressDialog_->Report(r->hasText ? r->text.c_str() : nullptr, r->done, r->total, r->finished);
        }
        return intptr_t{1};
    });
}
