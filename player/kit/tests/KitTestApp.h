#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/proc/process.h"

#include "tools/testsupport/build_tree.h"

namespace kittest {

// One offscreen application for every test of the program, made when the
// program's tests start and deleted when they end (KitTestApp.cpp).
inline void EnsureApplication() {
    if (QApplication::instance()) return;
    // Offscreen unless a test runs this program on a display on purpose.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "player_kit_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Starts program under xvfb-run on a display of its own, with the X
// platform. The X platform's session-bus connection keeps a buffer libdbus
// never frees, so leak checks are off in that child; the offscreen cases
// check the kit's own leaks. This process's environment is restored.
inline bool StartUnderXvfb(plat::proc::ChildProcess& child, const std::string& program,
                           const std::vector<std::string>& arguments) {
    const char* asan = getenv("ASAN_OPTIONS");
    const std::string savedAsan = asan ? asan : "";
    setenv("ASAN_OPTIONS", (savedAsan.empty() ? "detect_leaks=0" : savedAsan + ":detect_leaks=0").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::vector<std::string> all = {"-a", "-s", "-screen 0 1280x1024x24", program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const bool started = child.Start("/usr/bin/xvfb-run", all);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (asan) {
        setenv("ASAN_OPTIONS", savedAsan.c_str(), 1);
    } else {
        unsetenv("ASAN_OPTIONS");
    }
    return started;
}

class KitApplication : public ::testing::Environment {
public:
    void SetUp() override { EnsureApplication(); }
    void TearDown() override { delete QApplication::instance(); }
};

// Where a person looks at the screenshots of the test tree.
inline QString ScreenshotPath(const std::string& file) {
    const std::string folder = testsupport::BuildTreeFile(SCREENSHOT_FOLDER);
    std::filesystem::create_directories(folder);
    return QString::fromStdString(folder + "/" + file);
}

}  // namespace kittest
