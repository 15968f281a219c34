#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace mixdowntest {

struct ProgramRun {
    // The exit status (0..255); -1 when it was killed or did not end in time.
    int status = -2;
    std::string err;
    bool timedOut = false;
};

// Runs Drennick (the build tree's, or the copy at program) with the
// arguments, without a display, HOME at home; its exit status and standard
// error. A run that has not ended after timeoutSeconds is killed and counts
// as timed out. The child's process id goes to *childPid once it runs, when
// given.
ProgramRun RunDrennick(const std::vector<std::string>& args, const std::string& home, int timeoutSeconds = 240,
                       std::atomic<int>* childPid = nullptr, const std::string& program = std::string());
// The build tree's program.
std::string DrennickProgram();

std::vector<std::string> FilesIn(const std::string& folder);

// The mix-down's output file decoded, once its frames are checked (the
// suite's constant-rate frames, no tag): 16 kHz mono samples. False with
// what is wrong.
bool DecodeOutput(const std::string& path, std::vector<int16_t>* pcm, std::string* problem);

// The MP3 file the run wrote into folder (the only file there), "" when
// there is none or more than one.
std::string OnlyFileIn(const std::string& folder);

}  // namespace mixdowntest
