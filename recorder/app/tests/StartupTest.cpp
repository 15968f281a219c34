// The recorder window's start-up: the configuration program runs first with
// the window hidden and the start goes on from its end (reading what it
// wrote); without a capture device the user is told, the configuration
// program opens and the recorder closes, telling the other programs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <string>

#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "platform/bus/suite_bus.h"
#include "platform/bus/suite_messages.h"
#include "platform/gui/message_box.h"
#include "platform/messages/qt_target.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/tests/FrameRecordingTest.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

namespace fs = std::filesystem;

class StartupTest : public FrameRecordingTest {
protected:
    void SetUp() override {
        FrameRecordingTest::SetUp();
        fs::create_directories(programs_);
    }

    // A stand-in configuration program: notes its pid in <seen>, waits for a
    // line on the release fifo when there is one, copies <replacement> over
    // the settings file when there is one, and notes "done".
    void InstallConfigurationProgram(bool waitForRelease) {
        if (waitForRelease) {
            ASSERT_EQ(mkfifo(release_.c_str(), 0600), 0);
        }
        const std::string script = "#!/bin/sh\necho $$ >> '" + seen_ + "'\n" +
                                   (waitForRelease ? "read line < '" + release_ + "'\n" : "") +
                                   "[ -f '" + replacement_ + "' ] && cp '" + replacement_ + "' '" +
                                   corerecorderconfigfile::DefaultPath() + "'\necho done >> '" + seen_ + "'\n";
        const std::string path = programs_ + "/Quillop";
        ASSERT_TRUE(testsupport::WriteWholeFile(path, script));
        fs::permissions(path, fs::perms::owner_all);
    }
    // Lets the waiting stand-in read its line (once it has opened the fifo).
    void Release() {
        int fd = -1;
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            fd = open(release_.c_str(), O_WRONLY | O_NONBLOCK);
            return fd >= 0;
        }));
        ASSERT_EQ(write(fd, "go\n", 3), 3);
        close(fd);
    }
    // Shows the frame with the stand-ins' folder as the suite's.
    void Open(CMainFrmVantor& frame) {
        frame.SetSuiteProgramFolder(programs_);
        ASSERT_TRUE(frame.LoadFrame());
        frame.show();
    }
    std::string Seen() const { return testsupport::ReadWholeFile(seen_); }
    pid_t StandInPid() const { return static_cast<pid_t>(std::stol(Seen())); }
    size_t Starts() const {
        size_t starts = 0;
        for (char c : Seen()) starts += c == '\n';
        return starts - Done();
    }
    size_t Done() const {
        const std::string seen = Seen();
        size_t done = 0;
        for (size_t at = seen.find("done"); at != std::string::npos; at = seen.find("done", at + 1)) ++done;
        return done;
    }

    const std::string programs_ = dir_.file("programs");
    const std::string seen_ = dir_.file("quillop-seen");
    const std::string release_ = dir_.file("quillop-release");
    const std::string replacement_ = dir_.file("replacement.xml");
};

// Counts "Kestrane2_DassielRecorderStopped" as another program hears it.
struct StopListener {
    StopListener() {
        EXPECT_TRUE(bus.Connect());
        heard.On(plat::msg::RegisterMessage(plat::bus::kRecorderStopped),
                 [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) -> intptr_t { return ++stops, 0; });
        bus.Deliver(plat::bus::kRecorderStopped, heard.Id());
    }
    plat::bus::SuiteBus bus;
    plat::msg::QtTarget heard;
    int stops = 0;
};

TEST_F(StartupTest, TheWindowStaysHiddenWhileTheConfigurationProgramRunsAndTheStartReadsWhatItWrote) {
    // On disk: no device. The configuration program replaces it with a
    // recordable one while the recorder waits.
    WriteConfig("WASAPI", "", 2, 2);
    const std::string noDevice = testsupport::ReadWholeFile(corerecorderconfigfile::DefaultPath());
    WriteConfig("Tone", "", 2, 2);
    fs::rename(corerecorderconfigfile::DefaultPath(), replacement_);
    ASSERT_TRUE(testsupport::WriteWholeFile(corerecorderconfigfile::DefaultPath(), noDevice));
    InstallConfigurationProgram(true);

    plat::gui::ScriptedDialogs dialogs;
    CMainFrmVantor frame(dir_.path(), "Hearing");
    Open(frame);
    ASSERT_TRUE(SpinUntil([&] { return Starts() == 1 && frame.IsWaitingForConfigurationProgram(); }));
    EXPECT_FALSE(frame.isVisible());
    // The GUI thread turns while it waits: a posted message is handled.
    bool handled = false;
    QTimer::singleShot(0, &frame, [&] { handled = true; });
    ASSERT_TRUE(SpinUntil([&] { return handled; }));
    EXPECT_TRUE(frame.IsWaitingForConfigurationProgram());
    EXPECT_FALSE(frame.IsSessionOpen());

    Release();
    ASSERT_TRUE(SpinUntil([&] { return frame.IsSessionOpen(); })) << frame.GetStartupErrorText();
    EXPECT_EQ(frame.GetConfig().InputDeviceType, "Tone");
    EXPECT_TRUE(frame.isVisible());
    EXPECT_FALSE(frame.IsWaitingForConfigurationProgram());
    EXPECT_EQ(Starts(), 1u);
    EXPECT_TRUE(dialogs.Messages().empty());
    frame.close();
}

TEST_F(StartupTest, WithoutAConfigurationProgramTheStartGoesOnAtOnceAndSilently) {
    WriteConfig("Tone", "", 2, 2);
    plat::gui::ScriptedDialogs dialogs;
    CMainFrmVantor frame(dir_.path(), "Hearing");
    frame.SetSuiteProgramFolder(programs_);  // empty
    ASSERT_TRUE(frame.LoadFrame());
    frame.show();
    ASSERT_TRUE(SpinUntil([&] { return frame.IsSessionOpen(); })) << frame.GetStartupErrorText();
    EXPECT_TRUE(frame.isVisible());
    EXPECT_TRUE(dialogs.Messages().empty());
    frame.close();
}

TEST_F(StartupTest, AStopDuringTheConfigurationProgramClosesAndLeavesTheProgramRunningOnItsOwn) {
    WriteConfig("Tone", "", 2, 2);
    InstallConfigurationProgram(true);
    StopListener listener;
    plat::gui::ScriptedDialogs dialogs;
    CMainFrmVantor frame(dir_.path(), "Hearing");
    Open(frame);
    ASSERT_TRUE(SpinUntil([&] { return Starts() == 1 && frame.IsWaitingForConfigurationProgram(); }));
    ASSERT_TRUE(listener.bus.Broadcast(plat::bus::kStopServices));
    ASSERT_TRUE(SpinUntil([&] { return listener.stops == 1; }));
    EXPECT_FALSE(frame.IsWaitingForConfigurationProgram());
    EXPECT_FALSE(frame.isVisible());
    // The configuration program still runs; when it ends the recorder does
    // not start behind the closed window.
    EXPECT_EQ(kill(StandInPid(), 0), 0);
    Release();
    ASSERT_TRUE(SpinUntil([&] { return Done() == 1; }));
    bool turned = false;
    QTimer::singleShot(50, &frame, [&] { turned = true; });
    ASSERT_TRUE(SpinUntil([&] { return turned; }));
    EXPECT_EQ(frame.GetRecorderPanel(), nullptr);
    EXPECT_FALSE(frame.IsSessionOpen());
    EXPECT_EQ(listener.stops, 1);
    EXPECT_TRUE(dialogs.Messages().empty());
}

TEST_F(StartupTest, WithoutACaptureDeviceTheUserIsToldTheConfigurationProgramOpensAndTheRecorderCloses) {
    struct Case {
        const char* what;
        std::string type, device;
    };
    const Case cases[] = {
        {"WASAPI without a device", "WASAPI", ""},
        {"ASIO without a driver", "ASIO", ""},
        {"no configuration at all", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string settings = corerecorderconfigfile::DefaultPath();
        fs::remove(settings);
        fs::remove(seen_);
        if (!c.type.empty()) WriteConfig(c.type, c.device, 2, 2);
        const std::string before = testsupport::ReadWholeFile(settings);
        InstallConfigurationProgram(false);
        StopListener listener;
        plat::gui::ScriptedDialogs dialogs;
        CMainFrmVantor frame(dir_.path(), "Hearing");
        Open(frame);
        // Run once with waiting at the start, once more after the message.
        ASSERT_TRUE(SpinUntil([&] { return listener.stops >= 1 && Done() == 2; }));
        ASSERT_EQ(dialogs.Messages().size(), 1u);
        EXPECT_EQ(dialogs.Messages()[0].text,
                  "There is currently no audio capture device selected for this recorder. A configuration window "
                  "will now open and recorder must be restarted once settings are updated.");
        EXPECT_EQ(dialogs.Messages()[0].buttons, plat::gui::Buttons::Ok);
        EXPECT_FALSE(frame.isVisible());
        EXPECT_FALSE(frame.IsSessionOpen());
        EXPECT_EQ(frame.GetNetworkServices(), nullptr);
        // Nothing was written over the settings (or in place of none).
        EXPECT_EQ(fs::exists(settings), !c.type.empty());
        EXPECT_EQ(testsupport::ReadWholeFile(settings), before);
        // A close now is not a second stop: a later broadcast arrives alone.
        frame.close();
        int markers = 0;
        listener.heard.On(plat::msg::RegisterMessage(plat::bus::kHotkeysUpdated),
                          [&](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) -> intptr_t {
                              return ++markers, 0;
                          });
        listener.bus.Deliver(plat::bus::kHotkeysUpdated, listener.heard.Id());
        ASSERT_TRUE(listener.bus.Broadcast(plat::bus::kHotkeysUpdated));
        ASSERT_TRUE(SpinUntil([&] { return markers == 1; }));
        EXPECT_EQ(listener.stops, 1);
    }
}

}  // namespace
