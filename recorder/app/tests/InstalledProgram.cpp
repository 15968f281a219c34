#include "recorder/app/tests/InstalledProgram.h"


#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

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
