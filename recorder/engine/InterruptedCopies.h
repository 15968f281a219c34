#pragma once
#include <string>
#include <vector>

// Speech-recognition copies left as "*.asr" by a recorder that ended without
// closing them (a crash, a kill, a power cut). A close renames each copy to
// "*.mp3"; the next start of the same recorder does that for the leftovers,
// so no copy stays unfinished, and reports when each interrupted recording's
// files end.
namespace interruptedcopies {

struct Recovered {
    std::string asrPath;   // the leftover copy
    std::string mp3Path;   // its new name ("" when it could not be renamed)
    double endsAt = 0.0;   // the copy's last write, epoch seconds
};

// Finds the "*.asr" files whose names begin with prefix in the copy tree of
// recordingsRoot (VirtualRecorder_AudioChannel::BuildAsrRoot) and renames
// each to ".mp3" unless that name is taken. Only for a recorder whose own
// copies are all closed (before its first recording of a run).
std::vector<Recovered> RecoverLeftoverCopies(const std::string& recordingsRoot,
                                             const std::string& prefix);

// "2024-03-01 13:05:09" in local time, for the log line.
std::string LocalTimeText(double epochSeconds);

}  // namespace interruptedcopies
