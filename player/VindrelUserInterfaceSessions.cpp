// Choosing a session: the main window's side of "Select Session".
#include "player/SessionBrowserDialog.h"
#include "player/VindrelUserInterface.h"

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
