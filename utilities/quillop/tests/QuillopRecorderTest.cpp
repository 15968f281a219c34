// The recorder program runs Quillop before its start, as installed beside
// it; on an X display of the test's own (Xvfb) the user names the
// microphone of a private sound server in Quillop and confirms (xdotool),
// and the recorder then records from that microphone. The recorder runs in a
// process namespace of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "platform/audio/tests/pulse_test_daemon.h"
#include "platform/bus/tests/private_session_bus.h"
#include "platform/proc/process.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/process_namespace.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"
#include "utilities/quillop/tests/XvfbDisplay.h"

namespace {

namespace fs = std::filesystem;

struct EndsChild {
    plat::proc::ChildProcess& child;
    ~EndsChild() {
        if (child.IsRunning()) child.Terminate(10000);
    }
};

std::vector<std::string> Mp3FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".mp3") files.push_back(entry.path());
    return files;
}

TEST(QuillopRecorderTest, TheRecorderRecordsFromTheDeviceNamedInQuillop) {
    if (!testsupport::XvfbDisplay::ToolsInstalled()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    testsupport::TempDir dir;
    // The recorder's instance limit counts only the recorders in here.
    testsupport::ProcessNamespace inside;
    if (!inside.Ok()) GTEST_SKIP() << "the recorder needs a process namespace of its own: " << inside.Why();
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.Ok());
    testsupport::PulseTestDaemon daemon;
    std::string error;
    ASSERT_TRUE(daemon.Start(testsupport::MicrophoneAndFarEndModules(440, 1000), &error)) << error;

    // A WASAPI configuration whose device is still to be named, as a fresh
    // machine has it.
    CCoreRecorderConfig config;
    config.InputDeviceType = "WASAPI";
    config.SamplingRate = 48000;
    auto recorder = std::make_unique<CRecorderConfig>();
    recorder->Location = "Court1";
    auto* channel = new ChxVirtualChannel();
    channel->AddMap(0);
    recorder->AddChannel(channel);
    ASSERT_TRUE(config.AddVirtualRecorderConfiguration(recorder.get()));
    recorder.release();
    const std::string path = corerecorderconfigfile::DefaultPath();
    ASSERT_TRUE(corerecorderconfigfile::Save(path, &config, nullptr));

    // The recorder and Quillop installed in one folder, with the pictures.
    const std::string folder = dir.file("suite");
    fs::create_directories(folder);
    fs::copy_file(testsupport::BuildTreeFile(OSTRAVEL_PROGRAM), folder + "/Ostravel");
    fs::copy_file(testsupport::BuildTreeFile(QUILLOP_PROGRAM), folder + "/Quillop");
    fs::create_directory_symlink(testsupport::BuildTreeFile(GRAPHICS_FOLDER), folder + "/Graphics");

    testsupport::XvfbDisplay display(dir.path());
    ASSERT_TRUE(display.Ok());

    const std::string root = dir.file("Rec");
    plat::proc::ChildProcess ostravel;
    ASSERT_TRUE(inside.Start(ostravel, folder + "/Ostravel", {root + "/~Hearing"}));
    EndsChild endRecorder{ostravel};
    // In Quillop: the device field has the focus; the name, then Enter.
    ASSERT_TRUE(testsupport::TypeIn("^Record Session Settings$", "Microphone(USB Audio)"));
    ASSERT_TRUE(testsupport::PressKeyIn("^Record Session Settings$", "Return"));
    const std::string log = folder + "/log/CoreRecorderSystem__accumulating.log";
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return testsupport::ReadWholeFile(log).find(" * SystemStart, - EXIT") != std::string::npos; },
        std::chrono::seconds(60)))
        << testsupport::ReadWholeFile(log);
    EXPECT_NE(testsupport::ReadWholeFile(log).find("the configuration program ended with 0"), std::string::npos);
    CCoreRecorderConfig written;
    ASSERT_EQ(corerecorderconfigfile::Load(path, &written, nullptr), corerecorderconfigfile::LoadResult::kLoaded);
    EXPECT_EQ(written.InputDevice, "Microphone(USB Audio)");

    // Record (Ctrl+R on the recorder's window): the microphone's channel file grows.
    ASSERT_TRUE(testsupport::PressKeyIn("^zaDivoruzi$", "ctrl+r"));
    const std::string recordings = root + "/Hearing/Recordings";
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            const auto files = Mp3FilesBelow(recordings);
            return files.size() == 1 && testsupport::ReadWholeFile(files[0]).size() >= 8000;
        },
        std::chrono::seconds(60)))
        << testsupport::ReadWholeFile(log);
    ASSERT_TRUE(ostravel.Terminate(30000));
    EXPECT_EQ(ostravel.ExitCode(), 0);
}

}  // namespace
