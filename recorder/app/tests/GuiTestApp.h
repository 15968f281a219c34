#pragma once
#include <QApplication>
#include <QTimer>
#include <functional>

#include "platform/gui/controls/tests/test_app.h"

// The offscreen application of the control tests, and a wait that keeps the
// event loop turning until a condition holds (generous deadline).
inline QApplication& GuiTestApp() { return TestApp(); }

inline bool SpinUntil(const std::function<bool()>& done, int deadlineMs = 20000) {
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(deadlineMs);
    while (!done() && deadline.isActive()) QApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}
