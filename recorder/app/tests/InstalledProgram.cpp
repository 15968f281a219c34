#include "recorder/app/tests/InstalledProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/fs/file_lock.h"
#include "tools/testsupport/wait_until.h"
#include "tools/testsupport/build_tree.h"

namespace testsupport {

InstalledRecorder::InstalledRecorder(const TempDir& dir, const std::string& name) : folder(dir.file(name)) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    fs::copy_file(testsupport::BuildTreeFile(OSTRAVEL_PROGRAM), folder + "/Ostravel");
    fs::create_directory_symlink(testsupport::BuildTreeFile(GRAPHICS_FOLDER), folder + "/Graphics");
}

TestDisplay::TestDisplay(const TempDir& dir) {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"}) {
        if (!std::filesystem::exists(tool)) {
            why_ = std::string(tool) + " is not installed";
            return;
        }
    }
    const std::string displayFile = dir.file("display");
    if (!xvfb_.Start("/bin/sh", {"-c", "exec /usr/bin/Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>'" +
                                           displayFile + "' 2>/dev/null"})) {
        why_ = "Xvfb did not start";
        return;
    }
    if (!WaitUntil([&] {
            const std::string text = ReadWholeFile(displayFile);
            return !text.empty() && text.back() == '\n';
        })) {
        why_ = "Xvfb named no display";
        return;
    }
    std::string display = ReadWholeFile(displayFile);
    display.pop_back();
    for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        before_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ok_ = setenv("DISPLAY", (":" + display).c_str(), 1) == 0 && setenv("QT_QPA_PLATFORM", "xcb", 1) == 0;
    if (!ok_) why_ = "DISPLAY could not be set";
}

TestDisplay::~TestDisplay() {
    if (xvfb_.IsRunning()) xvfb_.Terminate(5000);
    for (const auto& [name, value] : before_) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

bool TestDisplay::TypeKeys(const std::string& title, const std::string& keys, bool onlyVisible) {
    std::vector<std::string> arguments = {"search", "--sync"};
    if (onlyVisible) arguments.push_back("--onlyvisible");
    for (const std::string& a : {std::string("--name"), title, std::string("windowfocus"), std::string("--sync"),
                                 std::string("key"), std::string("--clearmodifiers"), keys})
        arguments.push_back(a);
    plat::proc::ChildProcess xdotool;
    return xdotool.Start("/usr/bin/xdotool", arguments) && xdotool.Wait(60000) && xdotool.ExitCode() == 0;
}

bool TestDisplay::SaveScreen(const std::string& path) {
    if (!std::filesystem::exists("/usr/bin/import")) return false;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    plat::proc::ChildProcess import;
    return import.Start("/usr/bin/import", {"-window", "root", path}) && import.Wait(60000) &&
           import.ExitCode() == 0;
}

bool LockHolder::Hold(const std::string& file) {
    // The child's only descriptors are its standard ones: it says so through
    // a named pipe, opened here for reading (and writing, so that no end of a
    // writer is taken for the answer) before the child starts.
    const std::string ready = pipeFolder_.file("ready");
    ::unlink(ready.c_str());
    if (::mkfifo(ready.c_str(), 0600) != 0) return false;
    const int answer = ::open(ready.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (answer < 0) return false;
    const bool started = child_.Start(
        "/bin/sh", {"-c", "exec 9>\"$1\" && /usr/bin/flock 9 && echo locked > \"$2\" && exec sleep 600", "sh",
                    plat::fs::FileLock::LockPathFor(file), ready});
    std::string said;
    pollfd readable{answer, POLLIN, 0};
    while (started && said.find('\n') == std::string::npos &&
           ::poll(&readable, 1, static_cast<int>(kGenerousDeadline.count())) == 1) {
        char bytes[16];
        const ssize_t n = ::read(answer, bytes, sizeof bytes);
        if (n <= 0) break;
        said.append(bytes, static_cast<size_t>(n));
    }
    ::close(answer);
    return said == "locked\n";
}

bool LockHolder::Release() { return !child_.IsRunning() || child_.Terminate(5000); }

std::vector<std::string> LogMessages(const std::string& logFile) {
    std::vector<std::string> messages;
    std::istringstream in(ReadWholeFile(logFile));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t pos = 0;
        for (int i = 0; i < 4 && pos != std::string::npos; ++i) {
            pos = line.find('\t', pos);
            if (pos != std::string::npos) ++pos;
        }
        messages.push_back(pos == std::string::npos ? line : line.substr(pos));
    }
    return messages;
}

bool Contains(const std::vector<std::string>& messages, const std::string& text) {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
}

bool WaitForLog(const std::string& logFile, const std::string& text) {
    return WaitUntil([&] { return Contains(LogMessages(logFile), text); }, std::chrono::seconds(60));
}

}  // namespace testsupport
