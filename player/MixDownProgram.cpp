/*
 * Runs the external mix-down program on a copied session and turns its exit code into success or
 * failure. MixDownCopiedSession is the main path: it locates the program, starts it with four
 * arguments, waits in the calling thread, logs the code and may then delete the copy. No state is
 * kept between calls.
 */
#include "player/MixDownProgram.h"

#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/proc/process.h"

bool FindMixDownProgram(const std::string& programFolder, std::string* path) {
    const std::string folder = programFolder.empty() ? plat::fs::ProgramFolder() : programFolder;
    const std::string program = plat::path::Join(folder, kMixDownProgramName);
    if (path) *path = program;
    return plat::fs::Exists(program) && !plat::fs::IsDirectory(program);
}

std::vector<std::string> MixDownArguments(const std::string& root, const std::string& location,
                                          const std::string& date, const std::string& outputFolder) {
    return {root, location, date, outputFolder};
}

// Zero padding keeps month and day two digits wide, so 2024, 3, 7 gives "20240307".
std::string MixDownDate(int year, int month, int day) { return plat::Format("%04d%02d%02d", year, month, day); }

bool MixDownCopiedSession(const std::string& programFolder, const std::string& copyRoot, const std::string& location,
                          const std::string& date, const std::string& outputFolder, bool deleteCopyRoot,
                          int* exitCode) {
    int code = mixdownoutcome::kNotStarted;
    std::string program;
    plat::proc::ChildProcess child;
    // The conditions stop at the first that fails, so program is filled in before Start uses it,
    // and code stays kNotStarted unless the wait succeeds.
    if (FindMixDownProgram(programFolder, &program) &&
        child.Start(program, MixDownArguments(copyRoot, location, date, outputFolder)) &&
        child.Wait(-1)) {
        code = child.ExitCode();
    }
    if (exitCode) *exitCode = code;
    AvDebugLogger::getInstance()->log(AvDebugLogger::kInfo, "Player: mix-down of %s ended with %d", copyRoot.c_str(),
                                      code);
    // An end with 2 also returns here: a file exists, but part of the day is missing, so the copy
    // is kept.
    if (code != 0) return false;
    if (deleteCopyRoot) RemoveCopyRoot(copyRoot);
    return true;
}

void RemoveCopyRoot(const std::string& copyRoot) {
    std::string failed;
    // A failed removal is only logged; the mix-down still counts as done.
    if (!plat::fs::RemoveTreeNoFollow(copyRoot, &failed)) {
        AvDebugLogger::getInstance()->log(AvDebugLogger::kWarning, "Player: %s could not be removed (at %s)",
                                          copyRoot.c_str(), failed.c_str());
    }
}
