// Choosing a session: the main window's side of "Select Session".
#include "player/SessionBrowserDialog.h"
#include "player/VindrelUserInterface.h"
#include "player/kit/Win32_WindowlessTextDisplay.h"

bool VindrelUserInterface::ChooseSession(ChosenSession* chosen) {
    if (sessionDialogOpen_) return false;
    sessionDialogOpen_ = true;
    SessionBrowserDialog dialog(this, rootPath_);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    rootPath_ = dialog.RootPath();
    if (accepted && chosen) *chosen = dialog.Choice();
    sessionDialogOpen_ = false;
    return accepted;
}

std::string VindrelUserInterface::SessionCaptionText() const {
    return sessionCaption_ ? sessionCaption_->GetText() : std::string();
}

intptr_t VindrelUserInterface::OpenSessionCommand() {
    // A request that arrives while the browser is open (a hot key) is
    // ignored; playback pauses while the user chooses.
    if (sessionDialogOpen_) return 0;
    // Another session is not opened under a running operation.
    if (SealerBusy()) return 0;
    Pause();
    ChosenSession chosen;
    if (!ChooseSession(&chosen)) return 0;
    SelectSession(rootPath_, chosen.location, chosen.year, chosen.month, chosen.day);
    return 1;
}
