/*
 * Decides what a key press does to the in-place edit box and carries it out. event passes Tab and
 * Backtab on to keyPressEvent, which turns the Qt key into a virtual-key code, asks
 * EditboxKeyAction::For for a decision, then posts, hides or lets QLineEdit handle the key. For
 * reads no widget state, so its decision depends on its arguments alone. With no parent target
 * set, keys are still handled but nothing is posted.
 */
#include "common/Editbox.h"

#include <QKeyEvent>

#include "platform/gui/virtual_keys.h"
#include "platform/messages/message_target.h"

namespace {
constexpr int kTab = 9, kEnter = 13, kEscape = 27;
constexpr int kLeft = 37, kUp = 38, kRight = 39, kDown = 40;

// The keys a keyboard's dedicated cluster sends with the extended bit.
bool IsClusterKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down:
        case Qt::Key_Home: case Qt::Key_End: case Qt::Key_PageUp: case Qt::Key_PageDown:
        case Qt::Key_Insert: case Qt::Key_Delete:
            return true;
        default:
            return false;
    }
}
}  // namespace

EditboxKeyAction EditboxKeyAction::For(int vk, bool extended, int selectionStart, int selectionEnd, int textLength) {
    EditboxKeyAction a;
    if (vk == kTab || vk == kEnter) {
        a.kind = kCommit;
        return a;
    }
    if (vk == kEscape) {
        a.kind = kCancel;
        return a;
    }
    if ((vk == kLeft || vk == kUp) && extended) {
        if (selectionStart == 0) a.kind = kHideAndPass;
        return a;
    }
    if ((vk == kRight || vk == kDown) && extended) {
        // With a text length of 3, a caret at 3 hides the box, while a caret at 2 or a selection
        // reaching 3 leaves it open.
        if (selectionStart == selectionEnd && selectionEnd >= textLength) a.kind = kHideAndPass;
        return a;
    }
    // The extended test is needed because cluster codes such as Delete, 46, lie in the same range.
    a.postKey = vk >= 32 && vk <= 90 && !extended;
    return a;
}

chxEditbox::chxEditbox(QWidget* parent) : QLineEdit(parent) { setObjectName("450"); }

void chxEditbox::SetCommittedText(const std::string& text) {
    committed_ = text;
    // setText puts the caret at the end, so Right pressed straight away hides the box.
    setText(QString::fromStdString(text));
}

bool chxEditbox::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QLineEdit::event(event);
}

void chxEditbox::keyPressEvent(QKeyEvent* event) {
    plat::gui::KeyMessage key;
    if (!plat::gui::ToKeyMessage(*event, &key)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
    const bool extended = key.extended || (IsClusterKey(event->key()) && !keypad);
    // Without a selection QLineEdit reports -1 for its start, so the caret position stands for
    // both ends.
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int end = hasSelectedText() ? selectionEnd() : cursorPosition();
    const EditboxKeyAction action = EditboxKeyAction::For(key.vk, extended, start, end, static_cast<int>(text().size()));
    if (action.postKey && parent_ != plat::msg::kNoTarget) {
        // Kept because the posted message may be handled after the key has changed the text.
        textAtKey_ = text().toStdString();
        plat::msg::PostMessage(parent_, kKeyMessage, static_cast<plat::msg::WParam>(key.vk), 0);
    }
    switch (action.kind) {
        case EditboxKeyAction::kCommit:
            // Stored before the post, so the parent finds the new text when it handles the
            // message.
            committed_ = text().toStdString();
            hide();
            if (parent_ != plat::msg::kNoTarget) plat::msg::PostMessage(parent_, kCommitMessage, 0, 0);
            event->accept();
            return;
        case EditboxKeyAction::kCancel:
            hide();
            event->accept();
            return;
        case EditboxKeyAction::kHideAndPass:
            hide();
            QLineEdit::keyPressEvent(event);
            return;
        case EditboxKeyAction::kPass:
            QLineEdit::keyPressEvent(event);
            return;
    }
}
