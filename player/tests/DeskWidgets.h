#pragma once
// The player's annotation widgets as the main window lays them out, and an
// annotation desk over them; keys sent to a widget as a keyboard sends them.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QString>
#include <QWidget>
#include <memory>

#include "player/AnnotationDesk.h"
#include "player/PlayerMenus.h"
#include "player/kit/TimeSliderModel.h"
#include "player/kit/Win32_WindowlessTextDisplay.h"
#include "player/kit/chxAnnotationsList.h"

namespace playertest {

struct DeskWidgets {
    // The list, the entry fields, menu 145, a slider over start..end and
    // the desk; nothing is opened yet.
    void Make(double start, double end) {
        owner.resize(677, 476);
        list = new chxAnnotationsList(&owner, 28, 223, 661, 438);
        list->Create();
        speaker = new QLineEdit(&owner);
        speaker->setGeometry(152, 440, 182, 26);
        event = new QLineEdit(&owner);
        event->setGeometry(334, 440, 327, 26);
        menu = BuildPlayerMenu(PlayerMenu::Annotation, &owner, [](int) {});
        slider.AddRange(start, end, false);
        desk = std::make_unique<AnnotationDesk>(AnnotationDesk::Widgets{&owner, list, speaker, event, &entryTime, menu},
                                                &slider);
    }

    QWidget owner;
    chxAnnotationsList* list = nullptr;
    QLineEdit* speaker = nullptr;
    QLineEdit* event = nullptr;
    QMenu* menu = nullptr;
    Win32_WindowlessTextDisplay entryTime{nullptr, 28, 440, 124, 26, 300};
    TimeSliderModel slider;
    std::unique_ptr<AnnotationDesk> desk;
};

// Types text key by key, each character pressed and released, whatever its
// characters.
inline void Keys(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// One key (Qt::Key_Tab, Qt::Key_Return, ...) pressed and released.
inline void Key(QWidget* widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

}  // namespace playertest
