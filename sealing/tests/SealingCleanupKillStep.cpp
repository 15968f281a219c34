// One step of the kill loop of a seal that fails late and clears what it
// made, as a program of its own: a copy of the day with its mix and copies,
// an archive reached through a symbolic link, and a child that seals it. When
// the seal writes its transaction file the link is turned to lead into the
// session (an archive location that has become wrong), so the file does not
// read back and the seal removes what it made. The child is killed with
// SIGKILL at step k counted from the transaction file's writing (a sealing
// step or a change to the disk), or not at all when k is past its last. Then
// the link leads to the archive again (the user has put it right), and this
// process stands for the next start: it finishes what it finds as the
// recovery dialog allows it. A transaction file still there reads back now
// and is performed: it must find every piece it names, so the day ends
// sealed; once it is gone the day must end exactly as it was, archive and
// all, and no working directory be left. The outcome goes to a file:
// "killed untouched", "killed sealed", "finished untouched" (the seal failed
// and had left nothing by itself), or what is wrong.
//   sealing_cleanup_kill_step <k> <pristine root> <pristine archive> <place> <outcome file>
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
std::string archiveLink, sessionRoot;
std::atomic<bool> counting{false};
std::atomic<int> stepsSeen{0};
void CountStep() {
    if (counting && ++stepsSeen == killAt) kill(getpid(), SIGKILL);
}
void OnSealingStep(const char* step, const std::string&) {
    if (std::strcmp(step, "write transaction file") == 0) {
        // The archive location turns wrong while the seal runs.
        unlink(archiveLink.c_str());
        if (symlink(sessionRoot.c_str(), archiveLink.c_str()) != 0) _exit(4);
        counting = true;
    }
    CountStep();
}
int OnChange(plat::fs::FileOperation, const std::string&, const std::string&) {
    CountStep();
    return 0;
}

std::string RunStep(int step, const std::string& pristineRoot, const std::string& pristineArchive,
                    const std::string& place) {
    const std::string root = place + "/Job", archive = place + "/Archive";
    if (!CopyTree(pristineRoot, root) || !CopyTree(pristineArchive, archive)) return "the day cannot be copied";
    archiveLink = place + "/ArchiveLink";
    sessionRoot = root;
    if (symlink(archive.c_str(), archiveLink.c_str()) != 0) return "the archive link cannot be made";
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
                                         archiveLink)
                  ? 0
                  : 1);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return "the sealing child cannot be run";
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!killed && !(WIFEXITED(status) && WEXITSTATUS(status) == 1))
        return "the seal did not fail, nor was it killed (status " + std::to_string(status) + ")";
    const std::string work = recordings + "/" + KelVorakSealingSession::kWorkingDirectoryName;
    if (!killed && plat::fs::Exists(work)) return "the failed seal left its working directory";
    const std::vector<std::string> pristine = {pristineRoot + "/Recordings", pristineRoot + "/asr"};
    std::string problems = UnrecoverableOriginals(pristine, {recordings, copies});
    if (!problems.empty()) return "after the kill: " + problems;
    unlink(archiveLink.c_str());
    if (symlink(archive.c_str(), archiveLink.c_str()) != 0) return "the archive link cannot be put right";
    bool performed = false;
    problems = FinishInterrupted(recordings, &performed);
    if (!problems.empty()) return problems;
    if (plat::fs::Exists(work)) return "the working directory is still there";
    if (performed) {
        // The transaction file was still there, whole: performed, it sealed
        // the day with every piece it names.
        for (const std::string& folder : {recordings, copies, archive})
            for (const std::string& path : PlainFilesPlaying(folder, kRangeStart, kRangeEnd))
                problems += "plays in the range: " + path + "\n";
        problems += UnrecoverableOriginals(pristine, {recordings, copies});
        if (!problems.empty()) return "after the finish: " + problems;
        RemoveTree(place);
        return "killed sealed";
    }
    if (Checksums(recordings) != Checksums(pristineRoot + "/Recordings") ||
        Checksums(copies) != Checksums(pristineRoot + "/asr") || Checksums(archive) != Checksums(pristineArchive))
        return "the day or the archive changed";
    RemoveTree(place);
    return killed ? "killed untouched" : "finished untouched";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    const std::string outcome = RunStep(std::atoi(argv[1]), argv[2], argv[3], std::string(argv[4]) + "/Run" + argv[1]);
    return testsupport::WriteWholeFile(argv[5], outcome) ? 0 : 1;
}
