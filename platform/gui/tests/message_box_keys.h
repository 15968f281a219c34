#pragma once
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <string>

namespace plat::gui::test {

// Presses a key in the next real message box (no ScriptedDialogs active), as
// a user at the keyboard would: once a QMessageBox is the modal window, key
// (with modifiers) goes to it. text receives the box's text.
class KeysForNextMessageBox {
public:
    KeysForNextMessageBox(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        timer_ = new QTimer;
        timer_->setInterval(10);
        QObject::connect(timer_, &QTimer::timeout, [this, key, modifiers] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            timer_->stop();
            text_ = box->text().toStdString();
            // The box is the active window, as a shown box is: its Alt keys
            // reach its buttons.
            QApplication::setActiveWindow(box);
            QTest::keyClick(box, key, modifiers);
            pressed_ = true;
        });
        timer_->start();
    }
    ~KeysForNextMessageBox() { delete timer_; }
    KeysForNextMessageBox(const KeysForNextMessageBox&) = delete;
    KeysForNextMessageBox& operator=(const KeysForNextMessageBox&) = delete;

    bool Pressed() const { return pressed_; }
    const std::string& Text() const { return text_; }

private:
    QTimer* timer_;
    bool pressed_ = false;
    std::string text_;
};

}  // namespace plat::gui::test
