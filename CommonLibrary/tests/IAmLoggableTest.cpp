#include "CommonLibrary/IAmLoggable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CommonLibrary/FoundationWarnings.h"
#include "platform/diag/diagnostics.h"
#include "platform/fs/fs.h"
#include "platform/fs/state_folder.h"
#include "CommonLibrary/LogFileWriter.h"
#include "CommonLibrary/PlainTextLogWriter.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "tools/testsupport/namespaces.h"
#include "tools/testsupport/read_only_folder.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// A writer that keeps what it is given and can hold the log thread inside
// Write, the way a slow disk would.
class RecordingWriter : public LogFileWriter {
public:
    RecordingWriter() : LogFileWriter("log") {}
    bool Write(const SimpleLogMessage* record) override {
        std::unique_lock<std::mutex> lock(m_);
        messages_.push_back(record->GetMessage());
        types_.push_back(record->GetType());
        entities_.push_back(record->GetEntity());
        ++inside_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --inside_;
        return true;
    }
    void WriteHeader() override {}

    void Hold() {
        std::lock_guard<std::mutex> lock(m_);
        open_ = false;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits until the log thread is held inside Write.
    bool WaitHeld() {
        std::unique_lock<std::mutex> lock(m_);
        return changed_.wait_for(lock, 5s, [this] { return inside_ > 0; });
    }
    bool WaitFor(const std::string& message) {
        std::unique_lock<std::mutex> lock(m_);
        return changed_.wait_for(lock, 5s, [&] {
            for (const auto& m : messages_) if (m == message) return true;
            return false;
        });
    }
    std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> lock(m_);
        return messages_;
    }
    std::vector<int> Types() {
        std::lock_guard<std::mutex> lock(m_);
        return types_;
    }
    std::vector<std::string> Entities() {
        std::lock_guard<std::mutex> lock(m_);
        return entities_;
    }

private:
    std::mutex m_;
    std::condition_variable changed_;
    bool open_ = true;
    int inside_ = 0;
    std::vector<std::string> messages_;
    std::vector<int> types_;
    std::vector<std::string> entities_;
};

size_t IndexOf(const std::vector<std::string>& v, const std::string& s) {
    for (size_t i = 0; i < v.size(); ++i) if (v[i] == s) return i;
    return v.size();
}

TEST(IAmLoggable, WithoutAQueueNothingHappensAndSharingIsOnce) {
    IAmLoggable lonely("Lonely");
    lonely.Log("dropped");
    lonely.LogError("dropped");
    EXPECT_FALSE(lonely.StopProcessingThread());
    EXPECT_EQ(lonely.GetLogFolder(), "");

    IAmLoggable root("Root");
    IAmLoggable other("Other");
    EXPECT_FALSE(other.ShareLogQueue(&lonely));  // lonely has no queue
    ASSERT_TRUE(root.StartLogging(10));
    EXPECT_FALSE(root.StartLogging(10));
    EXPECT_TRUE(other.ShareLogQueue(&root));
    EXPECT_FALSE(other.ShareLogQueue(&root));
    EXPECT_FALSE(root.ShareLogQueue(&other));
    EXPECT_FALSE(other.StopProcessingThread());  // a sharer runs no thread
}

// A writer whose file takes as long to open as the test says, like a slow
// disk; it notes the thread that opened it.
class SlowOpeningWriter : public RecordingWriter {
public:
    bool OpenFile() override {
        {
            std::unique_lock<std::mutex> lock(m_);
            openedOn_ = std::this_thread::get_id();
            opening_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, 5s, [this] { return released_; });
        }
        return RecordingWriter::OpenFile();
    }
    bool WaitOpening() {
        std::unique_lock<std::mutex> lock(m_);
        return changed_.wait_for(lock, 5s, [this] { return opening_; });
    }
    void ReleaseOpen() {
        std::lock_guard<std::mutex> lock(m_);
        released_ = true;
        changed_.notify_all();
    }
    std::thread::id OpenedOn() {
        std::lock_guard<std::mutex> lock(m_);
        return openedOn_;
    }

private:
    std::mutex m_;
    std::condition_variable changed_;
    bool opening_ = false, released_ = false;
    std::thread::id openedOn_;
};

// A program's window thread attaches its log file without waiting for the
// disk: the processing thread opens it, and what is logged meanwhile is
// written once it has.
TEST(IAmLoggable, TheProcessingThreadOpensTheFileWhenAskedTo) {
    testsupport::TempDir dir;
    SlowOpeningWriter writer;
    IAmLoggable root("Core");
    root.SetInstanceDescription("A");
    EXPECT_FALSE(root.EnableLoggingToDiskOnItsThread(&writer, dir.path(), 10000)) << "no processing thread yet";
    ASSERT_TRUE(root.StartLogging(100));
    ASSERT_TRUE(root.EnableLoggingToDiskOnItsThread(&writer, dir.path(), 10000));
    root.Log("while the file opens");
    ASSERT_TRUE(writer.WaitOpening());
    EXPECT_NE(writer.OpenedOn(), std::this_thread::get_id());
    writer.ReleaseOpen();
    ASSERT_TRUE(writer.WaitFor("while the file opens"));
    EXPECT_EQ(root.GetLogFolder(), dir.path() + "/");
    EXPECT_TRUE(root.StopProcessingThread());
    EXPECT_EQ(writer.Messages().back(), "*** IAmLoggable Processing Thread Ending, object=Core, inst=A");
}

// Stopped at once, whichever thread opens the file: nothing logged is lost.
TEST(IAmLoggable, AStopRightAfterAskingOpensTheFileAndWritesEverything) {
    for (int round = 0; round < 20; ++round) {
        testsupport::TempDir dir;
        PlainTextLogWriter writer;
        {
            IAmLoggable root("Core");
            root.SetInstanceDescription("A");
            ASSERT_TRUE(root.StartLogging(100));
            root.Log("first");
            ASSERT_TRUE(root.EnableLoggingToDiskOnItsThread(&writer, dir.path(), 10000));
            root.Log("second");
            EXPECT_TRUE(root.StopProcessingThread());
        }
        const std::string text = testsupport::ReadWholeFile(dir.file("Core_A_accumulating.log"));
        EXPECT_NE(text.find("\tfirst\r\n"), std::string::npos) << round;
        EXPECT_NE(text.find("\tsecond\r\n"), std::string::npos) << round;
        EXPECT_NE(text.find("Processing Thread Ending"), std::string::npos) << round;
    }
}

TEST(IAmLoggable, AFullQueueKeepsTheNewestRecords) {
    testsupport::TempDir dir;
    RecordingWriter writer;
    IAmLoggable root("Core");
    root.SetInstanceDescription("A");
    ASSERT_TRUE(root.StartLogging(1000));
    ASSERT_TRUE(root.EnableLoggingToDisk(&writer, dir.path(), 10000));

    // Everything logged so far is written before the thread is held.
    root.Log("sync");
    ASSERT_TRUE(writer.WaitFor("sync"));
    writer.Hold();
    root.Log("hold");
    ASSERT_TRUE(writer.WaitHeld());
    for (int i = 0; i < 1500; ++i) root.Log("m" + std::to_string(i));
    writer.Release();
    ASSERT_TRUE(writer.WaitFor("m1499"));

    const auto messages = writer.Messages();
    const size_t hold = IndexOf(messages, "hold");
    ASSERT_LT(hold, messages.size());
    ASSERT_EQ(messages.size(), hold + 1 + 1000);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(messages[hold + 1 + i], "m" + std::to_string(500 + i));
    EXPECT_TRUE(root.StopProcessingThread());
    // The ending notice is written too: the queue is drained after the stop.
    EXPECT_EQ(writer.Messages().back(), "*** IAmLoggable Processing Thread Ending, object=Core, inst=A");
}

// A program logs a burst as it starts, before its processing thread has
// run: every line of the depth asked for is kept, none gives way. On one
// processor the thread that starts the processing thread goes on running
// for a while before the new one is scheduled, as on a busy machine.
TEST(IAmLoggable, LinesLoggedBeforeTheProcessingThreadRunsAreAllKept) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    for (int round = 0; round < 20; ++round) {
        RecordingWriter writer;
        size_t written = 0;
        {
            IAmLoggable root("Core");
            root.SetInstanceDescription("A");
            ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
            const bool started = root.StartLogging(1000);
            for (int i = 0; i < 800; ++i) root.Log("line " + std::to_string(i));
            ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
            ASSERT_TRUE(started);
            testsupport::TempDir dir;
            ASSERT_TRUE(root.EnableLoggingToDisk(&writer, dir.path(), 10000));
            EXPECT_TRUE(root.StopProcessingThread());
            for (const std::string& m : writer.Messages()) written += m.rfind("line ", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(written, 800u) << "round " << round;
    }
}

TEST(IAmLoggable, ThePlatformsDiagnosticLinesReachTheRootsLogUntilItGoes) {
    testsupport::TempDir dir;
    RecordingWriter writer;
    {
        IAmLoggable root("Core");
        root.SetInstanceDescription("A");
        ASSERT_TRUE(root.StartLogging(100));
        ASSERT_TRUE(root.EnableLoggingToDisk(&writer, dir.path(), 10000));
        // A real failure of the platform's file family, as a program meets it.
        EXPECT_FALSE(plat::fs::SyncFolder(dir.file("absent")));
        plat::diag::Reportf("engine: %d blocks dropped", 3);
        ASSERT_TRUE(writer.WaitFor("engine: 3 blocks dropped"));
        bool platformLine = false;
        for (const std::string& m : writer.Messages()) platformLine |= m.rfind("fs: ", 0) == 0;
        EXPECT_TRUE(platformLine);
    }
    // The root is gone: its sink went with it, and a line is safe to report.
    plat::diag::Report("after the root");
    EXPECT_TRUE(plat::diag::InstallSink([](void*, const std::string&) {}, &writer));
    plat::diag::RemoveSink(&writer);
}

TEST(IAmLoggable, TheProcessLogsThroughOneFile) {
    testsupport::TempDir dir;
    PlainTextLogWriter writer;
    {
        IAmLoggable root("Core");
        root.SetInstanceDescription("A");
        ASSERT_TRUE(root.StartLogging(1000));
        ASSERT_TRUE(root.EnableLoggingToDisk(&writer, dir.path(), 10000));
        EXPECT_EQ(root.GetLogFolder(), dir.path() + "/");

        IAmLoggable device("Device");
        ASSERT_TRUE(device.ShareLogQueue(&root));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 50; ++i) device.LogDiagnostic("thread " + std::to_string(t) + " line\t" + std::to_string(i));
            });
        }
        for (auto& th : threads) th.join();
        root.LogAllTypes("ERROR every type");
        root.LogError("an error");
        // Warnings of the foundation reach the process log too.
        ReportFoundationWarning("machinery warning");
    }  // the root stops its thread and writes what waits
    const std::string text = testsupport::ReadWholeFile(dir.file("Core_A_accumulating.log"));
    EXPECT_NE(text.find("\r\n-1\t"), std::string::npos);
    EXPECT_NE(text.find("\tERROR every type\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n256\t"), std::string::npos);
    EXPECT_NE(text.find("\tWARNING: machinery warning\r\n"), std::string::npos);
    EXPECT_NE(text.find("\tthread 3 line 49\r\n"), std::string::npos);
    // Header, opening record, 200 + 3 messages, ending notice; the start
    // notice only when the thread had not run before the writer came.
    size_t lines = 0;
    for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) ++lines;
    const bool startSeen = text.find("Processing Thread Started, object=Core, inst=A") != std::string::npos;
    EXPECT_EQ(lines, 1u + 1 + 203 + 1 + (startSeen ? 1 : 0));
}

TEST(IAmLoggable, TheDefaultLogFolderIsBesideTheProgramWhereWritableElseTheStateFolder) {
    const std::string state = plat::fs::StateFolder();
    ASSERT_FALSE(state.empty());
    ASSERT_EQ(state.rfind(std::string(std::getenv("PROGRAMDATA")), 0), 0u) << "a test's state folder is its own";
    EXPECT_EQ(IAmLoggable::ChooseLogFolder("/proc/no-such-folder"), state);
    EXPECT_TRUE(plat::fs::IsDirectory(state)) << "the chosen folder is made";
    EXPECT_EQ(IAmLoggable::ChooseLogFolder(""), state);

    testsupport::TempDir dir;
    EXPECT_EQ(IAmLoggable::ChooseLogFolder(dir.path()), dir.path() + "/log");
    // An installed program's folder, read-only, with and without a log
    // folder in it: nothing is written there.
    for (const bool withLog : {false, true}) {
        const std::string installed = dir.file(withLog ? "installed-with-log" : "installed");
        ASSERT_TRUE(plat::fs::CreateDirectories(withLog ? installed + "/log" : installed));
        testsupport::ReadOnlyFolder readOnly;
        std::string why;
        if (!readOnly.Make(installed, &why)) GTEST_SKIP() << why;
        EXPECT_EQ(IAmLoggable::ChooseLogFolder(installed), state) << installed;
        EXPECT_EQ(plat::fs::Exists(installed + "/log"), withLog);
    }
    EXPECT_EQ(IAmLoggable::ChooseLogFolder(dir.file("installed-with-log")), dir.file("installed-with-log") + "/log")
        << "a writable log folder is used";
    // A file where the log folder would be.
    const std::string blocked = dir.file("blocked");
    ASSERT_TRUE(plat::fs::CreateDirectories(blocked));
    ASSERT_TRUE(testsupport::WriteWholeFile(blocked + "/log", "not a folder"));
    EXPECT_EQ(IAmLoggable::ChooseLogFolder(blocked), state);

    // An empty folder: base name object_instance in the default folder.
    PlainTextLogWriter writer;
    IAmLoggable root("Core");
    root.SetInstanceDescription("A");
    ASSERT_TRUE(root.StartLogging(10));
    ASSERT_TRUE(root.EnableLoggingToDisk(&writer, "", 10));
    const std::string folder = IAmLoggable::DefaultLogFolder();
    EXPECT_EQ(root.GetLogFolder(), folder + "/");
    const std::string file = folder + "/Core_A_accumulating.log";
    EXPECT_TRUE(plat::fs::Exists(file));
    writer.Close();
    plat::fs::RemoveFile(file);
}

// The suite installed under /usr or /opt and run by root, who could write
// there: the log still goes to the state folder. /opt is a fresh tmpfs in a
// mount namespace of this thread's own, so the installed folder is writable.
TEST(IAmLoggable, AnInstalledProgramFolderGetsNoLogEvenWhereItCouldBeWritten) {
    std::string why;
    if (!testsupport::EnterNamespaces(CLONE_NEWNS, &why)) GTEST_SKIP() << why;
    // Mounts made here must not reach the parent namespace. In a chroot "/"
    // is no mount point and cannot be made private: nothing is mounted then.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "the mounts cannot be made private here (\"/\" is no mount point in a chroot): "
                     << std::strerror(errno);
    if (mount("tmpfs", "/opt", "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "no tmpfs on /opt: " << std::strerror(errno);
    const std::string installed = "/opt/tamberlo";
    ASSERT_TRUE(plat::fs::CreateDirectories(installed));
    ASSERT_EQ(access(installed.c_str(), W_OK), 0);
    EXPECT_EQ(IAmLoggable::ChooseLogFolder(installed), plat::fs::StateFolder());
    EXPECT_FALSE(plat::fs::Exists(installed + "/log"));
    umount2("/opt", MNT_DETACH);
}

}  // namespace
