/*
 * Lays out a copy of the recorder program in a folder of its own and reads the log it writes
 * there, so that a test can wait for what the program reports. Each check of the log reads the
 * whole file again and compares whole messages, not parts of them. The wait for a start looks for
 * the log line first and asks the bus second, with 60 seconds for each.
 */
#include "recorder/app/tests/InstalledProgram.h"


#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "tools/testsupport/wait_until.h"
#include "tools/testsupport/build_tree.h"

namespace testsupport {

InstalledRecorder::InstalledRecorder(const TempDir& dir, const std::string& name) : folder(dir.file(name)) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    fs::copy_file(testsupport::BuildTreeFile(OSTRAVEL_PROGRAM), folder + "/Ostravel");
    fs::create_directory_symlink(testsupport::BuildTreeFile(GRAPHICS_FOLDER), folder + "/Graphics");
}

std::vector<std::string> LogMessages(const std::string& logFile) {
    std::vector<std::string> messages;
    std::istringstream in(ReadWholeFile(logFile));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t pos = 0;
        // Steps past four tabs, so "a\tb\tc\td\ttext" gives "text". Later tabs stay in the
        // message, and a line with fewer than four is kept whole.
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

bool WaitForRecorderStart(const std::string& logFile) {
    const auto recorderOnBus = [] {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(plat::bus::SuiteBus::kRecorderService).value();
    };
    return WaitForLog(logFile, " * SystemStart, - EXIT") && WaitUntil(recorderOnBus, std::chrono::seconds(60));
}

}  // namespace testsupport
