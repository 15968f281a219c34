// The program itself on an X display of the test's own (Xvfb), its keys
// typed as a user would (xdotool): what it writes and its exit codes, with
// a good file, one that does not parse, and settings it cannot write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "platform/bus/tests/private_session_bus.h"
#include "platform/proc/process.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"
#include "utilities/quillop/tests/XvfbDisplay.h"

namespace {

namespace fs = std::filesystem;

struct EndsChild {
    plat::proc::ChildProcess& child;
    ~EndsChild() {
        if (child.IsRunning()) child.Terminate(5000);
    }
};

class QuillopProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::XvfbDisplay::ToolsInstalled()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
        // The session the program runs in has a bus (the desktop's helpers
        // are reached through it).
        ASSERT_TRUE(bus_.Ok());
        display_ = std::make_unique<testsupport::XvfbDisplay>(dir_.path());
        ASSERT_TRUE(display_->Ok());
        fifo_ = dir_.file("shown");
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    }

    // Starts Quillop and waits until its dialog is shown (it writes a byte
    // to the descriptor TAMBERLO_SHOWN_FD names).
    void StartQuillop() {
        const int reader = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        setenv("TAMBERLO_SHOWN_FD", "3", 1);
        ASSERT_TRUE(quillop_.Start("/bin/sh", {"-c", "exec \"$0\" 3>'" + fifo_ + "'",
                                               testsupport::BuildTreeFile(QUILLOP_PROGRAM)}));
        unsetenv("TAMBERLO_SHOWN_FD");
        bool shown = testsupport::WaitUntil([&] {
            unsigned char byte = 0;
            pollfd wait{reader, POLLIN, 0};
            poll(&wait, 1, 100);
            return read(reader, &byte, 1) == 1;
        }, std::chrono::seconds(60));
        close(reader);
        ASSERT_TRUE(shown) << "Quillop showed no window";
    }
    static void Press(const std::string& title, const std::string& key) {
        ASSERT_TRUE(testsupport::PressKeyIn(title, key)) << title << " " << key;
    }
    int ExitCode() {
        EXPECT_TRUE(quillop_.Wait(60000)) << "Quillop did not end";
        return quillop_.ExitCode();
    }
    static void WriteToneFile() {
        CCoreRecorderConfig config;
        config.InputDeviceType = "Tone";
        config.SamplingRate = 16000;
        config.DeviceChannelCount = 2;
        auto recorder = std::make_unique<CRecorderConfig>();
        recorder->Location = "Court1";
        auto* channel = new ChxVirtualChannel();
        channel->AddMap(0);
        recorder->AddChannel(channel);
        ASSERT_TRUE(config.AddVirtualRecorderConfiguration(recorder.get()));
        recorder.release();
        ASSERT_TRUE(corerecorderconfigfile::Save(corerecorderconfigfile::DefaultPath(), &config, nullptr));
    }

    testsupport::TempDir dir_;
    testsupport::PrivateSessionBus bus_;
    std::unique_ptr<testsupport::XvfbDisplay> display_;
    plat::proc::ChildProcess quillop_;
    std::string fifo_;
};

constexpr const char kDialog[] = "^Record Session Settings$";
constexpr const char kMessage[] = "^Quillop$";

TEST_F(QuillopProgramTest, ConfirmWritesWhatTheRecordersLoaderReadsAndCancelWritesNothing) {
    WriteToneFile();
    const std::string path = corerecorderconfigfile::DefaultPath();
    const std::string before = testsupport::ReadWholeFile(path);

    StartQuillop();
    EndsChild end{quillop_};
    Press(kDialog, "Escape");
    EXPECT_EQ(ExitCode(), 0);
    EXPECT_EQ(testsupport::ReadWholeFile(path), before);

    StartQuillop();
    fs::remove(path);  // the confirm writes the file again
    Press(kDialog, "Return");
    EXPECT_EQ(ExitCode(), 0);
    CCoreRecorderConfig config;
    ASSERT_EQ(corerecorderconfigfile::Load(path, &config, nullptr), corerecorderconfigfile::LoadResult::kLoaded);
    EXPECT_EQ(config.InputDeviceType, "Tone");
    EXPECT_EQ(config.SamplingRate, 16000);
    ASSERT_EQ(config.GetVirtualRecorderConfigurationCount(), 1);
    EXPECT_EQ(config.GetVirtualRecorderConfiguration(0)->Location, "Court1");
    EXPECT_EQ(config.GetVirtualRecorderConfiguration(0)->GetChannelCount(), 1);
}

TEST_F(QuillopProgramTest, AFileThatDoesNotParseIsSetAsideNotOverwritten) {
    const std::string path = corerecorderconfigfile::DefaultPath();
    const std::string damaged = "<CoreRecorderConfig><InputDeviceType>ASIO</Inp";
    ASSERT_TRUE(testsupport::WriteWholeFile(path, damaged));
    StartQuillop();
    EndsChild end{quillop_};
    Press(kMessage, "Return");  // says so, naming the file kept
    Press(kDialog, "Escape");
    EXPECT_EQ(ExitCode(), 0);
    std::string kept;
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
        if (entry.path().filename().string().rfind("CoreRecorderConfig.xml.bad-", 0) == 0) kept = entry.path();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(testsupport::ReadWholeFile(kept), damaged);
}

TEST_F(QuillopProgramTest, SettingsThatCannotBeWrittenEndTheProgramWithAnError) {
    const std::string path = corerecorderconfigfile::DefaultPath();
    // A folder where the file should be: it cannot be read or replaced.
    ASSERT_TRUE(fs::create_directories(path));
    StartQuillop();
    EndsChild end{quillop_};
    Press(kMessage, "Return");  // cannot be read
    Press(kDialog, "Return");   // confirm
    Press(kMessage, "Return");  // not replaced
    EXPECT_EQ(ExitCode(), 1);
    EXPECT_TRUE(fs::is_directory(path));

    // A good file, but the settings folder gone by the confirm, a file in
    // its place: the save fails, says so, and nothing is lost.
    fs::remove(path);
    WriteToneFile();
    const std::string before = testsupport::ReadWholeFile(path);
    StartQuillop();
    const fs::path folder = fs::path(path).parent_path();
    fs::rename(folder, folder.string() + ".moved");
    ASSERT_TRUE(testsupport::WriteWholeFile(folder.string(), "not a folder"));
    Press(kDialog, "Return");
    Press(kMessage, "Return");  // could not be saved
    EXPECT_EQ(ExitCode(), 1);
    EXPECT_EQ(testsupport::ReadWholeFile(folder.string()), "not a folder");
    EXPECT_EQ(testsupport::ReadWholeFile(folder.string() + ".moved/CoreRecorderConfig.xml"), before);
}

}  // namespace
