#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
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
        // Replies the daemon still owes this program (a sender's user, asked
        // for a message a frame sent itself as it closed) arrive before the
        // application goes: a blocking call made after them returns after
        // them, and the events that deliver them are then run. Otherwise the
        // bus thread may hand them on after the application is gone, and
        // they leak.
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        delete app_;
        app_ = nullptr;
        delete bus_;
        bus_ = nullptr;
    }

    static inline testsupport::PrivateSessionBus* bus_ = nullptr;
    static inline QApplication* app_ = nullptr;
};
