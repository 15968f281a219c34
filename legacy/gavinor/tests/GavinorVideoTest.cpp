// The older .hxv video files, made by tools' generator.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/CUniqueFile.h"
#include "legacy/gavinor/GavinorManager.h"
#include "legacy/gavinor/tests/DayFixture.h"
#include "legacy/gavinor/tests/WavFixture.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace {

const long kStart = 1765195200;

// A video file of frames one second apart in root's channel 000 day folder.
std::string MakeVideo(const std::string& root, long start, int frames, const std::string& damage = "") {
    const std::string folder = gavinor_test::MakeDayFolder(root, 0, start);
    const std::string path = folder + "/" + gavinor_test::ChannelFileName("Hall", start, 0, 300, "hxv");
    std::vector<std::string> arguments = {"--out", path, "--start", std::to_string(start), "--frames",
                                          std::to_string(frames), "--bytes", "100"};
    if (!damage.empty()) arguments.insert(arguments.end(), {"--damage", damage});
    // EXPECT rather than ASSERT, since a function that returns a value cannot use the fatal form;
    // a failed run is reported and the path still comes back.
    EXPECT_EQ(gavinor_test::Run(testsupport::BuildTreeFile(OLDHXV_TOOL), arguments), 0);
    return path;
}

// The finders take a moment as broken-down local time, while the tests count in epoch seconds.
struct tm Local(long time) {
    const time_t t = time;
    struct tm parts {};
    localtime_r(&t, &parts);
    return parts;
}

TEST(GavinorVideo, FilesSpanFromTheirStartToTheirLastFrame) {
    testsupport::TempDir dir;
    const std::string first = MakeVideo(dir.path(), kStart, 10);         // last frame at +9
    const std::string empty = MakeVideo(dir.path(), kStart + 20, 0);     // spans nothing
    const std::string second = MakeVideo(dir.path(), kStart + 30, 5);    // +30 .. +34
    BITMAPINFOHEADER header;
    long end = 0, start = 0;
    // The end comes before the start in the argument list, and both are of one type, so a swap
    // would compile.
    ASSERT_TRUE(gavinor::GetVideoFileTimes(first, &header, &end, &start));
    EXPECT_EQ(header.biWidth, 320);
    EXPECT_EQ(start, kStart);
    EXPECT_EQ(end, kStart + 9);
    // A file covers its start up to, but not including, its last frame's second: ten frames from
    // +0 run to +9, so +8 is found and +9 is not. The file without frames covers nothing, not even
    // +20. A next file is given only when the time itself falls in a file, so +9 gives none
    // although one starts at +20. That next file may be an empty one, as the file at +20 is for
    // +0.
    const struct {
        long time;
        std::string found, next;
    } cases[] = {{kStart, first, empty},       {kStart + 8, first, empty}, {kStart + 9, "", ""},
                 {kStart + 20, "", ""},         {kStart + 30, second, ""},  {kStart - 1, "", ""}};
    for (const auto& c : cases) {
        // A miss on a day that has video files empties the path, and the old value shows that it
        // was written.
        std::string path = "stale";
        long fileStart = 0;
        EXPECT_EQ(cGavinorManager::FindVideoFile(dir.path(), Local(c.time), "", &path, &fileStart),
                  !c.found.empty())
            << c.time - kStart;
        EXPECT_EQ(path, c.found);
        if (!c.found.empty()) {
            EXPECT_EQ(fileStart, CUniqueFile(c.found).GetTime());
        }
        path = "stale";
        EXPECT_EQ(cGavinorManager::FindNextVideoFile(dir.path(), Local(c.time), "", &path, &fileStart),
                  !c.next.empty());
        EXPECT_EQ(path, c.next);
    }
    // A day without video files leaves the path alone.
    std::string path = "kept";
    EXPECT_FALSE(cGavinorManager::FindVideoFile(dir.path(), Local(kStart - 3 * 86400), "", &path, nullptr));
    EXPECT_EQ(path, "kept");
}

TEST(GavinorVideo, FramesAreCopiedOneAfterAnother) {
    testsupport::TempDir dir;
    const std::string path = MakeVideo(dir.path(), kStart, 3);
    cGavinorManager manager(plat::msg::kNoTarget);
    std::vector<uint8_t> buffer(100);
    // Nothing selected: every frame operation answers 0.
    EXPECT_EQ(manager.CopyCurrentVideoFrame(buffer.data(), 100), 0);
    EXPECT_EQ(manager.MoveFrameToNextHeader(), 0);
    ASSERT_TRUE(manager.SelectVideoFile(path));
    EXPECT_EQ(static_cast<uint32_t>(manager.GetCurrentFrameInfo()->length), 100u);
    // One byte too few answers 0 and keeps the frame current, so the loop below still starts with
    // frame 1.
    EXPECT_EQ(manager.CopyCurrentVideoFrame(buffer.data(), 99), 0);
    for (int frame = 1; frame <= 3; ++frame) {
        // Copying does not move on: the frame info read afterwards still belongs to the copied
        // frame, and MoveFrameToNextHeader makes the step. It answers 0 on the last frame. Frame n
        // is filled with the byte n and lies n - 1 seconds after the start.
        ASSERT_EQ(manager.CopyCurrentVideoFrame(buffer.data(), 100), 100) << frame;
        EXPECT_EQ(buffer, std::vector<uint8_t>(100, static_cast<uint8_t>(frame)));
        EXPECT_EQ(static_cast<int>(manager.GetCurrentFrameInfo()->second), Local(kStart + frame - 1).tm_sec);
        EXPECT_EQ(manager.MoveFrameToNextHeader(), frame < 3 ? 1 : 0);
    }
    // The position operations of this layout answer nothing.
    double position = 1;
    EXPECT_FALSE(manager.CopySetPositionSystemTime(&position));
    EXPECT_FALSE(manager.CopySetPositionVideoTime(&position));
    EXPECT_FALSE(manager.SetVideoPosition("Hall", kStart, 0));
    EXPECT_FALSE(manager.NextVideoFile());
    EXPECT_EQ(manager.GetNextVideoDeltaMS(), 0);
    EXPECT_EQ(manager.GetVideoSessionStartTime(kStart, "Hall"), 0);
    EXPECT_EQ(manager.GetVideoSessionEndTime(kStart, "Hall"), 0);
}

}  // namespace
