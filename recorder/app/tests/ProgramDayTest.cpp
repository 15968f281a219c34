// The recorder program itself, as the rest of the suite and the session meet
// it: a start without a capture device ends (by its box's OK or by a
// signal), the termination signals end it in order whatever it is doing,
// registered messages from a sender that has already left are honoured, and
// annotations that cannot be stored yet survive a kill -9 in the journal and
// are stored at the next start.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "CommonLibrary/ChxAnnotation.h"
#include "CommonLibrary/KelvorakAnnotationsPacker.h"
#include "CommonLibrary/WallClockTime.h"
#include "CommonLibrary/serialization/RawMessage.h"
#include "platform/bus/suite_bus.h"
#include "platform/bus/suite_messages.h"
#include "platform/messages/qt_target.h"
#include "platform/messages/tests/spin_events.h"
#include "platform/proc/process.h"
#include "recorder/app/tests/DayDatabaseFile.h"
#include "recorder/app/tests/InstalledProgram.h"
#include "recorder/app/tests/LockHolder.h"
#include "recorder/app/tests/RecorderStopListener.h"
#include "recorder/app/tests/RecorderTestSetup.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"
#include "utilities/quillop/tests/XvfbDisplay.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Contains;
using testsupport::WaitForLog;
using Installed = testsupport::InstalledRecorder;

using testsupport::EndsChild;

class ProgramDayTest : public testsupport::ProgramBusTest {
protected:
    void SetUp() override {
        ProgramBusTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(bus_->Ok());
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_EQ(setenv("PROGRAMDATA", dir_.file("data").c_str(), 1), 0);
        fs::create_directories(dir_.file("data"));
    }
    // A stand-in for the configuration program beside the recorder: it runs
    // the script's body (the recorder waits for it at start).
    static void InstallConfigurationProgram(const Installed& installed, const std::string& body) {
        const std::string path = installed.folder + "/Quillop";
        ASSERT_TRUE(testsupport::WriteWholeFile(path, "#!/bin/sh\n" + body + "\n"));
        fs::permissions(path, fs::perms::owner_all);
    }
    static bool SendSignal(plat::proc::ChildProcess& child, int signal) { return ::kill(child.Pid(), signal) == 0; }
};

// With no capture device the start tells the user in a box, and the program
// then ends; a signal while the box is up ends it too. Under a display of
// the test's own the box's OK is pressed as a user would; offscreen the
// signal comes instead. Either way the other programs hear that it stopped.
TEST_F(ProgramDayTest, AStartWithoutACaptureDeviceEndsByTheBoxOrBySignal) {
    RecorderStopListener listener;
    ASSERT_TRUE(listener.Connect());

    ASSERT_TRUE(testsupport::WriteRecorderConfig("ASIO", "", 2, 2));
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        Installed installed(dir_, std::string("nodevice-") + std::to_string(signal));
        // The configuration program ends at once; the frame was hidden for it.
        InstallConfigurationProgram(installed, "exit 0");
        plat::proc::ChildProcess program;
        ASSERT_TRUE(StartInside(program, installed.Program(), {dir_.file("Rec") + "/~Hearing"}));
        EndsChild end{program};
        ASSERT_TRUE(WaitForLog(installed.LogFile(), " * SystemStart, no audio capture device selected"));
        const int before = listener.Stopped();
        ASSERT_TRUE(SendSignal(program, signal));
        ASSERT_TRUE(program.Wait(60000)) << "the program did not end";
        EXPECT_EQ(program.ExitCode(), 0);
        const auto messages = testsupport::LogMessages(installed.LogFile());
        EXPECT_TRUE(Contains(messages, " * OnClose"));
        EXPECT_EQ(messages.back().rfind("*** IAmLoggable Processing Thread Ending", 0), 0u) << messages.back();
        EXPECT_TRUE(testsupport::SpinEventsUntil([&] { return listener.Stopped() > before; }, 60000));
    }
}

TEST_F(ProgramDayTest, TheBoxsOkEndsAStartWithoutACaptureDevice) {
    testsupport::XvfbDisplay display(dir_.path());
    if (!display.Ok()) GTEST_SKIP() << display.Why();
    ASSERT_TRUE(testsupport::WriteRecorderConfig("ASIO", "", 2, 2));

    Installed installed(dir_, "ok");
    InstallConfigurationProgram(installed, "exit 0");
    plat::proc::ChildProcess program;
    ASSERT_TRUE(StartInside(program, installed.Program(), {dir_.file("Rec") + "/~Hearing"}));
    EndsChild end{program};
    ASSERT_TRUE(WaitForLog(installed.LogFile(), " * SystemStart, no audio capture device selected"));
    // OK on the box (the program's only window then). A window of that name
    // can go between xdotool's search and its keys (it then types nothing):
    // it is tried again while the program runs.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return testsupport::PressKeyIn("^Ostravel$", "Return") || !program.IsRunning(); }));
    ASSERT_TRUE(program.Wait(60000)) << "the program did not end after OK";
    EXPECT_EQ(program.ExitCode(), 0);
    EXPECT_TRUE(Contains(testsupport::LogMessages(installed.LogFile()), " * OnClose"));
}

// The session ends the program with a signal whatever it does: idle, or
// waiting for the configuration program (the window hidden meanwhile).
TEST_F(ProgramDayTest, TerminationSignalsEndTheProgramInOrderInEveryState) {
    ASSERT_TRUE(testsupport::WriteRecorderConfig("Tone", "", 2, 2));
    struct State {
        const char* name;
        std::string configurationProgram;  // "" none
        const char* waitFor;
    };
    const State states[] = {
        {"running", "", " * SystemStart, - EXIT"},
        {"waiting for the configuration program", "echo $$ >> '" + dir_.file("configuration-pids") + "'; exec sleep 600",
         " * RunConfigurationProgram, waiting for "},
    };
    int n = 0;
    for (const State& state : states) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(state.name) + ", " + strsignal(signal));
            Installed installed(dir_, "s" + std::to_string(n++));
            if (!state.configurationProgram.empty()) InstallConfigurationProgram(installed, state.configurationProgram);
            plat::proc::ChildProcess program;
            ASSERT_TRUE(StartInside(program, installed.Program(), {dir_.file("Rec") + "/~Hearing"}));
            EndsChild end{program};
            ASSERT_TRUE(testsupport::WaitUntil(
                [&] {
                    for (const std::string& m : testsupport::LogMessages(installed.LogFile()))
                        if (m.rfind(state.waitFor, 0) == 0) return true;
                    return false;
                },
                std::chrono::seconds(60)));
            ASSERT_TRUE(SendSignal(program, signal));
            ASSERT_TRUE(program.Wait(60000)) << "the program did not end";
            EXPECT_EQ(program.ExitCode(), 0);
            const auto messages = testsupport::LogMessages(installed.LogFile());
            EXPECT_TRUE(Contains(messages, " * OnClose"));
            EXPECT_EQ(messages.back().rfind("*** IAmLoggable Processing Thread Ending", 0), 0u) << messages.back();
        }
    }
    // The configuration programs keep running on their own (the user may
    // be changing settings): each one ends here, by the id it wrote (its id
    // in the test's namespace).
    const std::string pids = testsupport::ReadWholeFile(dir_.file("configuration-pids"));
    size_t ended = 0;
    for (size_t at = 0; at < pids.size();) {
        const size_t end = pids.find('\n', at);
        const pid_t pid = inside_.PidHere(static_cast<pid_t>(std::stol(pids.substr(at, end - at))));
        if (pid > 1 && ::kill(pid, SIGTERM) == 0) ++ended;
        at = end == std::string::npos ? pids.size() : end + 1;
    }
    EXPECT_EQ(ended, 3u);
}

// A script's dbus-send has left the bus before the recorder handles what it
// sent; it is the user's own, and honoured.
TEST_F(ProgramDayTest, RegisteredMessagesFromASenderThatHasLeftAreHonoured) {
    if (!fs::exists("/usr/bin/dbus-send")) GTEST_SKIP() << "dbus-send is not installed";
    ASSERT_TRUE(testsupport::WriteRecorderConfig("Tone", "", 2, 2));
    Installed installed(dir_, "d");
    plat::proc::ChildProcess program;
    ASSERT_TRUE(StartInside(program, installed.Program(), {dir_.file("Rec") + "/~Hearing"}));
    EndsChild end{program};
    ASSERT_TRUE(testsupport::WaitForRecorderStart(installed.LogFile()));
    const auto send = [](const char* name) {
        plat::proc::ChildProcess sender;
        ASSERT_TRUE(sender.Start("/usr/bin/dbus-send",
                                 {"--session", "--type=signal", plat::bus::SuiteBus::kPath,
                                  std::string(plat::bus::SuiteBus::kInterface) + ".RegisteredMessage",
                                  std::string("string:") + name}));
        ASSERT_TRUE(sender.Wait(60000));
        ASSERT_EQ(sender.ExitCode(), 0);
    };
    send(plat::bus::kHotkeysUpdated);
    ASSERT_TRUE(WaitForLog(installed.LogFile(), " * OnHotkeysUpdated"));
    send(plat::bus::kStopServices);
    ASSERT_TRUE(program.Wait(60000)) << "StopServices from dbus-send was not honoured";
    EXPECT_EQ(program.ExitCode(), 0);
    const auto messages = testsupport::LogMessages(installed.LogFile());
    EXPECT_TRUE(Contains(messages, " * OnStopServices"));
    EXPECT_TRUE(Contains(messages, " * OnClose"));
}

std::string AnnotationDocument(ChxAnnotation& annotation) {
    KelvorakAnnotationsPacker packer("annotation");
    EXPECT_TRUE(annotation.Serialize(&packer));
    std::unique_ptr<RawMessage> buffer(packer.SaveToBuffer());
    return std::string(reinterpret_cast<const char*>(buffer->GetData()), static_cast<size_t>(buffer->GetLength()));
}

// Another program holds the day database's lock: annotations sent to the
// recorder are answered at once and wait in the journal; the recorder is
// killed outright; started again (the lock gone) it stores them, in order.
TEST_F(ProgramDayTest, AnnotationsHeldUpByAnotherProgramsLockSurviveAKillAndAreStoredAtTheNextStart) {
    if (!fs::exists("/usr/bin/flock")) GTEST_SKIP() << "flock is not installed";
    ASSERT_TRUE(testsupport::WriteRecorderConfig("Tone", "", 2, 2));
    const std::string root = dir_.file("Rec");
    const std::string databases = root + "/Hearing/Databases";
    fs::create_directories(databases);
    int day = 0, month = 0, year = 0;
    WallClockTime().GetDate(&day, &month, &year);
    char name[64];
    std::snprintf(name, sizeof name, "Hearing~%04d%02d%02d.xml", year, month, day);
    const std::string database = databases + "/" + name;
    const std::string journal = databases + "/Hearing.pending-annotations";

    // The other program: holds the lock until it is ended.
    testsupport::LockHolder holder;
    ASSERT_TRUE(holder.Hold(database));

    Installed installed(dir_, "j");
    plat::proc::ChildProcess program;
    ASSERT_TRUE(StartInside(program, installed.Program(), {root + "/~Hearing"}));
    EndsChild end{program};
    ASSERT_TRUE(testsupport::WaitForRecorderStart(installed.LogFile()));
    const double now = WallClockTime().ToDouble();
    const std::vector<std::string> events = {"Opening", "Objection", "Sustained", "Recess"};
    for (size_t i = 0; i < events.size(); ++i) {
        ChxAnnotation note("clerk", "speaker", "Judge", events[i], "Hearing", now + double(i));
        // Answered while the store waits for the lock (well within its 10 s).
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(plat::bus::SuiteBus::SendCopyData(plat::bus::kCopyDataAnnotation, AnnotationDocument(note)), true);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5)) << "the window did not answer";
    }
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        const std::string text = testsupport::ReadWholeFile(journal);
        size_t records = 0;
        for (size_t at = text.find("\nA "); at != std::string::npos; at = text.find("\nA ", at + 1)) ++records;
        return records + (text.rfind("A ", 0) == 0 ? 1 : 0) == events.size();
    })) << testsupport::ReadWholeFile(journal);
    ASSERT_TRUE(::kill(program.Pid(), SIGKILL) == 0);
    ASSERT_TRUE(program.Wait(60000));
    EXPECT_TRUE(testsupport::ReadDayDatabase(database).empty());
    ASSERT_TRUE(holder.Release());

    plat::proc::ChildProcess again;
    ASSERT_TRUE(StartInside(again, installed.Program(), {root + "/~Hearing"}));
    EndsChild endAgain{again};
    ASSERT_TRUE(testsupport::WaitUntil([&] { return testsupport::ReadDayDatabase(database).size() == events.size(); },
                                       std::chrono::seconds(60)));
    std::vector<std::string> stored;
    for (const auto& entry : testsupport::ReadDayDatabase(database)) stored.push_back(entry.text);
    EXPECT_EQ(stored, events);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !fs::exists(journal); }));
    // The journal is stored before the window has joined the bus: the stop
    // is sent once the second start is complete (its log is a new one).
    ASSERT_TRUE(fs::exists(installed.PriorLogFile()));
    ASSERT_TRUE(testsupport::WaitForRecorderStart(installed.LogFile()));
    StopAll();
    ASSERT_TRUE(again.Wait(60000));
    EXPECT_EQ(again.ExitCode(), 0);
}

}  // namespace
