#include "CommonLibrary/audioVideo/AvDebugLogger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

double g_clock = 1600000000.0;
double ScriptedClock() { return g_clock; }

class AvDebugLoggerTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::path(std::getenv("PROGRAMDATA") ? std::getenv("PROGRAMDATA") : "/tmp") / "avlog";
        std::filesystem::create_directories(folder_);
        base_ = (folder_ / "media").string();
        AvDebugLogger::getInstance()->setWallClockSource(&ScriptedClock);
    }
    void TearDown() override {
        AvDebugLogger::getInstance()->disableLoggingToFile();
        AvDebugLogger::getInstance()->setWallClockSource(nullptr);
    }
    std::filesystem::path folder_;
    std::string base_;
};

// The whole process shares one logger, so a single test walks its life.
TEST_F(AvDebugLoggerTest, LinesRotationAndClockSteps) {
    AvDebugLogger* logger = AvDebugLogger::getInstance();
    EXPECT_EQ(logger, AvDebugLogger::getInstance());
    logger->log(6, "before any file %d", 1);  // writes nothing, does not fail

    ASSERT_TRUE(logger->enableLoggingToFile(base_, 0));
    g_clock = 1600000000.5;
    logger->log(5, "first %s", "message");
    g_clock = 1600000000.5;
    logger->log(4, "same time");
    g_clock = 1599999999.0;
    logger->log(6, "after a step back");
    logger->disableLoggingToFile();

    const std::vector<std::string> lines = Lines(base_ + ".txt");
    ASSERT_EQ(lines.size(), 4u);
    const std::regex line(R"(\[(\d+\.\d{5}), (\d+\.\d{5}), PO=(\d+\.\d{5})\](.{13}) (.*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, line)) << lines[0];
    EXPECT_EQ(m[2].str(), "1600000000.50000");
    EXPECT_EQ(m[4].str(), "Warning      ");
    EXPECT_EQ(m[5].str(), "first message");
    ASSERT_TRUE(std::regex_match(lines[1], m, line)) << lines[1];
    EXPECT_EQ(m[4].str(), "Info         ");
    EXPECT_EQ(lines[2], "**************************** TIME JUMP ERROR!!!!!!!!!!!");
    ASSERT_TRUE(std::regex_match(lines[3], m, line)) << lines[3];
    EXPECT_EQ(m[5].str(), "after a step back");

    // Rotation after three entries: the fourth line still goes to the
    // accumulating file, which then becomes the prior one.
    ASSERT_TRUE(logger->enableLoggingToFile(base_, 3));
    for (int i = 1; i <= 5; ++i) logger->log(4, "line %d", i);
    const std::vector<std::string> prior = Lines(base_ + "-prior.txt");
    const std::vector<std::string> accumulating = Lines(base_ + "-accumulating.txt");
    ASSERT_EQ(prior.size(), 4u);
    EXPECT_NE(prior[3].find("line 4"), std::string::npos);
    ASSERT_EQ(accumulating.size(), 1u);
    EXPECT_NE(accumulating[0].find("line 5"), std::string::npos);

    // A long message is cut, not overrun.
    logger->log(4, "%s", std::string(5000, 'z').c_str());
    EXPECT_LT(Lines(base_ + "-accumulating.txt").back().size(), 1100u);
}

TEST_F(AvDebugLoggerTest, FileThatCannotOpenIsReported) {
    EXPECT_FALSE(AvDebugLogger::getInstance()->enableLoggingToFile((folder_ / "missing" / "x").string(), 0));
    AvDebugLogger::getInstance()->log(6, "goes nowhere");
    EXPECT_STREQ(AvDebugLogger::getLevelName(0), "Lowest       ");
    EXPECT_STREQ(AvDebugLogger::getLevelName(7), "Highest      ");
}

}  // namespace
