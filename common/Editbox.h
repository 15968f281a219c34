#pragma once
#include <cstdint>
#include <string>

#include <QLineEdit>

#include "platform/messages/message.h"

// What the grid's in-place edit box does with a key press, by the key's
// virtual-key code; extended marks the keys of the dedicated cluster
// (arrows, Home, End, Page Up/Down, Insert, Delete). selectionStart and
// selectionEnd are the caret's or the selection's character positions.
struct EditboxKeyAction {
    enum Kind {
        kPass,         // the box handles the key as usual
        kCommit,       // take the text, hide, post 0x5A5; the key is used up
        kCancel,       // hide without taking the text; the key is used up
        kHideAndPass,  // hide without taking the text, then handle as usual
    };
    Kind kind = kPass;
    // Post 0x5A6 with the key code before the key is handled.
    bool postKey = false;

    static EditboxKeyAction For(int virtualKey, bool extended, int selectionStart, int selectionEnd, int textLength);
};

// The single-line edit box the annotation grid edits a cell in. Tab and
// Enter commit (the committed text is kept, the box hides, 0x5A5 is posted
// to the parent); Escape hides; Left or Up at the very start and Right or
// Down at the end (nothing selected) hide without commit; keys 32-90 that
// are not extended post 0x5A6 with the key code, before the character
// shows. Losing the focus neither commits nor cancels.
class chxEditbox : public QLineEdit {
public:
    static constexpr uint32_t kCommitMessage = 0x5A5;
    static constexpr uint32_t kKeyMessage = 0x5A6;

    explicit chxEditbox(QWidget* parent = nullptr);

    // The target the messages go to (the grid).
    void SetParentTarget(plat::msg::TargetId parent) { parent_ = parent; }
    void SetEditCell(int row, int column) {
        editRow_ = row;
        editColumn_ = column;
    }
    int GetEditRow() const { return editRow_; }
    int GetEditColumn() const { return editColumn_; }
    std::string GetCommittedText() const { return committed_; }
    // The text as it stood when the last 0x5A6 was posted (before its key).
    std::string GetTextAtKey() const { return textAtKey_; }
    // Shows the box with the committed text (as a new box starts).
    void SetCommittedText(const std::string& text);

protected:
    // Tab reaches the key handler instead of moving the focus.
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    plat::msg::TargetId parent_ = plat::msg::kNoTarget;
    int editRow_ = -1;
    int editColumn_ = -1;
    std::string committed_;
    std::string textAtKey_;
};
