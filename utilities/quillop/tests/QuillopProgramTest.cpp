// The program itself on an X display of the test's own (Xvfb), its keys
// typed as a user would (xdotool): what it writes and its exit codes, with
// a good file, one that does not parse, and settings it cannot write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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

    // Starts Quillop (the build's, or another copy) and waits until its
    // dialog is shown (it writes a byte to the descriptor TAMBERLO_SHOWN_FD
    // names). With a terminal file what it prints goes there.
    void StartQuillop(std::string program = std::string(), const std::string& terminal = std::string()) {
        if (program.empty()) program = testsupport::BuildTreeFile(QUILLOP_PROGRAM);
        const int reader = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        setenv("TAMBERLO_SHOWN_FD", "3", 1);
        const std::string output = terminal.empty() ? std::string() : " >'" + terminal + "' 2>&1";
        ASSERT_TRUE(quillop_.Start("/bin/sh", {"-c", "exec \"$0\" 3>'" + fifo_ + "'" + output, program}));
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
    // A file over the recorder's limits (more recorders than it runs): it
    // does not load and must not be replaced by the defaults.
    WriteToneFile();
    std::string text = testsupport::ReadWholeFile(path);
    const size_t begin = text.find("<CRecorderConfig");
    const size_t after = text.find("</CRecorderConfig>") + std::string("</CRecorderConfig>").size();
    ASSERT_NE(begin, std::string::npos);
    const std::string recorder = text.substr(begin, after - begin);
    for (int i = 0; i < CCoreRecorderConfig::kMaxRecorders; ++i) text.insert(after, recorder);
    ASSERT_TRUE(testsupport::WriteWholeFile(path, text));
    StartQuillop();
    EndsChild end{quillop_};
    Press(kMessage, "Return");  // cannot be read
    Press(kDialog, "Return");   // confirm
    Press(kMessage, "Return");  // not replaced
    EXPECT_EQ(ExitCode(), 1);
    EXPECT_EQ(testsupport::ReadWholeFile(path), text);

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

// A session bus of the case's own whose daemon is stopped (SIGSTOP): it
// takes connections and never answers. Qt's accessibility bridge asks the
// bus while the first widgets are made and would wait as long as the
// daemon; the program goes on without the bus after a bounded wait instead,
// so the recorder waiting for it is never held.
class StoppedSessionBus {
public:
    explicit StoppedSessionBus(const std::string& folder) {
        const std::string file = folder + "/stopped-bus-address";
        if (!daemon_.Start("/bin/sh", {"-c", "exec dbus-daemon --session --nofork --print-address=3 3>'" + file + "'"}))
            return;
        if (!testsupport::WaitUntil([&] {
                const std::string text = testsupport::ReadWholeFile(file);
                return !text.empty() && text.back() == '\n';
            }))
            return;
        address_ = testsupport::ReadWholeFile(file);
        address_.pop_back();
        stopped_ = kill(daemon_.Pid(), SIGSTOP) == 0;
    }
    ~StoppedSessionBus() {
        if (daemon_.IsRunning()) {
            kill(daemon_.Pid(), SIGCONT);
            daemon_.Terminate(5000);
        }
    }
    bool Ok() const { return stopped_; }
    const std::string& Address() const { return address_; }

private:
    plat::proc::ChildProcess daemon_;
    std::string address_;
    bool stopped_ = false;
};

TEST_F(QuillopProgramTest, StartsAndSavesWhileTheSessionBusDoesNotAnswer) {
    WriteToneFile();
    const std::string folder = dir_.file("suite");
    fs::create_directories(folder);
    fs::copy_file(testsupport::BuildTreeFile(QUILLOP_PROGRAM), folder + "/Quillop");
    StoppedSessionBus silent(dir_.path());
    ASSERT_TRUE(silent.Ok());
    const std::string ours = getenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("DBUS_SESSION_BUS_ADDRESS", silent.Address().c_str(), 1);
    StartQuillop(folder + "/Quillop");
    setenv("DBUS_SESSION_BUS_ADDRESS", ours.c_str(), 1);
    EndsChild end{quillop_};
    const std::string path = corerecorderconfigfile::DefaultPath();
    fs::remove(path);  // the confirm writes the file again
    Press(kDialog, "Return");
    EXPECT_EQ(ExitCode(), 0);
    EXPECT_TRUE(fs::exists(path));
    const std::string log = testsupport::ReadWholeFile(folder + "/log/ConfigurationSystem__accumulating.log");
    EXPECT_NE(log.find("does not answer"), std::string::npos) << log;
}

// What the configuration's load reports ("Deserialize2, Step n" and the
// rest) goes to the program's log, never to the terminal it was started
// from.
using NothingReplacedOrMisreported = QuillopProgramTest;
TEST_F(NothingReplacedOrMisreported, QuillopKeepsItsLoadsProgressOffTheTerminalAndInItsLog) {
    WriteToneFile();
    // A copy of its own, so that the log beside it is this case's.
    const std::string folder = dir_.file("suite");
    fs::create_directories(folder);
    fs::copy_file(testsupport::BuildTreeFile(QUILLOP_PROGRAM), folder + "/Quillop");
    const std::string terminal = dir_.file("terminal");
    StartQuillop(folder + "/Quillop", terminal);
    EndsChild end{quillop_};
    Press(kDialog, "Escape");
    EXPECT_EQ(ExitCode(), 0);
    const std::string printed = testsupport::ReadWholeFile(terminal);
    EXPECT_EQ(printed.find("Deserialize2"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("LoadConfig"), std::string::npos) << printed;
    const std::string log = testsupport::ReadWholeFile(folder + "/log/ConfigurationSystem__accumulating.log");
    EXPECT_NE(log.find(" * CCoreRecorderConfig::Deserialize2, Step 14"), std::string::npos) << log;
    EXPECT_NE(log.find(" * LoadConfig, File Deserialized successfully."), std::string::npos) << log;
}

}  // namespace
