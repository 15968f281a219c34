/*
 * Runs the mix-down program as a child process and reads back the files it leaves, for the tests
 * to judge. RunDrennick gathers the child's standard error through a pipe until it closes or the
 * time is up, then reaps the child and turns its end into a status. FilesIn and OnlyFileIn find
 * the output in a folder, and DecodeOutput turns it into samples.
 */
#include "export/mixdown/tests/DrennickRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "platform/fs/fs.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace mixdowntest {

std::string DrennickProgram() { return testsupport::BuildTreeFile(DRENNICK_PATH); }

ProgramRun RunDrennick(const std::vector<std::string>& args, const std::string& home, int timeoutSeconds,
                       std::atomic<int>* childPid, const std::string& program) {
    std::vector<std::string> all{program.empty() ? DrennickProgram() : program};
    all.insert(all.end(), args.begin(), args.end());
    ProgramRun r;
    int pipeFd[2];
    if (pipe2(pipeFd, O_CLOEXEC) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        // A test program ended from outside (a test timeout) takes its mix
        // with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The copy on descriptor 2 does not inherit O_CLOEXEC, so it survives execv while both
        // original pipe ends close there.
        dup2(pipeFd[1], 2);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        std::vector<char*> argv;
        for (auto& s : all) argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent's write end must go, or read would never report the end of the stream after the
    // child exits.
    close(pipeFd[1]);
    if (childPid) childPid->store(pid);
    // One deadline for the whole run: output arriving in between does not extend it, as each pass
    // polls only for the time left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{pipeFd[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        const ssize_t n = read(pipeFd[0], buf, sizeof buf);
        if (n <= 0) break;
        r.err.append(buf, static_cast<size_t>(n));
    }
    close(pipeFd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit code of -1 in the child arrives here as 255; a run past its deadline gives -1
    // however it ended.
    r.status = !r.timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<plat::fs::DirEntry> entries;
    std::vector<std::string> names;
    // A folder that cannot be listed gives no names, just like an empty one.
    if (plat::fs::ListDirectory(folder, &entries))
        for (auto& e : entries) names.push_back(e.name);
    return names;
}

bool DecodeOutput(const std::string& path, std::vector<int16_t>* pcm, std::string* problem) {
    const std::string mp3 = testsupport::ReadWholeFile(path);
    std::vector<mp3test::Stamp> stamps;
    if (!mp3test::CheckFrames(mp3, &stamps, problem)) return false;
    long rate = 0;
    int channels = 0;
    if (!mp3test::Decode(mp3, pcm, &rate, &channels)) {
        *problem = "mpg123 cannot decode " + path;
        return false;
    }
    // Callers divide the sample count by 16000 to get seconds, so 96000 samples must mean 6 s.
    if (rate != 16000 || channels != 1) {
        *problem = "not 16 kHz mono: " + path;
        return false;
    }
    return true;
}

std::string OnlyFileIn(const std::string& folder) {
    const auto names = FilesIn(folder);
    return names.size() == 1 ? folder + "/" + names[0] : "";
}

}  // namespace mixdowntest
