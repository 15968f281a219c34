#pragma once
#include <string>
#include <vector>

#include "tools/testsupport/temp_dir.h"

namespace testsupport {

// One installed copy of the recorder program in a folder of its own (with
// its pictures), so its log folder ("log" beside it) is its own.
struct InstalledRecorder {
    InstalledRecorder(const TempDir& dir, const std::string& name);
    std::string Program() const { return folder + "/Ostravel"; }
    std::string LogFile() const { return folder + "/log/CoreRecorderSystem__accumulating.log"; }
    std::string folder;
};

// The messages of a process log (its fifth tab-separated column), in order.
std::vector<std::string> LogMessages(const std::string& logFile);
bool Contains(const std::vector<std::string>& messages, const std::string& text);
// Waits (generous deadline) until the log holds the message.
bool WaitForLog(const std::string& logFile, const std::string& text);

}  // namespace testsupport
