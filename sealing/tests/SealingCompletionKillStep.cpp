// One step of the completion's kill loop, as a program of its own: a copy
// of the day with its mix, copies and archive, a child that seals it with
// the archive and is killed with SIGKILL at step k counted from the first
// change of the recordings (the transaction file is durable by then), or
// with "from-start" from the seal's first step (the pieces of the mix and
// the copies made in the working directory, before anything changes); this
// process then stands for the next start of a sealer that was given no
// archive location: it finishes the interrupted seal as the recovery dialog
// does, and checks that nothing of the range plays anywhere, that every
// original can be had back, and that the archive is exactly as an
// uninterrupted seal leaves it, or, killed before the completion, that the
// job and the archive are exactly as they were. The outcome goes to a file:
// "killed untouched", "killed sealed", "finished sealed", or what is wrong.
//   sealing_completion_kill_step <k> <pristine root> <pristine archive> <archive sums> <place> [from-start]
//                                <outcome file>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/fs/fs.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/SealingFileSteps.h"
#include "sealing/tests/NothingPlain.h"
#include "sealing/tests/SealingDay.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using namespace sealingtest;

int killAt = 0;
bool fromStart = false;
std::atomic<bool> counting{false};
std::atomic<int> stepsSeen{0};
void CountStep() {
    if (counting && ++stepsSeen == killAt) kill(getpid(), SIGKILL);
}
void OnSealingStep(const char* step, const std::string&) {
    // The performer's first deletion is the first change of the recordings.
    if (fromStart || std::strcmp(step, "delete original") == 0) counting = true;
    CountStep();
}
int OnChange(plat::fs::FileOperation, const std::string&, const std::string&) {
    CountStep();
    return 0;
}

std::string RunStep(int step, const std::string& pristineRoot, const std::string& pristineArchive,
                    const std::string& sums, const std::string& place) {
    const std::string root = place + "/Job", archive = place + "/Archive";
    if (!CopyTree(pristineRoot, root) || !CopyTree(pristineArchive, archive)) return "the day cannot be copied";
    const std::string recordings = root + "/Recordings", copies = root + "/asr";
    const pid_t pid = fork();
    if (pid == 0) {
        OpenedDay day;
        if (!OpenDay(recordings, &day)) _exit(3);
        killAt = step;
        sealing::SetFileStepHookForTesting(OnSealingStep);
        plat::fs::SetFileOperationHookForTesting(OnChange);
        const std::vector<uint8_t> key = TestKey();
        _exit(day.sealing->sealTimeRange(kRangeStart, kRangeEnd, key.data(), static_cast<uint32_t>(key.size()),
                                         archive)
                  ? 0
                  : 1);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return "the sealing child cannot be run";
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!killed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return "the seal failed without being killed";
    const std::vector<std::string> pristine = {pristineRoot + "/Recordings", pristineRoot + "/asr"};
    std::string problems = UnrecoverableOriginals(pristine, {recordings, copies});
    if (!problems.empty()) return "after the kill: " + problems;
    bool found = false, sealing = false, unsealing = false;
    KelVorakSealingSession::checkForUnfinishedSession(recordings, &found, &sealing, &unsealing);
    if (found && !sealing) {
        // Killed in the clean-up after the transaction file went: the one
        // action offered is the removal, which must find no only copy.
        std::string message;
        if (!KelVorakSealingSession::removeWorkingDirectoryRecursively(recordings, true, &message))
            return "the working directory left by the clean-up cannot be removed: " + message;
    } else if (sealing) {
        std::vector<std::string> lines;
        KelVorakSealingSession::RecoveryOutcome outcome = KelVorakSealingSession::RecoveryOutcome::Failed;
        const bool recovered = KelVorakSealingSession::recoverSealingSession(
            recordings, [](void* c, const char* t) { static_cast<std::vector<std::string>*>(c)->push_back(t); },
            &lines, &outcome);
        if (!recovered || outcome != KelVorakSealingSession::RecoveryOutcome::Completed) {
            std::string text = "the recovery failed:";
            for (const auto& line : lines) text += "\n" + line;
            return text;
        }
    }
    if (plat::fs::Exists(recordings + "/" + KelVorakSealingSession::kWorkingDirectoryName))
        return "the working directory is still there";
    if (killed && fromStart && Checksums(recordings) == Checksums(pristineRoot + "/Recordings") &&
        Checksums(copies) == Checksums(pristineRoot + "/asr") && Checksums(archive) == Checksums(pristineArchive)) {
        RemoveTree(place);
        return "killed untouched";
    }
    for (const std::string& folder : {recordings, copies, archive})
        for (const std::string& path : PlainFilesPlaying(folder, kRangeStart, kRangeEnd))
            problems += "plays in the range: " + path + "\n";
    problems += UnrecoverableOriginals(pristine, {recordings, copies});
    std::string archiveSums;
    for (const auto& [name, sum] : Checksums(archive)) archiveSums += name + " " + sum + "\n";
    if (archiveSums != testsupport::ReadWholeFile(sums)) problems += "the archive is not as a whole seal leaves it\n";
    if (!problems.empty()) return "after the finish: " + problems;
    RemoveTree(place);
    return killed ? "killed sealed" : "finished sealed";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7 && !(argc == 8 && std::strcmp(argv[6], "from-start") == 0)) return 2;
    fromStart = argc == 8;
    const std::string outcome =
        RunStep(std::atoi(argv[1]), argv[2], argv[3], argv[4], std::string(argv[5]) + "/Run" + argv[1]);
    return testsupport::WriteWholeFile(argv[argc - 1], outcome) ? 0 : 1;
}
