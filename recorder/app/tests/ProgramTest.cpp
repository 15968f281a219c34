// Starts the recorder program itself: offscreen and under Xvfb, with the
// instance limit, and closes it over the bus.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <filesystem>
#include <signal.h>

#include "platform/bus/suite_bus.h"
#include "platform/bus/suite_messages.h"
#include "platform/bus/tests/private_session_bus.h"
#include "platform/proc/process.h"
#include "recorder/app/tests/InstalledProgram.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"
#include "utilities/quillop/tests/XvfbDisplay.h"

namespace {

namespace fs = std::filesystem;

using testsupport::Contains;
using testsupport::WaitForLog;
using Installed = testsupport::InstalledRecorder;

std::vector<std::string> Messages(const std::string& logFile) { return testsupport::LogMessages(logFile); }

using ProgramTest = testsupport::ProgramBusTest;

TEST_F(ProgramTest, StartsOffscreenLogsItsStartRefusesAThirdInstanceUntilOneIsKilledAndClosesCleanly) {
    ASSERT_TRUE(bus_->Ok());
    // The limit counts the recorders of the case's own settings folder.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Installed first(dir_, "a"), second(dir_, "b"), third(dir_, "c");
    const std::string argument = dir_.file("Rec") + "/~Hearing 12";

    plat::proc::ChildProcess a;
    ASSERT_TRUE(StartInside(a, first.Program(), {argument}));
    ASSERT_TRUE(WaitForLog(first.LogFile(), " * System Start"));
    const std::vector<std::string> expected = {
        "Message",  // the header's last column
        "Accumulating log file opened successfully",
        "*** IAmLoggable Processing Thread Started, object=CoreRecorderSystem, inst=",
        " * InitInstance",
        " * InitInstance, Sockets initialized",
        " * InitInstance, Starting up.",
        " * InitInstance, m_lpCmdLine=" + argument + ", GetCommandLine()=" + first.Program() + " " + argument,
        " * InitInstance, CMainFrame constructed.",
        " * OnCreateClient",
        " * OnCreate",
        " * InitInstance, CMainFrame::LoadFrame() called.",
        " * OnPostCreateProcessing",
        " * System Start",
    };
    EXPECT_EQ(testsupport::ReadWholeFile(first.LogFile()).rfind("TypeID\tDate/Time\tFirst Entry Delta\tThreadID\tMessage\r\n", 0), 0u);
    std::vector<std::string> messages = Messages(first.LogFile());
    ASSERT_GE(messages.size(), expected.size());
    messages.resize(expected.size());
    EXPECT_EQ(messages, expected);

    plat::proc::ChildProcess b;
    ASSERT_TRUE(StartInside(b, second.Program(), {argument}));
    ASSERT_TRUE(WaitForLog(second.LogFile(), " * System Start"));

    plat::proc::ChildProcess c;
    ASSERT_TRUE(StartInside(c, third.Program(), {argument}));
    ASSERT_TRUE(WaitForLog(third.LogFile(), " * InitInstance, Too many instances are already running. Shutting down."))
        << "a third recorder must not start";
    // The reason is in a box nobody answers here: the end of the session
    // closes it, and the refused start still ends as a failure to whoever
    // started it.
    ASSERT_TRUE(c.Terminate(60000));
    EXPECT_EQ(c.ExitCode(), 1);
    EXPECT_FALSE(Contains(Messages(third.LogFile()), " * InitInstance, Starting up."));

    // A recorder killed outright leaves its place free.
    ASSERT_EQ(kill(b.Pid(), SIGKILL), 0);
    ASSERT_TRUE(b.Wait(60000));
    Installed fourth(dir_, "d");
    plat::proc::ChildProcess d;
    ASSERT_TRUE(StartInside(d, fourth.Program(), {argument}));
    ASSERT_TRUE(WaitForLog(fourth.LogFile(), " * System Start")) << "the killed recorder's place stayed taken";

    StopAll();
    ASSERT_TRUE(a.Wait(60000));
    ASSERT_TRUE(d.Wait(60000));
    EXPECT_EQ(a.ExitCode(), 0);
    EXPECT_EQ(d.ExitCode(), 0);
    const auto closed = Messages(first.LogFile());
    EXPECT_TRUE(Contains(closed, " * OnStopServices"));
    EXPECT_TRUE(Contains(closed, " * OnClose"));
    EXPECT_EQ(closed.back().rfind("*** IAmLoggable Processing Thread Ending", 0), 0u) << closed.back();
}

TEST_F(ProgramTest, ATerminationSignalClosesTheWindowInOrder) {
    ASSERT_TRUE(bus_->Ok());
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Installed installed(dir_, "t");
    plat::proc::ChildProcess program;
    ASSERT_TRUE(StartInside(program, installed.Program(), {dir_.file("Rec") + "/~Hearing 3"}));
    ASSERT_TRUE(WaitForLog(installed.LogFile(), " * System Start"));
    ASSERT_TRUE(program.Terminate(60000));
    EXPECT_EQ(program.ExitCode(), 0);
    EXPECT_TRUE(Contains(Messages(installed.LogFile()), " * OnClose"));
}

TEST_F(ProgramTest, StartsOnAnXDisplayUnderXvfb) {
    ASSERT_TRUE(bus_->Ok());
    if (!fs::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    Installed installed(dir_, "x");
    plat::proc::ChildProcess x;
    ASSERT_TRUE(StartInside(x, "/usr/bin/xvfb-run", {"-a", "-s", "-screen 0 1280x1024x24", installed.Program(),
                                              dir_.file("Rec") + "/~Deposition"}));
    ASSERT_TRUE(WaitForLog(installed.LogFile(), " * System Start"));
    StopAll();
    ASSERT_TRUE(x.Wait(60000));
    EXPECT_EQ(x.ExitCode(), 0);
    EXPECT_TRUE(Contains(Messages(installed.LogFile()), " * OnClose"));
}

class NothingReplacedOrMisreported : public ProgramTest {};

// A first start as a new machine has it (no configuration, no sound
// server), on an X display of the test's own: the recorder runs the
// configuration program, which finds no configuration file; the user closes
// it with Escape and the recorder says it has no device. Whatever the two
// programs print on the terminal they share is for the user: no diagnostic
// of the configuration's loading or of the device listing, which stay in
// the logs.
TEST_F(NothingReplacedOrMisreported, TheRecordersFirstStartPrintsNothingDebugOnTheTerminal) {
    ASSERT_TRUE(bus_->Ok());
    if (!testsupport::XvfbDisplay::ToolsInstalled()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    testsupport::XvfbDisplay display(dir_.path());
    ASSERT_TRUE(display.Ok());
    setenv("PULSE_SERVER", ("unix:" + dir_.file("no-sound-server")).c_str(), 1);
    struct NoServerOnlyHere {
        ~NoServerOnlyHere() { unsetenv("PULSE_SERVER"); }
    } noServer;
    Installed installed(dir_, "first");
    const std::string quillop = installed.folder + "/Quillop";
    fs::copy_file(testsupport::BuildTreeFile(QUILLOP_PROGRAM), quillop);
    const std::string terminal = dir_.file("terminal.txt");
    plat::proc::ChildProcess recorder;
    ASSERT_TRUE(StartInside(recorder, "/bin/sh",
                            {"-c", "t=$1; shift; exec \"$@\" >\"$t\" 2>&1", "sh", terminal, installed.Program(),
                             dir_.file("Rec") + "/~Hearing 1"}));
    // Its window shows once the configuration was read.
    ASSERT_TRUE(testsupport::PressKeyIn("^Record Session Settings$", "Escape")) << testsupport::ReadWholeFile(terminal);
    ASSERT_TRUE(WaitForLog(installed.LogFile(), " * SystemStart, no audio capture device selected"));
    recorder.Terminate(60000);
    const std::string printed = testsupport::ReadWholeFile(terminal);
    for (const char* debug : {"LoadConfig", "Deserialize2", "enumerator"})
        EXPECT_EQ(printed.find(debug), std::string::npos) << debug << " on the terminal:\n" << printed;
}

}  // namespace
