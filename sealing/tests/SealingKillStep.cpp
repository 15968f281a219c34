// One step of the seal's kill loop, as a program of its own (the test starts
// one per step, side by side): a copy of the day, a child that seals it and
// is killed with SIGKILL at step k (a sealing step or a change to the disk),
// the checks of what the kill left, the finish a next start would do, and
// the checks of the day after it. The outcome goes to a file: "killed
// untouched", "killed sealed", "finished sealed", or what is wrong.
//   sealing_kill_step <k> <pristine root> <folder for the copy> <outcome file>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/fs/fs.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/SealingFileSteps.h"
#include "sealing/tests/SealingDay.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using namespace sealingtest;

int killAt = 0;
std::atomic<int> stepsSeen{0};  // the files of a seal are sealed on several threads
void CountStep() {
    if (++stepsSeen == killAt) kill(getpid(), SIGKILL);
}
void KillAtSealingStep(const char*, const std::string&) { CountStep(); }
int KillAtChange(plat::fs::FileOperation, const std::string&, const std::string&) {
    CountStep();
    return 0;
}

std::string RunStep(int step, const std::string& pristineRoot, const std::string& root) {
    if (!CopyTree(pristineRoot, root)) return "the day cannot be copied";
    const std::string recordings = root + "/Recordings";
    const std::string pristine = pristineRoot + "/Recordings";
    const pid_t pid = fork();
    if (pid == 0) {
        OpenedDay day;
        if (!OpenDay(recordings, &day)) _exit(3);
        killAt = step;
        sealing::SetFileStepHookForTesting(KillAtSealingStep);
        plat::fs::SetFileOperationHookForTesting(KillAtChange);
        const std::vector<uint8_t> key = TestKey();
        _exit(day.sealing->sealTimeRange(kRangeStart, kRangeEnd, key.data(), static_cast<uint32_t>(key.size()), "")
                  ? 0
                  : 1);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return "the sealing child cannot be run";
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!killed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return "the seal failed without being killed";
    std::string problems = UnrecoverableOriginals(pristine, recordings);
    if (!problems.empty()) return "after the kill: " + problems;
    bool performed = false;
    problems = FinishInterrupted(recordings, &performed);
    if (!problems.empty()) return problems;
    std::string outcome = killed ? "killed " : "finished ";
    if (Checksums(recordings) == Checksums(pristine)) {
        if (performed || !killed) return "a performed transaction left the day untouched";
        outcome += "untouched";
    } else {
        problems = NotSealed(pristine, recordings, kRangeStart, kRangeEnd);
        if (!problems.empty()) return "after the finish: " + problems;
        outcome += "sealed";
    }
    RemoveTree(root);
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const std::string outcome = RunStep(std::atoi(argv[1]), argv[2], std::string(argv[3]) + "/Run" + argv[1]);
    return testsupport::WriteWholeFile(argv[4], outcome) ? 0 : 1;
}
