#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <functional>

// One offscreen application per test program, and a wait that keeps the
// event loop turning until a condition holds (generous deadline).
inline QApplication& GuiTestApp() {
    static int argc = 1;
    static char name[] = "recorder_app_gui_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Deletes the application after the last test, before the leak check at
// exit, with the font caches it holds.
class GuiTestAppEnvironment : public ::testing::Environment {
public:
    void TearDown() override { delete QApplication::instance(); }
};
inline const ::testing::Environment* const kGuiTestAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiTestAppEnvironment);

inline bool SpinUntil(const std::function<bool()>& done, int deadlineMs = 20000) {
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(deadlineMs);
    while (!done() && deadline.isActive()) QApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}
