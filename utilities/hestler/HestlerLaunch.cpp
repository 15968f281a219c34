/*
 * Builds argument lists and starts the sibling programs. The launches go through Start, which
 * returns either a child process, owned by the caller, or a message that is also reported to
 * diagnostics. LaunchRecorderAndPlayer chains the steps and stops at the first that fails, so its
 * outcome tells how far it came.
 */
#include "utilities/hestler/HestlerLaunch.h"

#include <cerrno>
#include <cstring>

#include "CommonLibrary/AutoloadFile.h"
#include "CommonLibrary/RecorderInstances.h"
#include "platform/diag/diagnostics.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/path.h"

namespace hestlerlaunch {
namespace {

std::string WithoutFinalSeparator(std::string path) {
    // The size test keeps the root "/" whole; "/data/" becomes "/data".
    if (path.size() > 1 && plat::path::IsSeparator(path.back())) path.pop_back();
    return path;
}

StartResult Start(const std::string& programFolder, const char* program, const std::vector<std::string>& arguments,
                  bool captureOutput = false) {
    StartResult result;
    const std::string path = plat::path::Join(programFolder, program);
    auto child = std::make_unique<plat::proc::ChildProcess>();
    if (!(captureOutput ? child->StartCapturingOutput(path, arguments) : child->Start(path, arguments))) {
        // errno is read straight after the failed start, before later calls such as the report can
        // change it.
        result.message = plat::Format("The program %s could not be started: %s", path.c_str(), std::strerror(errno));
        plat::diag::Report("Hestler: " + result.message);
        return result;
    }
    result.child = std::move(child);
    return result;
}

}  // namespace

std::string RecorderArgument(const std::string& root, const std::string& job) {
    return plat::path::WithTrailingSeparator(root) + "~" + job;
}

std::vector<std::string> MixDownArguments(const std::string& root, const std::string& job, int year, int month,
                                          int day, const std::string& outputFolder) {
    // Month and day are padded with zeros to keep the date at eight digits: 2026, 3, 7 gives
    // "20260307".
    return {plat::path::Join(WithoutFinalSeparator(root), job), job, plat::Format("%.4d%.2d%.2d", year, month, day),
            outputFolder};
}

StartResult LaunchPlayer(const std::string& programFolder, const std::string& root, const std::string& job, int year,
                         int month, int day, const std::string& autoloadPath) {
    // The file is written first because the command line carries only "-autoload": root, job and
    // day reach the player through the file.
    if (!autoloadfile::Write(autoloadPath, autoloadfile::ForJob(root, job, year, month, day))) {
        StartResult result;
        result.message = "The settings file " + autoloadPath + " could not be written; the player was not started.";
        plat::diag::Report("Hestler: " + result.message);
        return result;
    }
    return Start(programFolder, kPlayerProgram, {"-autoload"});
}

StartResult StartMixDown(const std::string& programFolder, const std::vector<std::string>& arguments) {
    return Start(programFolder, kMixDownProgram, arguments, true);
}

StartResult StartHotkeyEditor(const std::string& programFolder) { return Start(programFolder, kHotkeyEditorProgram, {}); }

RecordResult LaunchRecorderAndPlayer(const std::string& programFolder, const std::string& root,
                                     const std::string& job, int year, int month, int day,
                                     const std::string& autoloadPath) {
    RecordResult result;
    // Checked before anything is started or written, so a refusal leaves the autoload file as it
    // was.
    if (CountRunningRecorders() > 0) {
        result.outcome = RecordOutcome::kRecorderRunning;
        result.message = kRecorderRunningText;
        return result;
    }
    StartResult recorder = Start(programFolder, kRecorderProgram, {RecorderArgument(root, job)});
    if (!recorder.child) {
        result.outcome = RecordOutcome::kRecorderFailed;
        result.message = recorder.message + "\nThe player was not started.";
        return result;
    }
    // Handed to the result before the player is tried, so that with kPlayerFailed the caller still
    // holds the recorder that is already running.
    result.recorder = std::move(recorder.child);
    StartResult player = LaunchPlayer(programFolder, root, job, year, month, day, autoloadPath);
    if (!player.child) {
        result.outcome = RecordOutcome::kPlayerFailed;
        result.message = player.message;
        return result;
    }
    result.player = std::move(player.child);
    return result;
}

}  // namespace hestlerlaunch
