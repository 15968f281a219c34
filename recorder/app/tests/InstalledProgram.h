#pragma once
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "platform/bus/suite_bus.h"
#include "platform/bus/suite_messages.h"
#include "platform/bus/tests/private_session_bus.h"
#include "platform/proc/process.h"
#include "tools/testsupport/process_namespace.h"
#include "tools/testsupport/temp_dir.h"

namespace testsupport {

// Ends a program a test started, unless it has ended, when the test leaves
// its scope (also on a failed assertion).
struct EndsChild {
    plat::proc::ChildProcess& child;
    ~EndsChild() {
        if (child.IsRunning()) child.Terminate(5000);
    }
};

// One installed copy of the recorder program in a folder of its own (with
// its pictures), so its log folder ("log" beside it) is its own.
struct InstalledRecorder {
    InstalledRecorder(const TempDir& dir, const std::string& name);
    std::string Program() const { return folder + "/Ostravel"; }
    std::string LogFile() const { return folder + "/log/CoreRecorderSystem__accumulating.log"; }
    // Where a start moves the log of the run before it.
    std::string PriorLogFile() const { return folder + "/log/CoreRecorderSystem__prior.log"; }
    std::string folder;
};

// The messages of a process log (its fifth tab-separated column), in order.
std::vector<std::string> LogMessages(const std::string& logFile);
bool Contains(const std::vector<std::string>& messages, const std::string& text);
// Waits (generous deadline) until the log holds the message.
bool WaitForLog(const std::string& logFile, const std::string& text);
// Waits (generous deadline) until the recorder has started and hears the
// bus: its start is logged and the bus has handed it the recorder's name.
// The recorder asks for the name without waiting for the answer, so the
// answer can come after the log line; calls and broadcasts sent before it
// would find no recorder.
bool WaitForRecorderStart(const std::string& logFile);

// Base of the tests that run the recorder program: one private session bus
// (the programs started inherit it) and a core application for the test's
// own bus connection, for the whole test program; and for each test a
// process namespace of its own, where the programs it starts see only each
// other: the recorder's instance limit then counts the test's recorders,
// not the ones other tests or the user run on the machine. Where no
// namespace can be made the test skips.
class ProgramBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inside_.Ok()) GTEST_SKIP() << "the programs under test need a process namespace of their own: " << inside_.Why();
    }
    // Starts a program in the test's namespace (a recorder, or a program
    // that starts or counts recorders).
    bool StartInside(plat::proc::ChildProcess& child, const std::string& program,
                     const std::vector<std::string>& arguments) {
        return inside_.Start(child, program, arguments);
    }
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
    // Ends (and every program left inside with it) before the folder goes.
    ProcessNamespace inside_;
};

}  // namespace testsupport
