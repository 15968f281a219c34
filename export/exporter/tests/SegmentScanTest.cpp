// The day's folder scans over files the recorder's engine and video writer
// make, also while they are still being written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CommonLibrary/RecordingFileNames.h"
#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "export/exporter/AudioSegmentTimeCollection.h"
#include "export/exporter/tests/ExporterDay.h"
#include "platform/fs/fs.h"
#include "recorder/engine/video/HxvVideoFileWriter.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using exportertest::kDayStart;

// The serialized form lets a test compare two states of a collection byte for byte, so any stored
// field that a rescan alters shows up. A helper that returns a value can't use ASSERT, hence the
// EXPECT.
std::vector<uint8_t> Table(AudioSegmentTimeCollection& c) {
    std::vector<uint8_t> bytes(c.GetSerializedSize());
    uint32_t written = 0;
    EXPECT_TRUE(c.SerializeTo(bytes.data(), static_cast<uint32_t>(bytes.size()), &written));
    return bytes;
}

// Asks for the size at the moment of the call. An expected end time built from it matches a scan
// only if nothing was appended between the two.
uint64_t SizeOf(const std::string& path) {
    uint64_t size = 0;
    plat::fs::FileSize(path, &size);
    return size;
}

// Both scans of a collection pair for the label's day of kDayStart.
struct DayScan {
    // Both collections get the same label and date, so one Run compares audio and video of the
    // same session.
    explicit DayScan(const std::string& label) {
        audio.SetSession(label, 2024, 4, 22);
        video.SetSession(label, 2024, 4, 22);
    }
    // One flag, false at the start of each run, passes through the audio scan and then the video
    // scan. A false result means that neither scan left it set. EXPECT lets the video scan run
    // even when the audio scan failed.
    bool Run(const std::string& root) {
        bool changed = false;
        std::string error;
        // 4000 is the audio's bytes per second. The scan turns a file's size into its length with
        // it, so 8000 bytes last 2 seconds.
        EXPECT_TRUE(audio.ScanAudioSegments(changed, 4000, root, &error)) << error;
        EXPECT_TRUE(video.ScanVideoSegments(changed, root, &error)) << error;
        return changed;
    }
    AudioSegmentTimeCollection audio;
    AudioSegmentTimeCollection video;
};

TEST(SessionMediaScan, ScanWhileTheEngineWritesPicksUpGrownAndNewFiles) {
    testsupport::TempDir dir;
    const std::string root = dir.file("job/Recordings");
    // Three channels are recorded, yet the audio scan below lists one entry for the recording,
    // under the path of channel 0.
    mediatest::EngineRecording recording(root, exportertest::kLabel, 3, false);
    HxvVideoFileWriter writer;
    ASSERT_TRUE(recording.Start(kDayStart));
    ASSERT_TRUE(recording.Append(2.0));
    const HxvFileHeaderInfo info = LiveHeader(kDayStart, 160, 120);
    ASSERT_TRUE(writer.Open(root, &info, exportertest::kLabel, kDayStart)) << writer.GetLastError();
    // Frames 0 to 14, a tenth of a second apart. Neither the engine nor the writer is closed
    // before the first scan, so both files are read while unfinished.
    AppendPlainFrames(writer, kDayStart, 160, 120, 0, 15);

    DayScan scan(exportertest::kLabel);
    ASSERT_TRUE(scan.Run(root));
    ASSERT_EQ(scan.audio.GetCount(), 1);
    ASSERT_EQ(scan.video.GetCount(), 1);
    const std::string audioPath = recording.Paths()[0];
    const AudioSegmentEntry* a = scan.audio.GetEntry(0);
    EXPECT_EQ(a->Path(), audioPath);
    EXPECT_DOUBLE_EQ(a->startTime, kDayStart);
    // The audio end follows from the bytes on disk and not from the 2 seconds appended, since the
    // engine may not have written all of them yet.
    EXPECT_DOUBLE_EQ(a->endTime, kDayStart + SizeOf(audioPath) / 4000.0);
    const AudioSegmentEntry* v = scan.video.GetEntry(0);
    EXPECT_EQ(v->Path(), writer.GetPath());
    EXPECT_DOUBLE_EQ(v->startTime, kDayStart);
    // The video ends at the time of its last frame: frame 14 at 0.1 s each gives 1.4. The entry's
    // extra holds that frame's index, 14, not the count of 15.
    EXPECT_DOUBLE_EQ(v->endTime, kDayStart + 1.4);
    EXPECT_EQ(v->extra, 14u);

    // Nothing written since: nothing changes.
    std::vector<uint8_t> audioBefore = Table(scan.audio), videoBefore = Table(scan.video);
    EXPECT_FALSE(scan.Run(root));
    EXPECT_EQ(Table(scan.audio), audioBefore);
    EXPECT_EQ(Table(scan.video), videoBefore);

    // The files grow: the same entries, later ends.
    ASSERT_TRUE(recording.Append(2.0));
    // Goes on with frames 15 to 29 in the same file, so the end moves to 2.9 and extra to 29.
    AppendPlainFrames(writer, kDayStart, 160, 120, 15, 30);
    EXPECT_TRUE(scan.Run(root));
    EXPECT_EQ(scan.audio.GetCount(), 1);
    EXPECT_EQ(scan.video.GetCount(), 1);
    EXPECT_DOUBLE_EQ(scan.audio.GetEntry(0)->endTime, kDayStart + SizeOf(audioPath) / 4000.0);
    // Guards against a size that barely grew: 4 seconds have been appended by now, and at least 3
    // of them must be visible in the file.
    EXPECT_GT(scan.audio.GetEntry(0)->endTime, a->startTime + 3.0);
    EXPECT_DOUBLE_EQ(scan.video.GetEntry(0)->endTime, kDayStart + 2.9);
    EXPECT_EQ(scan.video.GetEntry(0)->extra, 29u);

    // A new recording: new entries after the first.
    ASSERT_TRUE(recording.Stop());
    writer.Close();
    // Well clear of the first recording, which holds about 4 seconds, so the two can't be taken
    // for one segment.
    const double second = kDayStart + 30.0;
    ASSERT_TRUE(recording.Start(second));
    ASSERT_TRUE(recording.Append(1.0));
    const HxvFileHeaderInfo info2 = LiveHeader(second, 160, 120);
    ASSERT_TRUE(writer.Open(root, &info2, exportertest::kLabel, second));
    AppendPlainFrames(writer, second, 160, 120, 0, 5);
    EXPECT_TRUE(scan.Run(root));
    ASSERT_EQ(scan.audio.GetCount(), 2);
    ASSERT_EQ(scan.video.GetCount(), 2);
    EXPECT_DOUBLE_EQ(scan.audio.GetEntry(1)->startTime, second);
    EXPECT_DOUBLE_EQ(scan.video.GetEntry(1)->startTime, second);
    // After the second Start, Paths() names the new recording's files, so the lookup must give
    // index 1. The first recording keeps index 0.
    EXPECT_EQ(scan.audio.FindEntryByPath(recording.Paths()[0]), 1);
    ASSERT_TRUE(recording.Stop());
    writer.Close();
}

// "Court 1" is a prefix of "Court 10", and both write into the same recordings root on the same
// day. A scan that compared just the beginning of the file name would list two entries for "Court
// 1".
TEST(SessionMediaScan, LocationsWhoseNamesExtendEachOtherScanApart) {
    testsupport::TempDir dir;
    const std::string root = dir.file("job/Recordings");
    for (const char* label : {"Court 1", "Court 10"}) {
        mediatest::EngineRecording recording(root, label, 1, false);
        // The starts lie 100 seconds apart, so the start time of the one entry found later proves
        // whose file it is.
        const double start = kDayStart + (std::string(label) == "Court 1" ? 0.0 : 100.0);
        ASSERT_TRUE(recording.Start(start));
        ASSERT_TRUE(recording.Append(1.0));
        ASSERT_TRUE(recording.Stop());
        WriteRecorderVideo(root, start, 10.0, 5, [](int i) { return PlainJpeg(160, 120, i); }, label);
    }
    // The folder is "Recordings"; it is found by a caller who writes it in lower case.
    const std::string lowerCase = dir.file("job/recordings");
    for (const char* label : {"Court 1", "Court 10"}) {
        DayScan scan(label);
        EXPECT_TRUE(scan.Run(lowerCase)) << label;
        ASSERT_EQ(scan.audio.GetCount(), 1) << label;
        ASSERT_EQ(scan.video.GetCount(), 1) << label;
        const double start = kDayStart + (std::string(label) == "Court 1" ? 0.0 : 100.0);
        EXPECT_DOUBLE_EQ(scan.audio.GetEntry(0)->startTime, start) << label;
        EXPECT_DOUBLE_EQ(scan.video.GetEntry(0)->startTime, start) << label;
    }
    // Another day, or a label with no files: nothing, and no error.
    AudioSegmentTimeCollection other;
    other.SetSession("Court 2", 2024, 4, 22);
    bool changed = false;
    EXPECT_TRUE(other.ScanAudioSegments(changed, 4000, root));
    // A root that doesn't exist counts as a day without files: the scan succeeds and leaves the
    // flag alone.
    EXPECT_TRUE(other.ScanVideoSegments(changed, dir.file("nowhere")));
    EXPECT_FALSE(changed);
    EXPECT_EQ(other.GetCount(), 0);
}

TEST(SessionMediaScan, FileNamesAndSizesDecideTheEntries) {
    testsupport::TempDir dir;
    const std::string root = dir.file("Recordings");
    const std::string folder = BuildChannelDayFolder(root, 2024, 4, 22, 0);
    ASSERT_TRUE(plat::fs::CreateDirectories(folder));
    // Names differ here by start, code and extension alone, which lets the test make two files
    // with one start by changing the code.
    const auto name = [](double start, int code, const char* extension) {
        return BuildMediaFileName("Court", start, 2, 0, code, 0, extension, true);
    };
    // Two files whose names carry the same start: one entry, the second's end when it differs.
    ASSERT_TRUE(testsupport::WriteWholeFile(folder + "/" + name(kDayStart, 102, "mp3"), std::string(8000, 'a')));
    ASSERT_TRUE(testsupport::WriteWholeFile(folder + "/" + name(kDayStart, 103, "mp3"), std::string(12000, 'b')));
    // Look-alikes and strangers.
    ASSERT_TRUE(testsupport::WriteWholeFile(folder + "/" + name(kDayStart + 60, 102, "mp3") + ".bak", "x"));
    ASSERT_TRUE(testsupport::WriteWholeFile(folder + "/Court~123456789~2~0~102.mp3", "x"));
    ASSERT_TRUE(testsupport::WriteWholeFile(folder + "/Court.mp3", "x"));
    AudioSegmentTimeCollection audio;
    audio.SetSession("Court", 2024, 4, 22);
    bool changed = false;
    ASSERT_TRUE(audio.ScanAudioSegments(changed, 4000, root));
    EXPECT_TRUE(changed);
    ASSERT_EQ(audio.GetCount(), 1);
    EXPECT_EQ(audio.GetEntry(0)->Path(), folder + "/" + name(kDayStart, 103, "mp3"));
    EXPECT_DOUBLE_EQ(audio.GetEntry(0)->endTime, kDayStart + 3.0);
    EXPECT_EQ(audio.GetEntry(0)->fileSize, 12000u);
    changed = false;
    // With two files for one start, a rescan must settle on the same one again. Swapping between
    // 8000 and 12000 bytes would report a change each time.
    EXPECT_TRUE(audio.ScanAudioSegments(changed, 4000, root));
    EXPECT_FALSE(changed);
    // The length is size divided by rate, so a rate of 0 can't give an end time and the scan
    // fails.
    EXPECT_FALSE(audio.ScanAudioSegments(changed, 0, root));

    // A video file whose size did not change is not read again: a new time
    // written into its first frame stays unseen.
    const RecordedVideo video = WriteRecorderVideo(root, kDayStart, 10.0, 5, [](int i) { return PlainJpeg(160, 120, i); },
                                                   "Court");
    AudioSegmentTimeCollection videos;
    videos.SetSession("Court", 2024, 4, 22);
    ASSERT_TRUE(videos.ScanVideoSegments(changed, root));
    ASSERT_EQ(videos.GetCount(), 1);
    std::string bytes = testsupport::ReadWholeFile(video.path);
    // The explicit length 4 makes the search use exactly these bytes. find gives their first
    // occurrence, and the frame's time is the 8-byte double right behind them.
    const size_t marker = bytes.find(std::string("\x0B\xAF\xF1\xED", 4));
    ASSERT_NE(marker, std::string::npos);
    const double moved = kDayStart + 1000.0;
    // Overwrites in place, so the file keeps its size although its first frame now claims a start
    // 1000 seconds later.
    std::memcpy(bytes.data() + marker + 4, &moved, 8);
    ASSERT_TRUE(testsupport::WriteWholeFile(video.path, bytes));
    changed = false;
    ASSERT_TRUE(videos.ScanVideoSegments(changed, root));
    EXPECT_FALSE(changed);
    EXPECT_DOUBLE_EQ(videos.GetEntry(0)->startTime, kDayStart);
    // A damaged video file is listed with times 0.
    ASSERT_TRUE(testsupport::WriteWholeFile(folder + "/" + name(kDayStart + 500, 1, "hxv"), "not a video"));
    ASSERT_TRUE(videos.ScanVideoSegments(changed, root));
    EXPECT_TRUE(changed);
    ASSERT_EQ(videos.GetCount(), 2);
    // The name carries a start of kDayStart + 500, but it isn't used for a file that can't be
    // read. The entry also stays behind the first one despite its smaller time.
    EXPECT_EQ(videos.GetEntry(1)->startTime, 0.0);
}

TEST(SessionMediaScan, MoreFilesThanTheTableHoldsAreReportedAndNothingIsAdded) {
    testsupport::TempDir dir;
    const std::string root = dir.file("Recordings");
    const std::string folder = BuildChannelDayFolder(root, 2024, 4, 22, 0);
    ASSERT_TRUE(plat::fs::CreateDirectories(folder));
    // 1441 is one more than the table's 1440 entries, which is one per minute of a day.
    for (int i = 0; i < 1441; ++i) {
        // Built with an empty extension, so one base serves the audio and the video file of each
        // minute.
        const std::string base = folder + "/" + BuildMediaFileName("Court", kDayStart + 60.0 * i, 2, 0, 102, 0, "", true);
        ASSERT_TRUE(testsupport::WriteWholeFile(base + "mp3", "x"));
        ASSERT_TRUE(testsupport::WriteWholeFile(base + "hxv", "x"));
    }
    DayScan scan("Court");
    bool changed = false;
    std::string error;
    EXPECT_FALSE(scan.audio.ScanAudioSegments(changed, 4000, root, &error));
    EXPECT_EQ(error, "too many segment files");
    // Cleared so that the video scan has to set the message itself.
    error.clear();
    EXPECT_FALSE(scan.video.ScanVideoSegments(changed, root, &error));
    EXPECT_EQ(error, "too many segment files");
    EXPECT_FALSE(changed);
    EXPECT_EQ(scan.audio.GetCount(), 0);
    EXPECT_EQ(scan.video.GetCount(), 0);

    // 1440 fit.
    ASSERT_TRUE(plat::fs::RemoveFile(folder + "/" + BuildMediaFileName("Court", kDayStart, 2, 0, 102, 0, "mp3", true)));
    EXPECT_TRUE(scan.audio.ScanAudioSegments(changed, 4000, root, &error));
    EXPECT_EQ(scan.audio.GetCount(), 1440);
}

}  // namespace
