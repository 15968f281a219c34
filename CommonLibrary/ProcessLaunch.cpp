/*
 * Cuts a command line into arguments and starts programs with them, either handing the child to
 * the caller or keeping it in a shared list. LaunchProcess builds on LaunchProcessWithInfo and
 * clears ended programs from that list at each call, even when its own start failed.
 */
#include "CommonLibrary/ProcessLaunch.h"

#include <algorithm>
#include <mutex>

namespace {

// Programs started without a holder, until they are seen to have ended.
std::mutex g_detachedMutex;
std::vector<std::unique_ptr<plat::proc::ChildProcess>> g_detached;

}  // namespace

// inArgument is kept apart from current so that "" yields an empty argument. The text prog "a b"
// c\"d gives prog, a b and c"d. A backslash before another character is kept, and an unclosed
// quote takes the rest of the text into the last argument.
std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false, quoted = false;
    for (size_t i = 0; i < commandLine.size(); ++i) {
        const char c = commandLine[i];
        if (c == '\\' && i + 1 < commandLine.size() && commandLine[i + 1] == '"') {
            current += '"';
            inArgument = true;
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArgument) arguments.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) arguments.push_back(current);
    return arguments;
}

bool LaunchProcessWithInfo(const std::string& applicationPath, const std::string& commandLine,
                           LaunchedProcess* info) {
    std::vector<std::string> arguments = SplitCommandLine(commandLine);
    if (!arguments.empty()) arguments.erase(arguments.begin());
    auto child = std::make_unique<plat::proc::ChildProcess>();
    if (!child->Start(applicationPath, arguments)) return false;
    if (info != nullptr) info->child = std::move(child);
    return true;
}

void LaunchProcess(const std::string& applicationPath, const std::string& commandLine) {
    LaunchedProcess launched;
    const bool started = LaunchProcessWithInfo(applicationPath, commandLine, &launched);
    // The lock is taken only after the start, so a slow start does not hold up other threads.
    std::lock_guard<std::mutex> lock(g_detachedMutex);
    std::erase_if(g_detached, [](const std::unique_ptr<plat::proc::ChildProcess>& c) { return !c->IsRunning(); });
    if (started) g_detached.push_back(std::move(launched.child));
}
