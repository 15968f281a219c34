// The AVI export onto a disk that fills up during the run.
#include <gtest/gtest.h>

#include <string>

#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "export/exporter/AviExportEngine.h"
#include "export/exporter/tests/ExporterDay.h"
#include "platform/fs/fs.h"
#include "recorder/engine/video/tests/FfprobeRunner.h"
#include "tools/testsupport/small_disk.h"
#include "tools/testsupport/temp_dir.h"

namespace {

TEST(AviExportEngineFullDisk, FailedWriteEndsTheRunAsFailedAndLeavesAReadableFile) {
    testsupport::TempDir dir;
    testsupport::SmallDisk disk;
    std::string why;
    // Mounted before any thread starts (the recording below starts some).
    if (!disk.Mount(dir.file("small"), 1024 * 1024, &why)) GTEST_SKIP() << why;
    // Room for the header and about half of the audio.
    const uint64_t room = 64 * 1024 + 60 * 1024;
    ASSERT_GT(disk.FreeBytes(), room);
    ASSERT_TRUE(testsupport::WriteWholeFile(disk.Folder() + "/filler", std::string(disk.FreeBytes() - room, 'f')));

    const std::string root = dir.file("Recordings");
    mediatest::EngineRecording recording(root, exportertest::kLabel, 3, false);
    ASSERT_TRUE(recording.Start(exportertest::kDayStart));
    ASSERT_TRUE(recording.Append(10.0));  // 3 x 40 kB: more than the disk holds beside the header room
    ASSERT_TRUE(recording.Stop());
    AudioSegmentTimeCollection list;
    list.SetSession(exportertest::kLabel, 2024, 4, 22);
    bool changed = false;
    ASSERT_TRUE(list.ScanAudioSegments(changed, 4000, root));

    AviExportJob job;
    job.segment = *list.GetEntry(0);
    job.outputFolder = disk.Folder();
    job.includeVideo = false;
    AviExportEngine engine;
    const AviExportOutcome outcome = engine.ExportSegmentToAvi(job);
    EXPECT_EQ(outcome.result, AviExportOutcome::Result::kFailed);
    EXPECT_EQ(outcome.reason.rfind("ERROR: Failed to write", 0), 0u) << outcome.reason;
    EXPECT_GT(outcome.steps, 0);
    EXPECT_LE(outcome.steps, 203);
    ASSERT_NE(job.aviFile, nullptr);
    CloseAviFile(job.aviFile);
    if (!FfprobeAvailable()) return;
    const auto p = RunFfprobe(job.aviPath, {}, &why);
    ASSERT_FALSE(p.empty()) << why;
    ASSERT_EQ(p.count("streams.stream.0.codec_name"), 1u);
    EXPECT_EQ(p.at("streams.stream.0.codec_name"), "mp3");
    EXPECT_EQ(p.at("format.nb_streams"), "3");
}

}  // namespace
