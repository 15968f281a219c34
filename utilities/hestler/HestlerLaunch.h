#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/proc/process.h"

// Starting the recorder, the player, the mix-down program and the hotkey
// editor from the startup manager's own folder, by absolute path with
// argument vectors.
namespace hestlerlaunch {

inline constexpr const char* kRecorderProgram = "Ostravel";
inline constexpr const char* kPlayerProgram = "Pellucan";
inline constexpr const char* kMixDownProgram = "Drennick";
inline constexpr const char* kHotkeyEditorProgram = "Lumbrot";

inline constexpr const char* kRecorderRunningText =
    "An instance of the recorder is already running! \nPlease close the current recorder process and try again.";

// The recorder's one argument: the root ending in "/", "~", the job.
std::string RecorderArgument(const std::string& root, const std::string& job);
// The mix-down program's four arguments: the job folder (which holds
// "Recordings"), the job, YYYYMMDD and the output folder.
std::vector<std::string> MixDownArguments(const std::string& root, const std::string& job, int year, int month,
                                          int day, const std::string& outputFolder);

enum class RecordOutcome {
    kStarted,         // recorder and player started
    kRecorderRunning, // refused: a recorder runs; nothing started
    kRecorderFailed,  // the recorder could not be started; the player was not
    kPlayerFailed,    // the recorder runs; the autoload file or the player failed
};
struct RecordResult {
    RecordOutcome outcome = RecordOutcome::kStarted;
    std::string message;  // for the user; "" when both started
    std::unique_ptr<plat::proc::ChildProcess> recorder, player;
};
// LaunchRecorder then, when it started, LaunchPlayer on today's day; refused
// while a recorder runs (CountRunningRecorders, the recorder's own instance
// slots). Blocks on the disk.
RecordResult LaunchRecorderAndPlayer(const std::string& programFolder, const std::string& root,
                                     const std::string& job, int year, int month, int day,
                                     const std::string& autoloadPath);

struct StartResult {
    std::unique_ptr<plat::proc::ChildProcess> child;  // null when it failed
    std::string message;                               // why it failed
};
// Writes the autoload file and starts the player with "-autoload".
StartResult LaunchPlayer(const std::string& programFolder, const std::string& root, const std::string& job, int year,
                         int month, int day, const std::string& autoloadPath);
// Starts the mix-down program with its standard output captured (it names
// the file it wrote there: MixDownOutcome.h); its end is for the caller to
// wait for.
StartResult StartMixDown(const std::string& programFolder, const std::vector<std::string>& arguments);
// Starts the hotkey editor without a file: it asks for the job itself.
StartResult StartHotkeyEditor(const std::string& programFolder);

}  // namespace hestlerlaunch
