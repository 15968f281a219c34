#pragma once
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "platform/bus/suite_bus.h"
#include "platform/bus/suite_messages.h"
#include "platform/bus/tests/private_session_bus.h"
#include "tools/testsupport/temp_dir.h"

namespace testsupport {

// One installed copy of the recorder program in a folder of its own (with
// its pictures), so its log folder ("log" beside it) is its own.
struct InstalledRecorder {
    InstalledRecorder(const TempDir& dir, const std::string& name);
    std::string Program() const { return folder + "/Ostravel"; }
    std::string LogFile() const { return folder + "/log/CoreRecorderSystem__accumulating.log"; }
    std::string folder;
};

// The messages of a process log (its fifth tab-separated column), in order.
std::vector<std::string> LogMessages(const std::string& logFile);
bool Contains(const std::vector<std::string>& messages, const std::string& text);
// Waits (generous deadline) until the log holds the message.
bool WaitForLog(const std::string& logFile, const std::string& text);

// Base of the tests that run the recorder program: one private session bus
// (the programs started inherit it) and a core application for the test's
// own bus connection, for the whole test program.
class ProgramBusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bus_ = new PrivateSessionBus();
        static int argc = 1;
        static char name[] = "recorder_app_program_test";
        static char* argv[] = {name, nullptr};
        app_ = new QCoreApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
        delete bus_;
        bus_ = nullptr;
    }
    // Tells every recorder on the bus to stop.
    static void StopAll() {
        plat::bus::SuiteBus bus;
        ASSERT_TRUE(bus.Connect());
        ASSERT_TRUE(bus.Broadcast(plat::bus::kStopServices));
    }
    static inline PrivateSessionBus* bus_ = nullptr;
    static inline QCoreApplication* app_ = nullptr;
    TempDir dir_;
};

}  // namespace testsupport
