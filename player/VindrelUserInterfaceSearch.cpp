// The main window's side of the annotation searches: "Search open session"
// (32810), "Search all sessions" (32811) and F3's find-next, all over one
// search state, and the seek to the focused annotation (1049).
#include "player/AnnotationDesk.h"
#include "player/SearchDialogs.h"
#include "player/VindrelUserInterface.h"
#include "player/kit/chxAnnotationsList.h"

void VindrelUserInterface::ShowAnnotationRow(int row) {
    if (!annotationList_ || row < 0) return;
    annotationList_->SelectRow(row, true);
    annotationList_->setCurrentIndex(annotationList_->model()->index(row, 0));
}

intptr_t VindrelUserInterface::SearchOpenSession() {
    if (!annotations_) return 0;
    SearchSessionDialog dialog(this, &search_, &annotations_->Session(), [this](int row) { ShowAnnotationRow(row); });
    dialog.exec();
    return 1;
}

intptr_t VindrelUserInterface::SearchAllSessions() {
    SearchAllSessionsDialog dialog(this, &search_, rootPath_);
    if (dialog.exec() != SearchAllSessionsDialog::kOpenSession || !dialog.Chosen()) return 0;
    const ArchivedSessionEntry& chosen = *dialog.Chosen();
    SelectSession(rootPath_, chosen.locationName, chosen.year, chosen.month, chosen.day);
    return 1;
}

int VindrelUserInterface::FindNextAnnotation() {
    if (!annotations_) return -1;
    const int row = search_.FindNext(annotations_->Session());
    ShowAnnotationRow(row);
    return row;
}

void VindrelUserInterface::PlayAtFocusedAnnotation() {
    if (annotations_) annotations_->SeekToFocused();
}
