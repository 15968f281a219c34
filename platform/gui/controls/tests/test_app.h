#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// One offscreen application for the tests of this folder.
inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "gui_controls_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Deletes the application after the last test, before the leak check at
// exit, with the font caches it holds.
class TestAppEnvironment : public ::testing::Environment {
public:
    void TearDown() override { delete QApplication::instance(); }
};
inline const ::testing::Environment* const kTestAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new TestAppEnvironment);

// A picture of a size for the canvas, as a backend would make it.
#include "platform/gui/canvas.h"
struct SizedPicture : plat::gui::CanvasImage {
    SizedPicture(int w, int h) : w_(w), h_(h) {}
    int Width() const override { return w_; }
    int Height() const override { return h_; }
    int w_, h_;
};
