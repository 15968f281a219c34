/*
 * Drives the process-wide AvDebugLogger through its file output and reads the files back line by
 * line. A scripted clock replaces the wall clock, so time stamps and backward steps are exact. The
 * fixture installs that clock and a folder before each test and afterwards closes the log and
 * passes a null clock, because the logger outlives the fixture. The parsing helpers check the
 * fixed line layout before a test looks at single fields.
 */
#include "CommonLibrary/audioVideo/AvDebugLogger.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty vector, which the size checks then catch.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A log line "[<first>, <second>, PO=<po>]<level: 13 characters> <text>",
// the three times with five decimals.
struct LogLine {
    std::string first, second, po, level, text;
};

// Needs at least one digit, a dot and exactly five digits: in "1600000000.50000" the dot is at 10
// and the size is 16. A sign or an empty string fails.
bool IsFiveDecimals(const std::string& s) {
    const size_t dot = s.find('.');
    if (dot == 0 || dot == std::string::npos || s.size() != dot + 6) return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (i != dot && !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// Each call of field starts where the last separator ended, so the three must run in this order.
// After the bracket come 13 level characters and a space, hence the minimum of at + 14; the text
// itself may be empty.
bool ParseLogLine(const std::string& line, LogLine* out) {
    if (line.empty() || line[0] != '[') return false;
    size_t at = 1;
    const auto field = [&](const std::string& end, std::string* value) {
        const size_t found = line.find(end, at);
        if (found == std::string::npos) return false;
        *value = line.substr(at, found - at);
        at = found + end.size();
        return IsFiveDecimals(*value);
    };
    if (!field(", ", &out->first) || !field(", PO=", &out->second) || !field("]", &out->po)) return false;
    if (line.size() < at + 14 || line[at + 13] != ' ') return false;
    out->level = line.substr(at, 13);
    out->text = line.substr(at + 14);
    return true;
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
    // Only a step backwards counts as a jump; the equal times before it do not. The marker takes a
    // line of its own ahead of the message, so three messages make four lines.
    g_clock = 1599999999.0;
    logger->log(6, "after a step back");
    logger->disableLoggingToFile();

    const std::vector<std::string> lines = Lines(base_ + ".txt");
    ASSERT_EQ(lines.size(), 4u);
    LogLine m;
    ASSERT_TRUE(ParseLogLine(lines[0], &m)) << lines[0];
    EXPECT_EQ(m.second, "1600000000.50000");
    EXPECT_EQ(m.level, "Warning      ");
    EXPECT_EQ(m.text, "first message");
    ASSERT_TRUE(ParseLogLine(lines[1], &m)) << lines[1];
    EXPECT_EQ(m.level, "Info         ");
    EXPECT_EQ(lines[2], "**************************** TIME JUMP ERROR!!!!!!!!!!!");
    ASSERT_TRUE(ParseLogLine(lines[3], &m)) << lines[3];
    EXPECT_EQ(m.text, "after a step back");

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
    // The folder "missing" is never created, so the open fails, and logging afterwards must still
    // be harmless.
    EXPECT_FALSE(AvDebugLogger::getInstance()->enableLoggingToFile((folder_ / "missing" / "x").string(), 0));
    AvDebugLogger::getInstance()->log(6, "goes nowhere");
    EXPECT_STREQ(AvDebugLogger::getLevelName(0), "Lowest       ");
    EXPECT_STREQ(AvDebugLogger::getLevelName(7), "Highest      ");
}

}  // namespace
