// Files the recorder writes from a camera: GStreamer's test pattern through
// the recorder's own video path, then read back by the media library.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/audioVideo/hxv/HxvCompressedVideoFile.h"
#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"
#include "platform/fs/fs.h"
#include "platform/video/video.h"
#include "recorder/engine/video/VirtualRecorderVideoPath.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

// Runs the whole chain from capture to split on one file: the video path records the pattern, then
// HxvCompressedVideoFile reads it, seeks in it, decodes a frame and cuts it in two.
TEST(HxvRecordedPatternTest, RecorderTestPatternFileNavigatesDecodesAndSplits) {
    testsupport::TempDir dir;
    CRecorderConfig config;
    config.EnableVideo = true;
    config.EnableVideoRecorder = true;
    config.SelectedVideoName = plat::video::kTestPatternName;
    config.SelectedVideoFormat = MakeBitmapInfoHeader(kFourCC_MJPG, 320, 240, 24);
    config.FrameRate = 10;
    VirtualRecorderVideoPath::Setup setup;
    setup.config = &config;
    setup.recordingsRoot = dir.path();
    setup.namePrefix = "Courtroom4";
    setup.isRecording = [] { return true; };
    auto path = std::make_unique<VirtualRecorderVideoPath>(setup);
    ASSERT_TRUE(path->InitVideo());
    ASSERT_TRUE(path->IsCameraOpen());
    // At least 30 frames (3 s at 10 per second), within a generous deadline.
    testsupport::WaitUntil([&] { return path->GetFramesProcessed() >= 31; }, std::chrono::seconds(60));
    // Stopping comes before the file list is read, so recording is over when the file is opened
    // below; the whole run must have gone into a single file.
    path->SystemStop();
    const auto written = path->GetVideoFilesWritten();
    ASSERT_EQ(written.size(), 1u);

    HxvCompressedVideoFile file(written[0].c_str());
    ASSERT_TRUE(file.isFileValid());
    const auto frames = ReadFrames(&file);
    ASSERT_GE(frames.size(), 30u);
    // The start time must match the first frame's own time to double precision, while the end time
    // gets a millisecond of slack.
    EXPECT_DOUBLE_EQ(file.getStartTime(), frames.front().first);
    EXPECT_NEAR(file.getEndTime(), frames.back().first, 1e-3);

    // By time: the middle frame; decoded to the camera's size.
    const size_t middle = frames.size() / 2;
    // Receives the time of the frame the seek settled on, which must be the very frame asked for
    // and not a neighbour.
    double actual = 0;
    ASSERT_TRUE(file.setPositionByEpochTime(frames[middle].first, 1.0f, &actual));
    EXPECT_DOUBLE_EQ(actual, frames[middle].first);
    VideoSegmentFrame* decoded = nullptr;
    bool endOfFile = false;
    // The last argument false asks for decoded pixels; ReadFrames passes true and gets the stored
    // JPEG bytes.
    ASSERT_TRUE(file.getNextFrame(&decoded, &endOfFile, false));
    std::unique_ptr<VideoSegmentFrame> owned(decoded);
    EXPECT_EQ(decoded->getImage()->getWidth(), 320u);
    EXPECT_EQ(decoded->getImage()->getHeight(), 240u);
    EXPECT_DOUBLE_EQ(decoded->getEpochTime(), frames[middle].first);

    // Split there: the two parts hold the recorded frames, byte for byte.
    const std::string out = dir.file("parts");
    ASSERT_TRUE(plat::fs::CreateDirectories(out));
    CompressedVideoFile* before = nullptr;
    CompressedVideoFile* after = nullptr;
    ASSERT_TRUE(file.copyAndSplitAtEpochTime(frames[middle].first, out, &before, &after, 10.0f, nullptr, nullptr, 0))
        << file.getLastErrorText();
    // Both parts get an owner before the null checks, since a failed ASSERT leaves the test at
    // once.
    std::unique_ptr<CompressedVideoFile> ownedBefore(before), ownedAfter(after);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    auto joined = ReadFrames(before);
    // The frame at the split time opens the second part: with 31 frames middle is 15, so frames 0
    // to 14 come first and 15 to 30 follow.
    EXPECT_EQ(joined.size(), middle);
    const auto rest = ReadFrames(after);
    joined.insert(joined.end(), rest.begin(), rest.end());
    // Equality covers the times as well as the picture bytes, so a shifted time stamp fails here
    // too.
    EXPECT_EQ(joined, frames);
}

}  // namespace
