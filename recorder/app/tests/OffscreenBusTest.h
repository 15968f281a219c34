#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "platform/bus/tests/private_session_bus.h"

// Base of the frame tests that need the suite bus: one private session bus
// and one offscreen application for the whole test program.
class OffscreenBusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bus_ = new testsupport::PrivateSessionBus();
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "recorder_app_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
        delete bus_;
        bus_ = nullptr;
    }

    static inline testsupport::PrivateSessionBus* bus_ = nullptr;
    static inline QApplication* app_ = nullptr;
};
