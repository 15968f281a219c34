#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/proc/process.h"

// Starting companion programs from a command line text. No shell is ever
// involved: the text is cut into arguments (blanks separate them, double
// quotes group blanks into one argument and are removed, \" is a quote) and
// the program is started by its absolute path with that argument vector.
// The first argument of the text is the program's own name and is not passed
// on (the program receives its path there instead).

// The arguments of a command line text, the program name first.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// A started program, kept by the caller.
struct LaunchedProcess {
    std::unique_ptr<plat::proc::ChildProcess> child;
};

// Starts the program and keeps it in *info; false when it could not start.
bool LaunchProcessWithInfo(const std::string& applicationPath, const std::string& commandLine,
                           LaunchedProcess* info);
// Starts the program and lets it run on its own; the outcome is not
// reported (a failed start is logged on standard error). Programs started
// this way are reaped when they end, at the next launch.
void LaunchProcess(const std::string& applicationPath, const std::string& commandLine);
