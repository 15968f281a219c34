#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/testsupport/build_tree.h"

namespace kittest {

// One offscreen application for every test of the program, made when the
// program's tests start and deleted when they end (KitTestApp.cpp).
inline void EnsureApplication() {
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "player_kit_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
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
