// tamberlo-record on a disk that fills up while it records and frees again:
// it says on standard error when audio starts and stops being lost and which
// stretch was lost, exits with 3, and every file it wrote reads cleanly.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/tests/ChannelFileCheck.h"
#include "tools/testsupport/small_disk.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"
#include "tools/testsupport/build_tree.h"

namespace {

// The tool with its standard error in a file the test reads while it runs.
class ToolRun {
public:
    ToolRun(const std::vector<std::string>& arguments, const std::string& errorFile) : errorFile_(errorFile) {
        std::vector<std::string> all = {testsupport::BuildTreeFile(TAMBERLO_RECORD_TOOL)};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(err, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(err);
    }
    ~ToolRun() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return pid_ > 0; }
    std::string Errors() const { return testsupport::ReadWholeFile(errorFile_); }
    bool SaysSoon(const std::string& text) const {
        return testsupport::WaitUntil([&] { return Errors().find(text) != std::string::npos; });
    }
    void Interrupt() { kill(pid_, SIGINT); }
    // The exit code, or -1 when it did not end within a generous deadline.
    int Wait() {
        int status = 0;
        ended_ = testsupport::WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; },
                                        std::chrono::milliseconds(120000));
        return ended_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::string errorFile_;
    pid_t pid_ = -1;
    bool ended_ = false;
};

// Channel and mix files below folder with their size, by path.
std::map<std::string, uint64_t> ChannelFiles(const std::string& folder) {
    std::map<std::string, uint64_t> out;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string extension = it->path().extension().string();
        if (it->is_regular_file() && (extension == ".mp3" || extension == ".mix"))
            out[it->path().string()] = it->file_size(error);
    }
    return out;
}

bool AllHold(const std::string& folder, size_t files, uint64_t bytes) {
    const auto found = ChannelFiles(folder);
    if (found.size() < files) return false;
    for (const auto& [path, size] : found)
        if (size < bytes) return false;
    return true;
}

TEST(RecordToolDiskFull, TheLostStretchIsNamedOnTheConsoleAndTheExitCodeSaysSo) {
    testsupport::TempDir dir;
    testsupport::SmallDisk disk;
    std::string why;
    if (!disk.Mount(dir.path() + "/disk", 4u << 20, &why)) GTEST_SKIP() << why;
    const std::string recordings = disk.Folder() + "/Job1/Recordings";

    ToolRun tool({"--root", disk.Folder(), "--job", "Job1", "--seconds", "600", "--channels", "2"},
                 dir.path() + "/stderr.txt");
    ASSERT_TRUE(tool.Started());
    // Two channels and the mix, a second of audio each.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return AllHold(recordings, 3, 4000); })) << tool.Errors();
    ASSERT_TRUE(disk.Fill());
    ASSERT_TRUE(tool.SaysSoon("audio is being lost: since ")) << tool.Errors();
    EXPECT_NE(tool.Errors().find("the channel files cannot be written (No space left on device)"),
              std::string::npos)
        << tool.Errors();
    ASSERT_TRUE(disk.Free());
    ASSERT_TRUE(tool.SaysSoon("recording again in new files; audio lost from ")) << tool.Errors();
    // Every channel goes on in a second file; let them take some audio.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ChannelFiles(recordings).size() >= 6; })) << tool.Errors();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return AllHold(recordings, 6, 2000); })) << tool.Errors();
    tool.Interrupt();
    EXPECT_EQ(tool.Wait(), 3) << tool.Errors();
    const std::string errors = tool.Errors();
    EXPECT_NE(errors.find(" audio lost from "), std::string::npos) << errors;
    EXPECT_NE(errors.find(" s (No space left on device)"), std::string::npos) << errors;

    const auto files = ChannelFiles(recordings);
    EXPECT_EQ(files.size(), 6u);
    for (const auto& [path, size] : files) {
        const mediatest::ChannelFileCheck check = mediatest::CheckChannelFile(path);
        EXPECT_TRUE(check.clean) << path << ": " << check.problem;
    }
}

// A disk that never frees before the stop: the gap runs to the end, is
// named, and the exit code says audio is missing (not a plain failure),
// though the day database could not take its closing entry either.
TEST(RecordToolDiskFull, ADiskThatNeverFreesBeforeTheStopStillExitsWithThree) {
    testsupport::TempDir dir;
    testsupport::SmallDisk disk;
    std::string why;
    if (!disk.Mount(dir.path() + "/disk", 4u << 20, &why)) GTEST_SKIP() << why;
    const std::string recordings = disk.Folder() + "/Job1/Recordings";

    ToolRun tool({"--root", disk.Folder(), "--job", "Job1", "--seconds", "600", "--channels", "2"},
                 dir.path() + "/stderr.txt");
    ASSERT_TRUE(tool.Started());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return AllHold(recordings, 3, 4000); })) << tool.Errors();
    ASSERT_TRUE(disk.Fill());
    ASSERT_TRUE(tool.SaysSoon("audio is being lost: since ")) << tool.Errors();
    tool.Interrupt();
    EXPECT_EQ(tool.Wait(), 3) << tool.Errors();
    EXPECT_NE(tool.Errors().find(" (No space left on device)"), std::string::npos) << tool.Errors();
}

// More channels than a recorder may have: refused with the limit named.
TEST(RecordTool, TheChannelLimitIsStated) {
    testsupport::TempDir dir;
    for (const char* count : {"256", "65", "0"}) {
        SCOPED_TRACE(count);
        ToolRun tool({"--root", dir.path(), "--job", "Job1", "--channels", count}, dir.path() + "/stderr.txt");
        ASSERT_TRUE(tool.Started());
        EXPECT_EQ(tool.Wait(), 2);
        EXPECT_NE(tool.Errors().find("a recorder has 1 to 64 channels"), std::string::npos) << tool.Errors();
    }
}

}  // namespace
