/*
 * Makes the recordings on disk that the export tests read: channel audio from the engine and, over
 * the same time, video whose frame sizes put the later frame headers across block boundaries. A
 * file of one frame is written first to learn where the frames begin. The pictures are then sized
 * one after another, since the length of each moves the next header, and the real file is written
 * from them. A day is filled recording by recording, so equal indexes in its audio and video lists
 * belong together.
 */
#include "export/exporter/tests/ExporterDay.h"

#include <gtest/gtest.h>

#include <fstream>

#include "CommonLibrary/audioVideo/hxv/HxvFileHeader.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "platform/fs/fs.h"

namespace exportertest {

namespace {
constexpr uint64_t kBlock = 1024;
constexpr uint64_t kFrameHeader = 48;
}  // namespace

std::vector<uint8_t> PaddedJpeg(int i, size_t padding) {
    std::vector<uint8_t> jpeg = PlainJpeg(160, 120, (i * 37) % 256);
    jpeg.resize(jpeg.size() + padding, static_cast<uint8_t>(i));
    return jpeg;
}

RecordedVideo WriteStraddlingVideo(const std::string& root, double startTime, int count, const std::string& prefix) {
    // The first frame's position follows from the text header, which the
    // frame sizes do not change: learn it from a file of one frame.
    const std::string scratch = root + "/.scratch";
    const RecordedVideo probe = WriteRecorderVideo(scratch, startTime, 10.0, 1, [](int) { return PaddedJpeg(0, 0); },
                                                   prefix);
    HxvFileHeader header;
    std::ifstream in(probe.path, std::ios::binary);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns a RecordedVideo.
    EXPECT_TRUE(header.readFromStream(in));
    in.close();
    plat::fs::RemoveFile(probe.path);

    uint64_t position = header.getFirstFrameOffset();
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> picture = PaddedJpeg(i, 0);
        // The next header starts 1, 2 or 3 bytes before a boundary.
        const uint64_t end = position + kFrameHeader + picture.size();
        // With i = 0 and end = 5000 the next boundary is 5120, so target is 5119 and the picture
        // grows by 119 bytes; with the same end, i = 1 would give 5118 and i = 2 would give 5117.
        const uint64_t target = (end / kBlock + 1) * kBlock - (1 + i % 3);
        picture.resize(picture.size() + (target - end), static_cast<uint8_t>(i));
        position = target;
        pictures.push_back(std::move(picture));
    }
    return WriteRecorderVideo(root, startTime, 10.0, count, [&](int i) { return pictures[static_cast<size_t>(i)]; },
                              prefix);
}

void MakeExporterDay(const std::string& jobFolder, ExporterDay* day) {
    day->root = jobFolder + "/Recordings";
    ASSERT_TRUE(plat::fs::CreateDirectories(day->root));
    mediatest::EngineRecording recording(day->root, kLabel, 3, false);
    const struct {
        double start;
        double seconds;
    } recordings[] = {{kDayStart, 6.0}, {kDayStart + 20.0, 4.0}};
    for (const auto& r : recordings) {
        ASSERT_TRUE(recording.Start(r.start));
        ASSERT_TRUE(recording.Append(r.seconds));
        ASSERT_TRUE(recording.Stop());
        day->audio.push_back(recording.Paths());
        day->video.push_back(WriteStraddlingVideo(day->root, r.start, static_cast<int>(r.seconds * 10)));
    }
}

}  // namespace exportertest
