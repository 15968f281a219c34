// tamberlo-record run as a program, with and without a camera that opens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/proc/process.h"
#include "recorder/engine/video/HxvFileHeaderInfo.h"
#include "recorder/engine/video/tests/HxvTestReader.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace {

int RunTool(const std::vector<std::string>& arguments) {
    plat::proc::ChildProcess tool;
    if (!tool.Start(testsupport::BuildTreeFile(TAMBERLO_RECORD_TOOL), arguments)) return -100;
    if (!tool.Wait(60000)) {
        tool.Terminate();
        return -101;
    }
    return tool.ExitCode();
}

// The files below root whose names end in tail, as full paths.
std::vector<std::string> Files(const std::string& root, const std::string& tail) {
    std::vector<std::string> out;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string path = it->path().string();
        if (it->is_regular_file() && path.size() >= tail.size() &&
            path.compare(path.size() - tail.size(), tail.size(), tail) == 0)
            out.push_back(path);
    }
    return out;
}

TEST(RecordTool, TestPatternIsRecordedBesideTheTones) {
    testsupport::TempDir dir;
    ASSERT_EQ(RunTool({"--root", dir.path(), "--job", "Job1", "--seconds", "3", "--video", "Tamberlo Test Pattern",
                       "--video-size", "320x240", "--fps", "10"}),
              0);
    const std::string recordings = dir.path() + "/Job1/Recordings";
    const auto videos = Files(recordings, ".hxv");
    ASSERT_EQ(videos.size(), 1u);
    // In the first channel's folder.
    const std::string folder = std::filesystem::path(videos[0]).parent_path().string();
    EXPECT_EQ(folder.rfind(recordings + "/000/", 0), 0u) << folder;
    EXPECT_EQ(Files(folder, ".mp3").size(), 1u);
    EXPECT_EQ(Files(folder, ".mix").size(), 1u);
    HxvTestFile video;
    std::string why;
    ASSERT_TRUE(ReadHxvTestFile(videos[0], &video, &why)) << why;
    // The camera opens beside the recording, so a busy machine loses the
    // first frames: at least one lands, and never more than 3 s at 10 fps
    // (with the first and last partly covered) would give.
    EXPECT_GE(video.frames.size(), 1u);
    EXPECT_LE(video.frames.size(), 35u);
}

// The real test pattern at 640x480 asked for 20 frames a second: whatever
// the machine manages, the file's header states the rate its frames hold
// (within the rounding of a whole number and a frame's jitter).
TEST(RecordTool, TheVideoHeaderStatesTheRateTheTestPatternFramesHold) {
    testsupport::TempDir dir;
    ASSERT_EQ(RunTool({"--root", dir.path(), "--job", "Job5", "--seconds", "4", "--video", "Tamberlo Test Pattern",
                       "--video-size", "640x480", "--fps", "20"}),
              0);
    const auto videos = Files(dir.path() + "/Job5/Recordings", ".hxv");
    ASSERT_EQ(videos.size(), 1u);
    HxvTestFile video;
    std::string why;
    ASSERT_TRUE(ReadHxvTestFile(videos[0], &video, &why)) << why;
    HxvFileHeaderInfo header;
    ASSERT_TRUE(header.FromText(reinterpret_cast<const uint8_t*>(video.headerText.data()), video.headerText.size()));
    EXPECT_EQ(header.width, 640);
    EXPECT_EQ(header.height, 480);
    // The camera opens beside the recording: a busy machine may lose the
    // first second, but frames come for the rest of it.
    ASSERT_GE(video.frames.size(), 5u);
    const double span = video.frames.back().header.epochTime - video.frames.front().header.epochTime;
    ASSERT_GT(span, 0.0);
    const double held = static_cast<double>(video.frames.size() - 1) / span;
    EXPECT_NEAR(header.frameRate, held, 1.0) << video.frames.size() << " frames over " << span << " s";
    EXPECT_LE(header.frameRate, 20);
}

TEST(RecordTool, TheConfigurationCarriesTheProgramsVersion) {
    testsupport::TempDir dir;
    ASSERT_EQ(RunTool({"--root", dir.path(), "--job", "Job3", "--seconds", "1"}), 0);
    const std::string config =
        testsupport::ReadWholeFile(std::string(std::getenv("PROGRAMDATA")) + "/Tamberlo/Recorder/CoreRecorderConfig.xml");
    EXPECT_NE(config.find("<RecorderVersion>" TAMBERLO_VERSION "</RecorderVersion>"), std::string::npos) << config;
}

TEST(RecordTool, ACameraThatDoesNotOpenFailsTheRunButKeepsTheAudio) {
    testsupport::TempDir dir;
    EXPECT_EQ(RunTool({"--root", dir.path(), "--job", "Job2", "--seconds", "1", "--video", "No Such Camera"}), 1);
    EXPECT_EQ(Files(dir.path(), ".mp3").size(), 4u);  // two channels and their copies
    EXPECT_EQ(Files(dir.path(), ".mix").size(), 1u);
    EXPECT_TRUE(Files(dir.path(), ".hxv").empty());
}

TEST(RecordTool, BadVideoArgumentsAreRefused) {
    testsupport::TempDir dir;
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--video-format", "H264"}, {"--video-size", "640"}, {"--video-size", "0x480"}, {"--fps", "0"},
             {"--video", ""}}) {
        std::vector<std::string> all = {"--root", dir.path(), "--job", "Job3", "--video", "Tamberlo Test Pattern"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(RunTool(all), 2) << arguments[0] << " " << arguments[1];
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/Job3"));
}

}  // namespace
