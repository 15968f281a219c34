/*
 * Runs the recorder's video path from frame to file and reads the written files back. Frames come
 * either from a camera found by its name in the configuration, or from Push, which puts them
 * straight into the path's queue when no camera has that name. A test sets the configuration,
 * makes the path, calls InitVideo, feeds frames and calls SystemStop before it looks at the files,
 * since a file is complete only once it is closed. The path's video thread works beside the test
 * thread, so the tests wait on its frame counters between steps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/PlainTextLogWriter.h"
#include "CommonLibrary/tests/CollectingLogWriter.h"
#include "platform/fs/fs.h"
#include "platform/video/video.h"
#include "platform/time/engine_clock.h"
#include "recorder/engine/video/ScriptedFrameSource.h"
#include "recorder/engine/video/VirtualRecorderVideoPath.h"
#include "recorder/engine/video/tests/HxvTestReader.h"
#include "recorder/engine/video/tests/VideoTestImages.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

// Counts what the path shows. The members are atomic because the path may call in from its video
// thread while the test reads them.
struct CountingDisplay : VideoDisplaySink {
    std::atomic<int> captured{0}, queued{0};
    std::atomic<uint32_t> size{0};
    void DisplayCapturedImage(const uint8_t*, uint32_t s, double, const BITMAPINFOHEADER&) override {
        // Stored before the count goes up, so whoever sees the new count also finds a size.
        size = s;
        ++captured;
    }
    void DisplayQueuedImage(const uint8_t*, uint32_t, double) override { ++queued; }
};

// The path is handed the addresses of config and display and a callback that reads the recording
// flag. Each test holds its path in a local variable, which is destroyed before these members, so
// they outlive it.
class VideoPathTest : public ::testing::Test {
protected:
    void Configure(const char* device, const BITMAPINFOHEADER& format, int rate) {
        config.EnableVideo = true;
        config.EnableVideoRecorder = true;
        config.SelectedVideoName = device;
        config.SelectedVideoFormat = format;
        config.FrameRate = rate;
    }
    std::unique_ptr<VirtualRecorderVideoPath> MakePath() {
        VirtualRecorderVideoPath::Setup s;
        s.config = &config;
        s.recordingsRoot = dir.path();
        s.namePrefix = "Courtroom4";
        // Read through the callback, so a test starts and stops a recording by setting the flag,
        // with no call to the path.
        s.isRecording = [this] { return recording.load(); };
        s.display = &display;
        return std::make_unique<VirtualRecorderVideoPath>(s);
    }
    // Hands a frame to the path as the grabber would, and waits until the
    // video thread has handled it.
    void Push(VirtualRecorderVideoPath& path, const std::vector<uint8_t>& bytes, double time, uint64_t stamp) {
        CQJpegElement e;
        // The 64-bit stamp travels as two 32-bit halves, low half first: 1000 becomes 1000 and 0.
        ASSERT_TRUE(e.SetData(bytes.data(), static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(stamp),
                              static_cast<uint32_t>(stamp >> 32), time, config.SelectedVideoFormat.biWidth,
                              config.SelectedVideoFormat.biHeight));
        // The count is taken before the push. Taken after it, the video thread might already have
        // handled the frame, and the wait would look for one more that never comes. Processed and
        // dropped are added up because a misfit frame raises only the second. An ASSERT that fails
        // in here leaves Push but not the test that called it.
        const uint64_t before = path.GetFramesProcessed() + path.GetFramesDropped();
        ASSERT_TRUE(path.GetFrameQueue()->Push(&e, nullptr));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return path.GetFramesProcessed() + path.GetFramesDropped() > before; }))
            << "frame not handled";
    }
    std::vector<HxvTestFile> ReadAll(const std::vector<std::string>& paths) {
        std::vector<HxvTestFile> files;
        for (const auto& p : paths) {
            HxvTestFile f;
            std::string why;
            // EXPECT and not ASSERT, which needs a function returning void. A file that cannot be
            // read still gets its entry, so the results keep the order and number of the paths.
            EXPECT_TRUE(ReadHxvTestFile(p, &f, &why)) << p << ": " << why;
            files.push_back(std::move(f));
        }
        return files;
    }

    testsupport::TempDir dir;
    CRecorderConfig config;
    std::atomic<bool> recording{true};
    CountingDisplay display;
};

// The text comes from the same ToText the header class offers, so a comparison with it checks the
// values a file states, not the form of the text.
std::string ExpectedHeader(double start, int w, int h, int rate) {
    HxvFileHeaderInfo info;
    info.startTime = start;
    // Ticks a second: the counter stamps are in nanoseconds, so frames 0.1 s apart differ by
    // 100'000'000.
    info.counterFrequency = 1000000000;
    info.width = w;
    info.height = h;
    info.frameRate = rate;
    info.encoding = "JPEG";
    const auto text = info.ToText();
    return std::string(text.begin(), text.end());
}

// Ten seconds of a scripted camera at ten frames a second on a manual clock:
// the file's layout, and every frame exactly one interval after the last.
TEST_F(VideoPathTest, ScriptedCameraRecordedTenSecondsAtTenFps) {
    plat::ManualClock clock(1'713'800'000.0);
    const auto jpeg = MakeJpeg(320, 240, 7);
    // The path is never given this object; it finds the camera by the name set in Configure, so
    // the two names must agree. Clock and camera are declared before the path and so outlive it.
    ScriptedFrameSource camera("Scripted Camera", &clock, [&](int64_t) { return jpeg; });
    Configure("Scripted Camera", MakeBitmapInfoHeader(kFourCC_MJPG, 320, 240, 24), 10);
    auto path = MakePath();
    ASSERT_TRUE(path->InitVideo());
    ASSERT_TRUE(path->IsCameraOpen());
    // One frame interval at a time, each once the video thread has handled
    // every frame so far (nothing is lost to a full queue).
    ASSERT_TRUE(testsupport::WaitUntil([&] { return camera.FramesDelivered() == 1; }));
    for (uint64_t k = 1; k <= 100; ++k) {
        // The clock moves only after frame k is handled, and the wait below makes sure that the
        // move has produced its one frame. With the frame delivered at the opening, 100 steps make
        // 101 frames.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return path->GetFramesProcessed() >= k; }));
        clock.Advance(100'000'000);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return camera.FramesDelivered() == k + 1; }));
    }
    ASSERT_TRUE(testsupport::WaitUntil([&] { return path->GetFramesProcessed() >= 101; }))
        << path->GetFramesProcessed() << " handled, " << path->GetFramesDropped() << " dropped, "
        << camera.FramesDelivered() << " delivered";
    // The stop comes before any look at the file: it also closes the camera, as the next line
    // checks.
    path->SystemStop();
    EXPECT_FALSE(camera.IsOpen());
    const auto files = path->GetVideoFilesWritten();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].find("/000/"), std::string::npos);
    EXPECT_NE(files[0].find("Courtroom4~"), std::string::npos);

    // The raw bytes: header text, one zero byte, a zero word, then the first frame header.
    const std::string bytes = testsupport::ReadWholeFile(files[0]);
    HxvTestFile f;
    std::string why;
    ASSERT_TRUE(ReadHxvTestFile(files[0], &f, &why)) << why;
    // The frame at the open and one each 0.1 s after it.
    ASSERT_EQ(f.frames.size(), 101u);
    EXPECT_EQ(f.trailingBytes, 0u);
    const double start = f.frames[0].header.epochTime;
    EXPECT_DOUBLE_EQ(start, 1'713'800'000.0);
    EXPECT_EQ(f.headerText, ExpectedHeader(start, 320, 240, 10));
    // Zero stands for no file that fell short of the rate asked for.
    EXPECT_EQ(path->GetSlowestFile().held, 0);
    const size_t L = f.headerText.size();
    EXPECT_EQ(bytes.compare(0, L, f.headerText), 0);
    EXPECT_EQ(bytes.substr(L, 5), std::string(5, '\0'));
    EXPECT_EQ(bytes.substr(L + 5, 4), std::string("\x0B\xAF\xF1\xED", 4));
    // The first frame has none before it, so its offset to the prior frame is 0.
    uint32_t prior = 0;
    for (size_t i = 0; i < f.frames.size(); ++i) {
        const auto& h = f.frames[i].header;
        EXPECT_EQ(f.frames[i].rawHeader[0], 0x0B);
        EXPECT_EQ(h.frameNumber, i);
        EXPECT_EQ(h.offsetToPriorFrame, prior);
        // The last frame of a closed file points at itself.
        const bool last = i + 1 == f.frames.size();
        // A frame takes its 48 header bytes and its data: with 5000 bytes of JPEG the next one
        // starts 5048 bytes further on.
        EXPECT_EQ(h.offsetToNextFrame, last ? h.offsetToThisFrame : h.offsetToThisFrame + 48 + h.dataLength)
            << "frame " << i;
        EXPECT_EQ(h.headerChecksum, 0u);
        EXPECT_EQ(h.dataChecksum, 0u);
        prior = h.offsetToThisFrame;
        EXPECT_EQ(h.counterStamp, i * 100'000'000u) << "frame " << i;
        EXPECT_NEAR(h.epochTime, start + 0.1 * static_cast<double>(i), 1e-6) << "frame " << i;
        int w = 0, hgt = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(DecodeJpeg(f.frames[i].data, &w, &hgt, &rgb)) << "frame " << i;
        EXPECT_EQ(w, 320);
        EXPECT_EQ(hgt, 240);
    }
    EXPECT_GE(display.captured.load(), static_cast<int>(f.frames.size()));
    // The display gets the unpacked picture of 4 bytes a pixel, 307200 bytes here, and not the
    // JPEG.
    EXPECT_EQ(display.size.load(), 320u * 240 * 4);
}

// A camera that gives three frames of every four asked for (20 a second
// asked, 15 given), on a manual clock: the recorder says so in its log and
// the closed file's header states 15, the rate its frames hold.
TEST_F(VideoPathTest, ACameraShortOfTheRateIsLoggedAndTheFileStatesWhatItHolds) {
    IAmLoggable log("VideoPathTest");
    CollectingLogWriter lines;
    ASSERT_TRUE(log.StartLogging(100));
    ASSERT_TRUE(log.EnableLoggingToDisk(&lines, dir.file("log"), 1000));
    plat::ManualClock clock(1'713'800'000.0);
    const auto jpeg = MakeJpeg(160, 120, 5);
    // An empty vector means that no frame is given at that tick; n counts the ticks, so 3, 7, 11
    // and so on are missing.
    ScriptedFrameSource camera("Slow Camera", &clock,
                               [&](int64_t n) { return n % 4 == 3 ? std::vector<uint8_t>() : jpeg; });
    Configure("Slow Camera", MakeBitmapInfoHeader(kFourCC_MJPG, 160, 120, 24), 20);
    VirtualRecorderVideoPath::Setup s;
    s.log = &log;
    s.config = &config;
    s.recordingsRoot = dir.path();
    s.namePrefix = "Courtroom4";
    s.isRecording = [] { return true; };
    VirtualRecorderVideoPath path(s);
    ASSERT_TRUE(path.InitVideo());
    ASSERT_TRUE(path.IsCameraOpen());
    // Four seconds, one interval at a time once the frames so far are handled.
    uint64_t given = 1;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return path.GetFramesProcessed() >= 1; }));
    for (int64_t n = 1; n <= 80; ++n) {
        clock.Advance(50'000'000);
        // Of ticks 1 to 80, twenty are left out, so given ends at 61. That is 60 intervals in 4
        // seconds, or 15 a second.
        if (n % 4 != 3) ++given;
        // At a tick without a frame the count is already reached and the wait returns at once.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return path.GetFramesProcessed() >= given; })) << "frame " << n;
    }
    path.SystemStop();
    const auto files = ReadAll(path.GetVideoFilesWritten());
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files[0].frames.size(), given);
    const double start = files[0].frames[0].header.epochTime;
    EXPECT_EQ(files[0].headerText, ExpectedHeader(start, 160, 120, 15));
    EXPECT_TRUE(lines.WaitForLineWith({"the camera delivered 15 frames a second of the 20 asked for"}));
    // The recorder's status tells it too, until the next recording starts.
    EXPECT_EQ(path.GetSlowestFile().held, 15);
    EXPECT_EQ(path.GetSlowestFile().asked, 20);
    path.ResetSlowestFile();
    EXPECT_EQ(path.GetSlowestFile().held, 0);
    // The writer is declared after the log and so is destroyed first. The log's thread has to be
    // stopped before that happens.
    log.StopProcessingThread();
}

// Each uncompressed camera code is converted the right way up: the colour
// bars put light grey at the top left and a dark blue at the bottom left.
class VideoPathCodes : public VideoPathTest, public ::testing::WithParamInterface<std::pair<uint32_t, uint16_t>> {};

TEST_P(VideoPathCodes, FramesAreConvertedUprightAndRecorded) {
    Configure(plat::video::kTestPatternName, MakeBitmapInfoHeader(GetParam().first, 320, 240, GetParam().second), 10);
    config.Quality = 90;
    auto path = MakePath();
    ASSERT_TRUE(path->InitVideo());
    ASSERT_TRUE(path->IsCameraOpen());
    // No manual clock drives this camera, so the test asks for at least five frames and not for an
    // exact number.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return path->GetFramesProcessed() >= 5; }, std::chrono::seconds(60)));
    path->SystemStop();
    const auto files = ReadAll(path->GetVideoFilesWritten());
    ASSERT_EQ(files.size(), 1u);
    ASSERT_GE(files[0].frames.size(), 5u);
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(DecodeJpeg(files[0].frames.back().data, &w, &h, &rgb));
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    // Pixel (10, 10) starts at (10 * 320 + 10) * 3 = 9630, and the lower one is in row 230. In a
    // picture upside down the two would change places: red would be low at the top and high at the
    // bottom.
    const uint8_t* topLeft = &rgb[(10 * 320 + 10) * 3];
    const uint8_t* bottomLeft = &rgb[((240 - 10) * 320 + 10) * 3];
    EXPECT_GT(topLeft[0], 150);
    EXPECT_GT(topLeft[1], 150);
    EXPECT_LT(bottomLeft[0], 80);
    EXPECT_EQ(path->GetFramesDropped(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Codes, VideoPathCodes,
                         ::testing::Values(std::pair<uint32_t, uint16_t>{kFourCC_YUY2, 16},
                                           std::pair<uint32_t, uint16_t>{kFourCC_I420, 12},
                                           std::pair<uint32_t, uint16_t>{kBI_RGB, 24},
                                           std::pair<uint32_t, uint16_t>{kFourCC_MJPG, 24}));

// Frames pushed with times of our choosing stand in for a clock: a camera
// name no device has leaves the queue and the video thread running.
TEST_F(VideoPathTest, TwelveMinutesMakeThreeSegmentsOf300Seconds) {
    Configure("No Such Camera", MakeBitmapInfoHeader(kFourCC_MJPG, 64, 48, 24), 2);
    auto path = MakePath();
    ASSERT_TRUE(path->InitVideo());
    EXPECT_FALSE(path->IsCameraOpen());
    const auto jpeg = MakeJpeg(64, 48, 3);
    const double t0 = 1713800000.0;
    // 1440 frames half a second apart, the last at 719.5 s. The path divides them by the times
    // they carry, so the test need not wait twelve minutes.
    for (int i = 0; i < 12 * 60 * 2; ++i) Push(*path, jpeg, t0 + i * 0.5, 1000 + i);
    path->SystemStop();
    const auto names = path->GetVideoFilesWritten();
    ASSERT_EQ(names.size(), 3u);
    const auto files = ReadAll(names);
    // 0 .. 300 s inclusive, then 300.5 .. 600.5, then the rest.
    ASSERT_EQ(files[0].frames.size(), 601u);
    EXPECT_DOUBLE_EQ(files[0].frames.front().header.epochTime, t0);
    EXPECT_DOUBLE_EQ(files[0].frames.back().header.epochTime, t0 + 300.0);
    EXPECT_DOUBLE_EQ(files[1].frames.front().header.epochTime, t0 + 300.5);
    EXPECT_EQ(files[1].frames.size(), 601u);
    // The third file runs from 601.0 to 719.5 s, which is 238 frames.
    EXPECT_EQ(files[2].frames.size(), 1440u - 1202u);
    // Numbering starts again in each file, and the header below states the time of that file's own
    // first frame.
    EXPECT_EQ(files[1].frames.front().header.frameNumber, 0u);
    EXPECT_EQ(files[1].headerText, ExpectedHeader(t0 + 300.5, 64, 48, 2));
    EXPECT_NE(names[0], names[1]);
}

TEST_F(VideoPathTest, StopAndStartOfARecordingOpensANewFile) {
    Configure("No Such Camera", MakeBitmapInfoHeader(kFourCC_MJPG, 64, 48, 24), 2);
    auto path = MakePath();
    ASSERT_TRUE(path->InitVideo());
    const auto jpeg = MakeJpeg(64, 48, 3);
    const double t0 = 1713800000.0;
    // Push returns only when its frame is handled, so a change of the flag between two loops falls
    // exactly between two frames.
    for (int i = 0; i < 4; ++i) Push(*path, jpeg, t0 + i, i);
    recording = false;
    for (int i = 4; i < 6; ++i) Push(*path, jpeg, t0 + i, i);
    recording = true;
    for (int i = 6; i < 8; ++i) Push(*path, jpeg, t0 + i, i);
    // Video recording switched off: the display goes on, no file.
    config.EnableVideoRecorder = false;
    recording = false;
    // This frame lets the path see the recording end. Without it, frame 9 would follow frame 7
    // with the flag on both times, and there would be no new start to test.
    Push(*path, jpeg, t0 + 8, 8);
    recording = true;
    for (int i = 9; i < 11; ++i) Push(*path, jpeg, t0 + i, i);
    path->SystemStop();
    const auto files = ReadAll(path->GetVideoFilesWritten());
    // Frames 0 to 3 make the first file and 6 and 7 the second. Frames 4, 5 and 8 come while
    // nothing records, 9 and 10 while video recording is off.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].frames.size(), 4u);
    EXPECT_EQ(files[1].frames.size(), 2u);
    EXPECT_DOUBLE_EQ(files[1].frames[0].header.epochTime, t0 + 6);
    // 4 + 2 + 2 + 1 + 2: the display gets each frame, recorded or not.
    EXPECT_EQ(display.captured.load(), 11);
}

TEST_F(VideoPathTest, AFileIsRenewedBeforeItsOffsetsWouldOverflow) {
    Configure("No Such Camera", MakeBitmapInfoHeader(kFourCC_MJPG, 64, 48, 24), 2);
    auto path = MakePath();
    const auto jpeg = MakeJpeg(64, 48, 3);
    // Room for three frames per file.
    path->SetMaximumOffsetForTesting(3 * (48 + jpeg.size()));
    // The limit is set before the start, so it holds from the first file on.
    ASSERT_TRUE(path->InitVideo());
    for (int i = 0; i < 7; ++i) Push(*path, jpeg, 1713800000.0 + i, i);
    path->SystemStop();
    const auto files = ReadAll(path->GetVideoFilesWritten());
    // Seven frames split into 3, 3 and 1. The file header lies in front of the frames, so a fourth
    // frame would begin beyond the limit of three frames' bytes.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].frames.size(), 3u);
    EXPECT_EQ(files[1].frames.size(), 3u);
    EXPECT_EQ(files[2].frames.size(), 1u);
    for (const auto& f : files) EXPECT_EQ(f.trailingBytes, 0u);
}

TEST_F(VideoPathTest, MisfitFramesAreDroppedAndCounted) {
    Configure("No Such Camera", MakeBitmapInfoHeader(kFourCC_YUY2, 32, 16, 16), 2);
    auto path = MakePath();
    ASSERT_TRUE(path->InitVideo());
    // YUY2 needs 2 bytes a pixel, so 32 x 16 takes 1024 bytes; the bad frame has only 512.
    std::vector<uint8_t> good(32 * 16 * 2, 100), bad(32 * 16, 100);
    // A misfit comes both before and after the good frame, to show that neither the start of a
    // file nor its end suffers from one.
    Push(*path, bad, 1713800000.0, 1);
    Push(*path, good, 1713800001.0, 2);
    Push(*path, bad, 1713800002.0, 3);
    path->SystemStop();
    EXPECT_EQ(path->GetFramesDropped(), 2u);
    EXPECT_EQ(path->GetFramesProcessed(), 1u);
    const auto files = ReadAll(path->GetVideoFilesWritten());
    ASSERT_EQ(files.size(), 1u);
    // Dropped frames leave nothing in the file, not even an empty entry.
    EXPECT_EQ(files[0].frames.size(), 1u);
}

TEST_F(VideoPathTest, DebugFramesOnlyBehindTheDiagnosticSwitch) {
    IAmLoggable log("VideoPathTest");
    PlainTextLogWriter writer;
    ASSERT_TRUE(log.StartLogging(100));
    ASSERT_TRUE(log.EnableLoggingToDisk(&writer, dir.file("log"), 1000));
    Configure("No Such Camera", MakeBitmapInfoHeader(kFourCC_MJPG, 64, 48, 24), 2);
    const auto jpeg = MakeJpeg(64, 48, 3);
    // The run with the switch off must come first. Both use the same folder, and files left by the
    // other run would be counted in this one.
    for (bool enabled : {false, true}) {
        VirtualRecorderVideoPath::Setup s;
        s.log = &log;
        s.config = &config;
        s.recordingsRoot = dir.path();
        s.namePrefix = "Room";
        // Nothing is being recorded, so the debug pictures do not depend on a recording.
        s.isRecording = [] { return false; };
        VirtualRecorderVideoPath path(s);
        path.SetDebugFramesEnabled(enabled);
        ASSERT_TRUE(path.InitVideo());
        for (int i = 0; i < 7; ++i) Push(path, jpeg, 1713800000.0 + i, i);
        path.SystemStop();
        int found = 0;
        // Looks for all seven numbers although only five are expected, so that a sixth or seventh
        // picture would be noticed.
        for (int i = 0; i < 7; ++i)
            found += plat::fs::Exists(dir.file("log/FirstFramesDebug_" + std::to_string(i) + ".jpg")) ? 1 : 0;
        EXPECT_EQ(found, enabled ? 5 : 0);
        if (enabled) {
            // The picture is the pushed JPEG byte for byte, not one compressed again from the
            // display picture.
            EXPECT_EQ(testsupport::ReadWholeFile(dir.file("log/FirstFramesDebug_0.jpg")),
                      std::string(jpeg.begin(), jpeg.end()));
        }
    }
    // As above, the writer is destroyed before the log, so the thread is stopped while the writer
    // still exists.
    log.StopProcessingThread();
}

}  // namespace
