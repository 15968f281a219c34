#pragma once
#include <QWidget>
#include <vector>

#include "platform/gui/virtual_keys.h"

class CMainFrmVantor;
class QLineEdit;
class QPlainTextEdit;

// The annotation strip below the recorder panel (dialog 137): a speaker
// field (1004) and an event field (1003). The frame hands it every key
// message first (HandleKeyMessage); hotkeys and storing annotations come
// with the annotation store, until then it keeps the key messages it saw.
class AnnotateDialog : public QWidget {
public:
    AnnotateDialog(CMainFrmVantor* frame, QWidget* parent);

    // Sees one key message before normal dispatch; true would consume it.
    bool HandleKeyMessage(const plat::gui::KeyMessage& message);
    void FocusSpeakerField();
    const std::vector<plat::gui::KeyMessage>& SeenKeys() const { return seenKeys_; }

private:
    QLineEdit* speaker_;
    QPlainTextEdit* event_;
    std::vector<plat::gui::KeyMessage> seenKeys_;
};
