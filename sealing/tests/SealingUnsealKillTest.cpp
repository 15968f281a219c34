// An unseal killed at every step: each step runs in a fork of this process
// (no new program start-up, no seal to prepare: a sealed copy of the day is
// made once and copied per step), whose own child unseals until it is
// killed with SIGKILL at that step. The day is the recorder's with its mix
// file and speech-recognition copies, so their pieces are unsealed under
// the same kills as the channel files'.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/fs.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/SealingFileSteps.h"
#include "sealing/tests/SealingDay.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using namespace sealingtest;

int KillAt = 0;
std::atomic<int> StepsSeen{0};  // the files of an unseal are decrypted on several threads
void CountStep() {
    if (++StepsSeen == KillAt) kill(getpid(), SIGKILL);
}
void KillAtSealingStep(const char*, const std::string&) { CountStep(); }
int KillAtChange(plat::fs::FileOperation, const std::string&, const std::string&) {
    CountStep();
    return 0;
}

// The day for one step: its files linked to the sealed day's (neither an
// unseal nor its recovery writes into an existing file: they make new ones,
// rename and unlink), which the test checks is unchanged at its end. The
// recordings folder's lock file is left out (each copy takes its own).
bool LinkTree(const std::string& from, const std::string& to) {
    if (!plat::fs::CreateDirectories(to)) return false;
    std::vector<plat::fs::DirEntry> entries;
    if (!plat::fs::ListDirectory(from, &entries)) return false;
    for (const auto& e : entries) {
        const std::string source = from + "/" + e.name, target = to + "/" + e.name;
        if (e.isDirectory ? !LinkTree(source, target)
                          : e.name != "Recordings.lock" && link(source.c_str(), target.c_str()) != 0)
            return false;
    }
    return true;
}

bool Unseal(const std::string& recordings) {
    OpenedDay day;
    if (!OpenDay(recordings, &day)) return false;
    const std::vector<uint8_t> key = TestKey();
    return day.sealing->unsealTimeRange(kRangeStart - 5, kRangeEnd + 5, key.data(), static_cast<uint32_t>(key.size()),
                                        "");
}

struct Sums {
    std::map<std::string, std::string> sealed, unsealed;
};

// One step: a copy of the sealed day, a child killed at the step, the
// checks of what the kill left, the finish, and the checks after it.
// The day's files below root: its recordings and its copies' tree.
std::map<std::string, std::string> DaySums(const std::string& root) {
    auto sums = Checksums(root + "/Recordings");
    for (const auto& [name, sum] : Checksums(root + "/asr")) sums["asr/" + name] = sum;
    return sums;
}

std::string RunStep(int step, const std::string& sealedRoot, const std::string& pristineRoot, const Sums& sums,
                    const std::string& root) {
    if (!LinkTree(sealedRoot, root)) return "the day cannot be linked";
    const std::string recordings = root + "/Recordings";
    const pid_t pid = fork();
    if (pid == 0) {
        KillAt = step;
        sealing::SetFileStepHookForTesting(KillAtSealingStep);
        plat::fs::SetFileOperationHookForTesting(KillAtChange);
        _exit(Unseal(recordings) ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return "the unsealing child cannot be run";
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!killed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return "the unseal failed without being killed";
    const std::vector<std::string> pristine = {pristineRoot + "/Recordings", pristineRoot + "/asr"};
    std::string problems = UnrecoverableOriginals(pristine, {recordings, root + "/asr"});
    if (!problems.empty()) return "after the kill: " + problems;
    bool performed = false;
    problems = FinishInterrupted(recordings, &performed);
    if (!problems.empty()) return problems;
    const auto now = DaySums(root);
    std::string outcome = killed ? "killed " : "finished ";
    if (now == sums.sealed) {
        if (performed || !killed) return "a performed transaction left the day sealed";
        outcome += "sealed";
    } else if (now == sums.unsealed) {
        outcome += "unsealed";
    } else {
        return "the day is neither the sealed nor the unsealed one";
    }
    RemoveTree(root);
    return outcome;
}

}  // namespace

TEST(UnsealingKilled, AnUnsealKilledAtEveryStepLosesNoByteAndEndsSealedOrUnsealed) {
    testsupport::TempDir dir;
    ASSERT_TRUE(WriteDayWithMixAndCopies(dir.file("Pristine")));
    const std::string pristine = dir.file("Pristine");
    // The steps run side by side, from the sealed day, on a memory file system where there is one.
    std::string place = dir.file("runs");
    char shm[] = "/dev/shm/tamberlo-unseal-kill-XXXXXX";
    if (plat::fs::IsDirectory("/dev/shm") && mkdtemp(shm)) place = shm;
    ASSERT_TRUE(plat::fs::CreateDirectories(place));
    const std::string sealedRoot = place + "/Sealed";
    // The sealed day every step starts from, and the day an unseal makes of it.
    ASSERT_TRUE(CopyTree(dir.file("Pristine"), sealedRoot));
    {
        OpenedDay day;
        ASSERT_TRUE(OpenDay(sealedRoot + "/Recordings", &day));
        const std::vector<uint8_t> key = TestKey();
        ASSERT_TRUE(day.sealing->sealTimeRange(kRangeStart, kRangeEnd, key.data(), static_cast<uint32_t>(key.size()),
                                               ""));
    }
    Sums sums;
    sums.sealed = DaySums(sealedRoot);
    ASSERT_TRUE(CopyTree(sealedRoot, dir.file("Unsealed")));
    ASSERT_TRUE(Unseal(dir.file("Unsealed/Recordings")));
    sums.unsealed = DaySums(dir.file("Unsealed"));
    ASSERT_NE(sums.sealed, sums.unsealed);

    const int workers = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 8);
    const auto started = std::chrono::steady_clock::now();
    // Worker w runs the steps w + 1, w + 1 + workers, ... until one of them
    // is no longer killed (the unseal ran to its end): one fork per step.
    std::vector<pid_t> running;
    for (int w = 0; w < workers; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int step = w + 1; step < 1000; step += workers) {
                const std::string outcome =
                    RunStep(step, sealedRoot, pristine, sums, place + "/Run" + std::to_string(step));
                if (!testsupport::WriteWholeFile(place + "/outcome" + std::to_string(step), outcome)) _exit(1);
                if (outcome.rfind("killed", 0) != 0) break;
            }
            _exit(0);
        }
        running.push_back(pid);
    }
    for (const pid_t pid : running) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
    }
    std::map<int, std::string> outcomes;
    int last = 0;
    for (int step = 1; step < 1000; ++step) {
        const std::string file = place + "/outcome" + std::to_string(step);
        if (!plat::fs::Exists(file)) break;
        outcomes[step] = testsupport::ReadWholeFile(file);
        if (last == 0 && outcomes[step].rfind("killed", 0) != 0) last = step;
    }
    EXPECT_EQ(DaySums(sealedRoot), sums.sealed) << "no step wrote into a file of the day";
    RemoveTree(place);
    ASSERT_GT(last, 0) << "the unseal ends within 1000 steps";
    int sealed = 0, unsealed = 0;
    for (const auto& [step, outcome] : outcomes) {
        if (step > last) continue;
        EXPECT_TRUE(outcome == "killed sealed" || outcome == "killed unsealed" || outcome == "finished unsealed")
            << "killed at step " << step << ": " << outcome;
        sealed += outcome == "killed sealed";
        unsealed += outcome == "killed unsealed";
        if (step > 1 && outcomes[step - 1] == "killed unsealed") {
            EXPECT_NE(outcome, "killed sealed") << "step " << step << ": once unsealed, always unsealed";
        }
    }
    EXPECT_GT(sealed, 10);
    EXPECT_GT(unsealed, 5);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%d steps in %.1f s: %d ended sealed, %d unsealed\n", last, seconds, sealed, unsealed + 1);
}
