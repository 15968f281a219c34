// The AVI export engine over a day the engine and the recorder's video
// writer made: 3 channels; video that starts 2 s after the audio, has a gap
// and ends before the audio.
#include "export/exporter/AviExportEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <unistd.h>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "export/exporter/tests/AviChunks.h"
#include "export/exporter/tests/ExporterDay.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "recorder/engine/video/tests/FfprobeRunner.h"
#include "recorder/engine/video/tests/VideoTestImages.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using exportertest::kDayStart;
constexpr double kSecond = kDayStart + 30.0;  // a second recording, 3 s

struct Frame {
    double time;
    std::vector<uint8_t> bytes;
};

// The recordings are made once for all tests of the fixture and only read by them, apart from one
// test that moves a channel file away and back. The lists, output folder, abort flag and engine
// are members, so each test starts with its own.
class AviExportEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempDir();
        root_ = dir_->file("job/Recordings");
        ASSERT_TRUE(plat::fs::CreateDirectories(root_));
        mediatest::EngineRecording recording(root_, "Court", 3, false);
        for (const auto& [start, seconds] : {std::pair{kDayStart, 10.0}, std::pair{kSecond, 3.0}}) {
            ASSERT_TRUE(recording.Start(start));
            ASSERT_TRUE(recording.Append(seconds));
            ASSERT_TRUE(recording.Stop());
            // Indexed by recording, then channel: audio_[1][2] is channel 2 of the second
            // recording.
            audio_.push_back(recording.Paths());
        }
        // Video: 2.0 .. 4.9 s, a gap, 7.0 .. 8.4 s; none in the second recording.
        for (const auto& [from, count] : {std::pair{2.0, 30}, std::pair{7.0, 15}}) {
            // The last argument of PlainJpeg runs from 40 to 69 and then from 140 to 154, so no
            // two frames are made from the same value.
            const RecordedVideo v = WriteRecorderVideo(root_, kDayStart + from, 10.0, count,
                                                       [from](int i) { return PlainJpeg(160, 120, static_cast<int>(from) * 20 + i); });
            // The frames are added in rising time order, which Expected relies on when it takes
            // the first and the last.
            for (size_t i = 0; i < v.frames.size(); ++i) frames_.push_back({v.times[i], v.frames[i]});
        }
    }
    // The vectors must be emptied: with --gtest_repeat the set-up runs again and would append to
    // the old paths, giving four recordings where SetUp demands two.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
        audio_.clear();
        frames_.clear();
    }

    void SetUp() override {
        // Stops here when the suite's set-up broke off early, before a test indexes audio_.
        ASSERT_EQ(audio_.size(), 2u);
        audioList_.SetSession("Court", 2024, 4, 22);
        videoList_.SetSession("Court", 2024, 4, 22);
        bool changed = false;
        ASSERT_TRUE(audioList_.ScanAudioSegments(changed, 4000, root_));
        ASSERT_TRUE(videoList_.ScanVideoSegments(changed, root_));
        ASSERT_EQ(audioList_.GetCount(), 2);
        ASSERT_EQ(videoList_.GetCount(), 2);
        // Only the path is set; the folder is left for the export to create.
        out_ = work_.file("out");
    }

    // A job for one audio segment, 0 or 1, with no AVI file yet, so the engine makes a new one. It
    // holds pointers to the fixture's video list and abort flag, which the test can set while the
    // export runs.
    AviExportJob Job(int segment) {
        AviExportJob job;
        job.segment = *audioList_.GetEntry(segment);
        job.videoList = &videoList_;
        job.outputFolder = out_;
        job.abortRequested = &abort_;
        return job;
    }

    // The frame the rule puts on screen at step time t: the last frame
    // before it (the first one before the video starts); none once t is past
    // the last frame.
    static const Frame* Expected(double t) {
        // Measured from kDayStart: at 1.0 s the first frame is chosen, at 2.05 s that of 2.0 s, at
        // 6.0 s in the gap still that of 4.9 s, and after 8.4 s none.
        if (t > frames_.back().time) return nullptr;
        const Frame* chosen = &frames_.front();
        for (const Frame& f : frames_)
            if (f.time < t) chosen = &f;
        return chosen;
    }

    static testsupport::TempDir* dir_;
    static std::string root_;
    static std::vector<std::vector<std::string>> audio_;
    static std::vector<Frame> frames_;
    testsupport::TempDir work_;
    AudioSegmentTimeCollection audioList_;
    AudioSegmentTimeCollection videoList_;
    std::string out_;
    std::atomic<bool> abort_{false};
    AviExportEngine engine_;
};

testsupport::TempDir* AviExportEngineTest::dir_ = nullptr;
std::string AviExportEngineTest::root_;
std::vector<std::vector<std::string>> AviExportEngineTest::audio_;
std::vector<Frame> AviExportEngineTest::frames_;

TEST_F(AviExportEngineTest, NewFileHoldsEveryChannelsBytesAndTheFrameOnScreenAtEachStep) {
    AviExportJob job = Job(0);
    const AviExportOutcome outcome = engine_.ExportSegmentToAvi(job);
    ASSERT_EQ(outcome.result, AviExportOutcome::Result::kOk) << outcome.reason;
    ASSERT_NE(job.aviFile, nullptr);
    EXPECT_EQ(job.aviPath, out_ + "/" + plat::path::ReplaceExtension(plat::path::FileName(audio_[0][0]), ".AVI"));
    // The engine leaves the file open so that a later segment can be added; it must be closed
    // before it is read back.
    ASSERT_EQ(CloseAviFile(job.aviFile), AVIERR_OK);
    const std::vector<std::string> expectedLines = {
        "Video compression identified successfully.", "STATUS: Audio Segment completed.",
        "STATUS: Audio files merged into AVI successfully"};
    for (const std::string& line : expectedLines)
        EXPECT_NE(std::find(outcome.logLines.begin(), outcome.logLines.end(), line), outcome.logLines.end()) << line;
    EXPECT_EQ(outcome.logLines.front().rfind("Video opened successfully. StartTS=", 0), 0u);

    exportertest::AviChunks chunks;
    std::string why;
    ASSERT_TRUE(exportertest::ReadAviChunks(job.aviPath, &chunks, &why)) << why;
    // Stream 00 is the video, so channel c has the chunk id c + 1. The joined chunks must equal
    // the whole MP3 file: the audio is copied, not encoded again.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(chunks.Joined(plat::Format("%02dwb", c + 1)), testsupport::ReadWholeFile(audio_[0][c])) << c;
    // Frame k is the frame on screen at step k's audio time.
    const auto& video = chunks.byId["00dc"];
    size_t expectedFrames = 0;
    // A step lasts 0.05 s, 20 frames a second, so a camera frame taken at 10 a second fills about
    // two steps. The video ends near step 168, at 8.4 s, while the 10 s of audio go on to about
    // step 200.
    for (int64_t k = 0; k < outcome.steps; ++k) {
        const Frame* f = Expected(kDayStart + k * 0.05);
        if (!f) break;
        ++expectedFrames;
        ASSERT_LT(static_cast<size_t>(k), video.size());
        ASSERT_EQ(video[static_cast<size_t>(k)], std::string(f->bytes.begin(), f->bytes.end())) << "step " << k;
    }
    EXPECT_EQ(video.size(), expectedFrames);
    EXPECT_EQ(outcome.videoFramesWritten, static_cast<int64_t>(expectedFrames));

    // mediainfo reads the same streams.
    if (::access("/usr/bin/mediainfo", X_OK) == 0) {
        std::string info;
        ASSERT_TRUE(RunProgramForOutput(
            "/usr/bin/mediainfo",
            {"--Inform=Video;%Format% %Width%x%Height% %FrameRate%\n", job.aviPath}, &info, &why))
            << why;
        EXPECT_EQ(info.substr(0, info.find('\n')), "JPEG 160x120 20.000") << info;
        ASSERT_TRUE(RunProgramForOutput("/usr/bin/mediainfo",
                                        {"--Inform=Audio;%Format% %SamplingRate% %Channels% %Title%\n", job.aviPath},
                                        &info, &why))
            << why;
        EXPECT_NE(info.find("MPEG Audio 16000 1 Tamberlo Mic: 0"), std::string::npos) << info;
        EXPECT_NE(info.find("Tamberlo Mic: 2"), std::string::npos) << info;
    }

    // The chunk checks above have already run; only the ffprobe part is skipped.
    if (!FfprobeAvailable()) GTEST_SKIP() << "ffprobe missing";
    auto p = RunFfprobe(job.aviPath, {"-count_frames"}, &why);
    ASSERT_FALSE(p.empty()) << why;
    EXPECT_EQ(p["format.nb_streams"], "4");
    EXPECT_EQ(p["streams.stream.0.codec_name"], "mjpeg");
    EXPECT_EQ(p["streams.stream.0.width"], "160");
    EXPECT_EQ(p["streams.stream.0.height"], "120");
    EXPECT_EQ(p["streams.stream.0.r_frame_rate"], "20/1");
    // With -count_frames ffprobe reads the whole stream, so this counts real frames rather than
    // trusting a header field.
    EXPECT_EQ(p["streams.stream.0.nb_read_frames"], std::to_string(expectedFrames));
    for (int s = 1; s <= 3; ++s) {
        const std::string k = "streams.stream." + std::to_string(s) + ".";
        EXPECT_EQ(p[k + "codec_name"], "mp3") << s;
        EXPECT_EQ(p[k + "sample_rate"], "16000") << s;
        EXPECT_EQ(p[k + "channels"], "1") << s;
        EXPECT_EQ(p[k + "tags.title"], "Tamberlo Mic: " + std::to_string(s - 1)) << s;
    }
}

TEST_F(AviExportEngineTest, ContinuedSegmentGrowsTheSameFileWithOneVideoStream) {
    AviExportJob first = Job(0);
    ASSERT_EQ(engine_.ExportSegmentToAvi(first).result, AviExportOutcome::Result::kOk);
    AviExportJob second = Job(1);
    // Handing on the open file makes the engine append to it. It sets aviPath only for a file it
    // creates, so the path comes from the first job.
    second.aviFile = first.aviFile;
    const AviExportOutcome outcome = engine_.ExportSegmentToAvi(second);
    ASSERT_EQ(outcome.result, AviExportOutcome::Result::kOk) << outcome.reason;
    EXPECT_EQ(second.aviFile, first.aviFile);
    EXPECT_TRUE(second.aviPath.empty());
    ASSERT_EQ(CloseAviFile(second.aviFile), AVIERR_OK);
    exportertest::AviChunks chunks;
    std::string why;
    ASSERT_TRUE(exportertest::ReadAviChunks(first.aviPath, &chunks, &why)) << why;
    // The second recording follows the first directly: the 20 s between them leave no filler in
    // the audio.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(chunks.Joined(plat::Format("%02dwb", c + 1)),
                  testsupport::ReadWholeFile(audio_[0][c]) + testsupport::ReadWholeFile(audio_[1][c]))
            << c;
    EXPECT_EQ(chunks.byId.count("04wb"), 0u);
    if (!FfprobeAvailable()) GTEST_SKIP() << "ffprobe missing";
    auto p = RunFfprobe(first.aviPath, {}, &why);
    EXPECT_EQ(p["format.nb_streams"], "4") << why;
    EXPECT_EQ(p["streams.stream.0.codec_type"], "video");
    EXPECT_EQ(p["streams.stream.1.codec_type"], "audio");
}

TEST_F(AviExportEngineTest, AbortsFailuresAndWideDaysEndWithTheirResultsAndReadableFiles) {
    struct Run {
        const char* what;
        int abortAtStep;  // -1: never; 0: before the first; a large value: after the last
        AviExportOutcome::Result result;
    };
    const Run runs[] = {
        {"abort before the first step", 0, AviExportOutcome::Result::kAborted},
        {"abort mid-way", 60, AviExportOutcome::Result::kAborted},
        {"abort after the last step", 1 << 30, AviExportOutcome::Result::kOk},
    };
    for (const Run& r : runs) {
        abort_ = r.abortAtStep == 0;
        AviExportJob job = Job(0);
        // The AVI name comes from the audio file, the same in each run, so each run needs its own
        // folder.
        job.outputFolder = out_ + "/" + std::to_string(r.abortAtStep);
        job.progress = [&](double written, double) {
            // For step 60 the flag is set once 60 * 0.05 = 3.0 s are written; the 1e-9 allows for
            // rounding.
            if (written >= r.abortAtStep * 0.05 - 1e-9 && r.abortAtStep > 0 && r.abortAtStep < (1 << 30)) abort_ = true;
        };
        // The line comes after the last step, too late to abort: the result stays kOk.
        job.log = [&](const std::string& line) {
            if (r.abortAtStep == (1 << 30) && line == "STATUS: Audio Segment completed.") abort_ = true;
        };
        const AviExportOutcome outcome = engine_.ExportSegmentToAvi(job);
        EXPECT_EQ(outcome.result, r.result) << r.what;
        // An aborted run also hands over an open file, which the caller must close.
        ASSERT_NE(job.aviFile, nullptr) << r.what;
        ASSERT_EQ(CloseAviFile(job.aviFile), AVIERR_OK) << r.what;
        exportertest::AviChunks chunks;
        std::string why;
        ASSERT_TRUE(exportertest::ReadAviChunks(job.aviPath, &chunks, &why)) << r.what << ": " << why;
        const std::string channel0 = testsupport::ReadWholeFile(audio_[0][0]);
        // Each step takes 200 bytes of the channel, so 60 steps are its first 12000 bytes and 0
        // steps an empty string. For the complete run substr stops at the end of the file.
        EXPECT_EQ(chunks.Joined("01wb"), channel0.substr(0, static_cast<size_t>(outcome.steps) * 200)) << r.what;
        if (r.abortAtStep == 0) {
            EXPECT_EQ(outcome.steps, 0) << r.what;
        }
        if (r.abortAtStep == 60) {
            // The engine may take more steps before it sees the flag, but must stop before step
            // 100 of about 200.
            EXPECT_GE(outcome.steps, 60) << r.what;
            EXPECT_LT(outcome.steps, 100) << r.what;
        }
        if (r.result == AviExportOutcome::Result::kOk) {
            EXPECT_EQ(chunks.Joined("01wb"), channel0) << r.what;
        }
        if (FfprobeAvailable()) {
            EXPECT_FALSE(RunFfprobe(job.aviPath, {}, &why).empty()) << r.what << ": " << why;
        }
    }

    // A channel file missing: the run fails before any AVI file is made.
    const std::string moved = audio_[0][1] + ".away";
    ASSERT_EQ(std::rename(audio_[0][1].c_str(), moved.c_str()), 0);
    // The last run above left the flag set, which would end this one as aborted.
    abort_ = false;
    AviExportJob missing = Job(0);
    missing.outputFolder = out_ + "/missing";
    const AviExportOutcome failed = engine_.ExportSegmentToAvi(missing);
    // The file goes back before the outcome is checked, so a failed assertion cannot leave the
    // shared recording without it.
    ASSERT_EQ(std::rename(moved.c_str(), audio_[0][1].c_str()), 0);
    EXPECT_EQ(failed.result, AviExportOutcome::Result::kFailed);
    EXPECT_EQ(failed.reason.rfind("ERROR: Failed: SessionAudioFileNavigator::OpenAndParseFirstHeader(): channel 1 sealed or missing", 0), 0u)
        << failed.reason;
    EXPECT_EQ(missing.aviFile, nullptr);
    EXPECT_FALSE(plat::fs::Exists(missing.outputFolder));
}

TEST(AviExportEngineWide, NineChannelsGiveEightStreamsAndReportTheNinth) {
    testsupport::TempDir dir;
    const std::string root = dir.file("Recordings");
    mediatest::EngineRecording recording(root, "Court", 9, false);
    ASSERT_TRUE(recording.Start(kDayStart));
    ASSERT_TRUE(recording.Append(2.0));
    ASSERT_TRUE(recording.Stop());
    AudioSegmentTimeCollection list;
    list.SetSession("Court", 2024, 4, 22);
    bool changed = false;
    ASSERT_TRUE(list.ScanAudioSegments(changed, 4000, root));
    // Progress, log, abort flag and video list stay unset: the export must run without them.
    AviExportJob job;
    job.segment = *list.GetEntry(0);
    job.outputFolder = dir.file("out");
    job.includeVideo = false;
    AviExportEngine engine;
    const AviExportOutcome outcome = engine.ExportSegmentToAvi(job);
    ASSERT_EQ(outcome.result, AviExportOutcome::Result::kOk) << outcome.reason;
    // Channels count from 0, so 8 is the ninth.
    EXPECT_EQ(outcome.channelsLeftOut, std::vector<int32_t>{8});
    EXPECT_NE(std::find(outcome.logLines.begin(), outcome.logLines.end(),
                        "WARNING: channel 8 is left out: an AVI file holds at most 8 audio streams"),
              outcome.logLines.end());
    EXPECT_NE(std::find(outcome.logLines.begin(), outcome.logLines.end(),
                        "Bypassing video compression options, video currently disabled."),
              outcome.logLines.end());
    ASSERT_EQ(CloseAviFile(job.aviFile), AVIERR_OK);
    exportertest::AviChunks chunks;
    std::string why;
    ASSERT_TRUE(exportertest::ReadAviChunks(job.aviPath, &chunks, &why)) << why;
    EXPECT_EQ(chunks.byId.size(), 8u);
    // Without a video stream the audio ids start at 00, so channel 7 is 07wb and not 08wb.
    EXPECT_EQ(chunks.Joined("07wb"), testsupport::ReadWholeFile(recording.Paths()[7]));
    // Returns rather than skips, so the test still counts as passed without ffprobe.
    if (!FfprobeAvailable()) return;
    auto p = RunFfprobe(job.aviPath, {}, &why);
    EXPECT_EQ(p["format.nb_streams"], "8") << why;
    EXPECT_EQ(p["streams.stream.0.codec_name"], "mp3");
}

// A day whose camera frames show four coloured areas: the exported AVI
// file, decoded as a viewer decodes it, shows each colour where it was.
TEST(AviExportEngineColours, TheExportedVideoShowsTheRecordedColours) {
    if (::access("/usr/bin/ffmpeg", X_OK) != 0) GTEST_SKIP() << "ffmpeg missing";
    constexpr int kW = 160, kH = 120;
    testsupport::TempDir dir;
    const std::string root = dir.file("Recordings");
    mediatest::EngineRecording recording(root, "Court", 1, false);
    ASSERT_TRUE(recording.Start(kDayStart));
    ASSERT_TRUE(recording.Append(2.0));
    ASSERT_TRUE(recording.Stop());
    // The 20 frames at 10 a second span the 2 s of audio and are the same picture, so the first
    // one is enough to decode.
    WriteRecorderVideo(root, kDayStart, 10.0, 20, [](int) { return QuadrantJpeg(kW, kH); });
    AudioSegmentTimeCollection audio, video;
    audio.SetSession("Court", 2024, 4, 22);
    video.SetSession("Court", 2024, 4, 22);
    bool changed = false;
    ASSERT_TRUE(audio.ScanAudioSegments(changed, 4000, root));
    ASSERT_TRUE(video.ScanVideoSegments(changed, root));
    AviExportJob job;
    job.segment = *audio.GetEntry(0);
    job.videoList = &video;
    job.outputFolder = dir.file("out");
    AviExportEngine engine;
    const AviExportOutcome outcome = engine.ExportSegmentToAvi(job);
    ASSERT_EQ(outcome.result, AviExportOutcome::Result::kOk) << outcome.reason;
    // An export without video can also end with kOk, so the frames are checked before ffmpeg is
    // asked for one.
    ASSERT_GT(outcome.videoFramesWritten, 0);
    ASSERT_EQ(CloseAviFile(job.aviFile), AVIERR_OK);

    std::string rgb, why;
    // Writes the first frame of the first video stream to standard output as bare pixels, three
    // bytes each, with no header.
    ASSERT_TRUE(RunProgramForOutput("/usr/bin/ffmpeg",
                                    {"-v", "error", "-i", job.aviPath, "-map", "0:v:0", "-frames:v", "1", "-f",
                                     "rawvideo", "-pix_fmt", "rgb24", "-"},
                                    &rgb, &why))
        << why;
    // 57600 bytes. Checked before the pixels are read, since the lambda below indexes rgb without
    // a bounds check.
    ASSERT_EQ(rgb.size(), static_cast<size_t>(kW) * kH * 3);
    EXPECT_EQ(QuadrantMismatch(kW, kH,
                               [&](int x, int y) {
                                   // Rows lie one after another from the top: pixel (10, 2) is
                                   // number 330 and starts at byte 990.
                                   const auto* p =
                                       reinterpret_cast<const uint8_t*>(rgb.data()) + (static_cast<size_t>(y) * kW + x) * 3;
                                   return QuadrantRgb{p[0], p[1], p[2]};
                               }),
              "");
}

}  // namespace
