// The main window's one close path, taken by the close button, Exit, the
// window manager's close and the recorder's stop. A running copy, seal or
// unseal is never cut off: the close waits for the operation's ended
// message (the GUI thread goes on serving the window meanwhile), then stops
// and joins every thread and closes the window.
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "player/VindrelUserInterface.h"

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
    if (operation_.Running()) {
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
    if (!closePending_) return;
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
