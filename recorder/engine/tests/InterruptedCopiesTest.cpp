// A recorder process killed while it writes its channels: the next start of
// the same recorder finds the copies it left as ".asr", gives them the names
// a close would, and tells when the interrupted recording's files end.
#include "recorder/engine/InterruptedCopies.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CommonLibrary/FolderWalk.h"
#include "recorder/engine/VirtualRecorder_AudioChannel.h"
#include "tools/testsupport/temp_dir.h"

namespace {

constexpr double kStart = 1713809130.25;

std::vector<std::string> FilesBelow(const std::string& tree) {
    std::vector<std::string> names;
    WalkFolderFiles(tree, true, [&](const std::string&, const plat::fs::DirEntry& e) { names.push_back(e.name); });
    return names;
}

bool EndsWith(const std::string& s, const char* tail) {
    const std::string t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// A child process recording two channels of "Court1" and one of "Court1_2"
// (another recorder of the job) until it is killed; it reports through the
// pipe once its files hold audio.
pid_t StartRecordingChild(const std::string& root, int* readyFd) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid != 0) {
        close(fds[1]);
        *readyFd = fds[0];
        return pid;
    }
    close(fds[0]);
    VirtualRecorder_AudioChannel a(0, nullptr, false);
    VirtualRecorder_AudioChannel b(1, nullptr, false);
    VirtualRecorder_AudioChannel other(0, nullptr, false);
    bool ok = a.ResetRecordingFile("Court1", root, kStart) && b.ResetRecordingFile("Court1", root, kStart) &&
              other.ResetRecordingFile("Court1_2", root, kStart);
    const std::string frame(417, '\x55');
    for (int i = 0; ok && i < 10; ++i) {
        int32_t written = 0;
        for (auto* c : {&a, &b, &other}) {
            ok = ok && c->ProcessAudioBuffer(reinterpret_cast<const uint8_t*>(frame.data()), 417, kStart + i, &written);
        }
    }
    const char verdict = ok ? 'y' : 'n';
    if (write(fds[1], &verdict, 1) != 1) _exit(2);
    for (;;) pause();
}

TEST(InterruptedCopies, AKilledRecordersCopiesAreRenamedOnTheNextStart) {
    setenv("TZ", "UTC", 1);
    tzset();
    testsupport::TempDir dir;
    const std::string root = dir.path() + "/Hearing7/Recordings/";
    const std::string asr = dir.path() + "/Hearing7/asr/";
    int ready = -1;
    const pid_t child = StartRecordingChild(root, &ready);
    ASSERT_GT(child, 0);
    char verdict = 0;
    const ssize_t got = read(ready, &verdict, 1);
    close(ready);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(got, 1);
    ASSERT_EQ(verdict, 'y');
    ASSERT_TRUE(WIFSIGNALED(status));

    std::vector<std::string> before = FilesBelow(asr);
    ASSERT_EQ(before.size(), 3u);
    for (const std::string& name : before) EXPECT_TRUE(EndsWith(name, ".asr")) << name;
    // One copy's ".mp3" name is already taken: it stays, reported.
    const std::string taken = asr + "001/20240422/Court1~6626a6ea~0~1~102~250.mp3";
    ASSERT_TRUE(testsupport::WriteWholeFile(taken, "earlier"));

    const double beforeRecovery = static_cast<double>(time(nullptr));
    const auto recovered = interruptedcopies::RecoverLeftoverCopies(root, "Court1");
    ASSERT_EQ(recovered.size(), 2u);
    int renamed = 0;
    for (const auto& r : recovered) {
        EXPECT_TRUE(EndsWith(r.asrPath, ".asr"));
        EXPECT_NE(r.asrPath.find("/Court1~"), std::string::npos) << r.asrPath;
        EXPECT_GT(r.endsAt, beforeRecovery - 600);
        EXPECT_LE(r.endsAt, beforeRecovery + 1);
        if (r.mp3Path.empty()) continue;
        ++renamed;
        EXPECT_EQ(testsupport::ReadWholeFile(r.mp3Path).size(), 10u * 417u);
    }
    EXPECT_EQ(renamed, 1);
    EXPECT_EQ(testsupport::ReadWholeFile(taken), "earlier");
    // The other recorder's copy is left for that recorder's own start.
    int leftAsr = 0;
    for (const std::string& name : FilesBelow(asr)) leftAsr += EndsWith(name, ".asr");
    EXPECT_EQ(leftAsr, 2);
    EXPECT_EQ(interruptedcopies::RecoverLeftoverCopies(root, "Court1_2").size(), 1u);
    EXPECT_FALSE(interruptedcopies::LocalTimeText(kStart).empty());
}

}  // namespace
