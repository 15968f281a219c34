// The exporter's video reader over files the recorder's writer made.
#include "export/exporter/HxvFileReader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CommonLibrary/ByteOrder.h"
#include "export/exporter/tests/ExporterDay.h"
#include "platform/fs/fs.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using exportertest::kDayStart;

// File positions of every frame header, from the first and the lengths.
std::vector<uint64_t> HeaderPositions(HxvFileReader& reader, const RecordedVideo& video) {
    std::vector<uint64_t> positions;
    // The reader must be open on this video, as its data start is the base of the whole list.
    uint64_t at = reader.GetDataStart();
    for (const auto& frame : video.frames) {
        positions.push_back(at);
        // A header takes 48 bytes ahead of its data: with the first header at 500 and 1000 bytes
        // of data, the next header is at 1548. The frame sizes include the padding, so the sums
        // hold for padded pictures too.
        at += 48 + frame.size();
    }
    return positions;
}

std::string Bytes(const std::string& path) { return testsupport::ReadWholeFile(path); }

// The recorded day is made once for the suite; its tests only read it.
class HxvFileReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Held by pointer so that the folder's lifetime ends with the suite and not at the exit of
        // the program.
        dir_ = new testsupport::TempDir();
        exportertest::MakeExporterDay(dir_->file("job"), &day_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
        day_ = {};
    }
    // A fatal assertion in MakeExporterDay only leaves that function, with the day perhaps half
    // filled. This check stops a test before it indexes recordings that were not made.
    void SetUp() override { ASSERT_EQ(day_.video.size(), 2u); }

    static testsupport::TempDir* dir_;
    static exportertest::ExporterDay day_;
};

testsupport::TempDir* HxvFileReaderTest::dir_ = nullptr;
exportertest::ExporterDay HxvFileReaderTest::day_;

// The expected values come from what the writer reported for each file. One reader is taken
// through opening, reading to the end and rewinding; the marker search then runs on a separate
// stream over the same file.
TEST_F(HxvFileReaderTest, OpensEveryRecordedFileAtItsFirstFrameAndFindsItsLast) {
    for (const RecordedVideo& video : day_.video) {
        HxvFileReader reader;
        double fileStart = 0, firstFrame = 0;
        ASSERT_TRUE(reader.Open(video.path, &fileStart, &firstFrame)) << video.path;
        // The file's start time is expected in whole milliseconds, rounded down, while the first
        // frame's time keeps its full precision.
        EXPECT_DOUBLE_EQ(fileStart, std::floor(video.times.front() * 1000) / 1000);
        EXPECT_DOUBLE_EQ(firstFrame, video.times.front());
        EXPECT_DOUBLE_EQ(reader.GetLastFrameHeader().epochTime, video.times.back());
        // The count is the number of the last frame, and frames are numbered from 0: 60 frames
        // give 59. That is also the number of steps between frames, and 59 steps over 5.9 s make
        // the 10 frames per second expected next.
        EXPECT_EQ(reader.GetFrameCount(), video.frames.size() - 1);
        EXPECT_EQ(reader.GetMeasuredFrameRate(), 10);
        EXPECT_EQ(reader.GetFileHeader().getFrameWidth(), 160u);

        // Every header after the first straddles a 1 KB boundary of the file.
        const auto positions = HeaderPositions(reader, video);
        // The remainders 1021, 1022 and 1023 leave 3, 2 or 1 bytes of the marker before the
        // boundary. The first header is left out because its place follows from the text header
        // and not from any padding.
        for (size_t k = 1; k < positions.size(); ++k) EXPECT_GE(positions[k] % 1024, 1021u) << k;

        // Frame after frame, the bytes as written; then the end.
        HxvFrameBuffer buffer;
        HxvFrameHeaderRecord header;
        for (size_t k = 0; k < video.frames.size(); ++k) {
            ASSERT_TRUE(reader.ReadFrame(&header, &buffer)) << k;
            EXPECT_EQ(header.frameNumber, k);
            EXPECT_DOUBLE_EQ(header.epochTime, video.times[k]);
            // Only the first filled bytes belong to this frame. The buffer is used again for each
            // read, so its size alone does not tell the frame's length.
            ASSERT_EQ(std::vector<uint8_t>(buffer.bytes.begin(), buffer.bytes.begin() + buffer.filled), video.frames[k]);
        }
        EXPECT_FALSE(reader.ReadFrame(&header, &buffer));
        ASSERT_TRUE(reader.Rewind());
        EXPECT_EQ(reader.GetCurrentFrameHeader().frameNumber, 0u);
        // Peeking shows the header of the frame that is next to be read, so right after the rewind
        // it has to be the first one again.
        ASSERT_TRUE(reader.PeekFrameHeader(&header));
        EXPECT_DOUBLE_EQ(header.epochTime, video.times.front());

        // The marker search finds each frame from wherever it starts, also
        // when a block boundary of the search cuts the marker.
        std::ifstream file(video.path, std::ios::binary);
        const uint64_t size = reader.GetFileSize();
        for (size_t k : {size_t{0}, size_t{1}, video.frames.size() / 2, video.frames.size() - 1}) {
            // Start past the marker before (or at the file's start).
            const uint64_t floor = k == 0 ? 0 : positions[k - 1] + 1;
            // In a search by blocks of 1 KB, distances of 1021 to 1023 put the marker across the
            // end of the first block: at 1022 its first two bytes are the last two of the block.
            // At 1024 it begins exactly with the second block.
            for (uint64_t before : {uint64_t{1}, uint64_t{3}, uint64_t{1021}, uint64_t{1022}, uint64_t{1023}, uint64_t{1024}}) {
                // Skips distances that reach back beyond the lower limit. For the first frame this
                // also keeps the unsigned subtraction below from wrapping.
                if (positions[k] < floor + before) continue;
                const uint64_t from = positions[k] - before;
                // An earlier search may have run into the end of the file, and a stream left in a
                // failed state would not seek.
                file.clear();
                file.seekg(static_cast<std::streamoff>(from));
                HxvFrameHeaderRecord found;
                uint64_t advanced = 0;
                ASSERT_TRUE(FindNextFrameHeader(file, size, &found, &advanced)) << k << " " << before;
                EXPECT_EQ(found.frameNumber, k) << before;
                // The advance counts from the start of the search to the end of the header found,
                // not to its marker: started 3 bytes before a header, it is 3 + 48 = 51.
                EXPECT_EQ(from + advanced, positions[k] + 48) << before;
            }
        }
    }
}

// A file still being recorded, cut after a frame, inside the next frame's
// header or inside its data: the frames there are read, the read stops at
// the cut, and once the file has grown the reads go on from there.
TEST_F(HxvFileReaderTest, AFileStillBeingWrittenIsReadOnAsItGrows) {
    const RecordedVideo& video = day_.video[0];
    const std::string whole = Bytes(video.path);
    testsupport::TempDir dir;
    const std::string path = dir.file("growing.hxv");
    // Counted from the header of frame 31: 0 cuts cleanly after frame 30, 20 cuts inside the
    // 48-byte header, and 58 leaves the header whole with 10 bytes of its data.
    for (const uint64_t into : {uint64_t{0}, uint64_t{20}, uint64_t{48 + 10}}) {
        HxvFileReader reader;
        // The whole file is written and opened first because the cut is computed from the data
        // start that the reader reports. The reader is closed again before the file is replaced by
        // its shorter form.
        ASSERT_TRUE(testsupport::WriteWholeFile(path, whole));
        ASSERT_TRUE(reader.Open(path, nullptr, nullptr));
        const size_t cutAfter = 30;
        const uint64_t cut = HeaderPositions(reader, video)[cutAfter + 1] + into;
        reader.Close();
        ASSERT_TRUE(testsupport::WriteWholeFile(path, whole.substr(0, cut)));
        ASSERT_TRUE(reader.Open(path, nullptr, nullptr)) << into;
        HxvFrameBuffer buffer;
        HxvFrameHeaderRecord header;
        size_t k = 0;
        for (; reader.ReadFrame(&header, &buffer); ++k) {
            ASSERT_LT(k, video.frames.size());
            ASSERT_EQ(std::vector<uint8_t>(buffer.bytes.begin(), buffer.bytes.begin() + buffer.filled), video.frames[k]);
        }
        // Frames 0 to 30 are complete, which makes 31 reads. The cut frame must not be handed out
        // in part.
        EXPECT_EQ(k, cutAfter + 1) << into;
        // The recorder writes on.
        std::ofstream grow(path, std::ios::binary | std::ios::app);
        grow << whole.substr(cut);
        grow.close();
        // Neither reopened nor rewound, and k counts on from 31. A read that stopped at the cut
        // must therefore have left the reader at the start of the incomplete frame, or frame 31
        // would be lost or garbled here.
        for (; reader.ReadFrame(&header, &buffer); ++k) {
            ASSERT_LT(k, video.frames.size());
            EXPECT_EQ(header.frameNumber, k);
            ASSERT_EQ(std::vector<uint8_t>(buffer.bytes.begin(), buffer.bytes.begin() + buffer.filled), video.frames[k]);
        }
        EXPECT_EQ(k, video.frames.size()) << into;
    }
}

// SeekLinear has one right answer, the last frame at or before the time, or the first frame for an
// earlier time. SeekEstimated may stop up to 1 s short of the target, so it is checked against a
// range. Both refuse a time after the last frame.
TEST_F(HxvFileReaderTest, BothSeeksLandOnTheRightFrame) {
    const RecordedVideo& video = day_.video[0];  // 60 frames, 0.1 s apart
    const double first = video.times.front();
    const double last = video.times.back();
    struct Case {
        const char* what;
        double time;
        bool ok;
        double linear;    // the frame SeekLinear stands on
        double earliest;  // SeekEstimated may stop at a probe this early
    };
    // For first + 2.34 the linear seek stands on frame 23, at 2.3 s, while the estimated one may
    // stop anywhere from 1.34 s on. Before the first frame both limits are the first frame, which
    // leaves a single answer.
    const Case cases[] = {
        {"before the first frame", first - 3.0, true, first, first},
        {"the first frame", first, true, first, first},
        {"between two frames", first + 2.34, true, video.times[23], first + 1.34},
        {"within 1 s after a probe", first + 4.95, true, video.times[49], first + 3.95},
        {"the last frame", last, true, last, last - 1.0},
        {"after the last frame", last + 0.05, false, 0, 0},
        {"past the end", last + 30.0, false, 0, 0},
    };
    for (const Case& c : cases) {
        HxvFileReader reader;
        ASSERT_TRUE(reader.Open(video.path, nullptr, nullptr));
        double at = 0;
        ASSERT_EQ(reader.SeekLinear(c.time, &at), c.ok) << c.what;
        HxvFrameHeaderRecord peeked;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(at, c.linear) << c.what;
            ASSERT_TRUE(reader.PeekFrameHeader(&peeked));
            EXPECT_DOUBLE_EQ(peeked.epochTime, c.linear) << c.what;
        }
        // Back to the start, so that the second seek owes nothing to where the first one ended.
        ASSERT_TRUE(reader.Rewind());
        ASSERT_EQ(reader.SeekEstimated(c.time, &at), c.ok) << c.what;
        if (!c.ok) continue;
        // The small allowance absorbs rounding in the sums of times. The upper limit below is the
        // target itself, or the first frame when the target lies before it.
        EXPECT_GE(at + 1e-9, c.earliest) << c.what;
        EXPECT_LE(at, std::max(c.time, first)) << c.what;
        ASSERT_TRUE(reader.PeekFrameHeader(&peeked));
        EXPECT_DOUBLE_EQ(peeked.epochTime, at) << c.what;
        // Reading goes on from there in order.
        HxvFrameBuffer buffer;
        HxvFrameHeaderRecord read;
        ASSERT_TRUE(reader.ReadFrame(&read, &buffer));
        // The frame to compare with is picked by the number just read, since the estimated seek
        // may stop at more than one frame.
        EXPECT_EQ(std::vector<uint8_t>(buffer.bytes.begin(), buffer.bytes.begin() + buffer.filled),
                  video.frames[read.frameNumber]);
    }
}

// Frames at 1 per second, then 10 per second: the rate measured over the
// whole file sends the estimate past the target.
TEST(HxvFileReaderSeek, EstimatePastTheTargetEndsInTheWalk) {
    testsupport::TempDir dir;
    const double t0 = kDayStart;
    // Frames 0 to 9 are at 0 to 9 s, frame 10 is at 10 s and frame 109 at 19.9 s.
    const auto timeOf = [t0](int i) { return i < 10 ? t0 + i : t0 + 10.0 + (i - 10) * 0.1; };
    const RecordedVideo video = WriteRecorderVideo(
        dir.file("Recordings"), t0, 10.0, 110, [](int i) { return exportertest::PaddedJpeg(i, 700 + 13 * i); }, "Court",
        timeOf);
    struct Case {
        const char* what;
        double time;
        double frame;
    };
    // At 5 frames per second, 8.5 s suggests about frame 42, which was recorded at 13.2 s, 4.7 s
    // too late. For 4.5 s it is frame 22 at 11.2 s, 6.7 s too late. Still, each seek must end on
    // the last frame at or before the target: for 15.05 s that is frame 60, at 15.0 s.
    const Case cases[] = {
        {"probe within 5 s after the target", t0 + 8.5, t0 + 8.0},
        {"probe more than 5 s after the target", t0 + 4.5, t0 + 4.0},
        {"probe in the dense part", t0 + 15.05, timeOf(60)},
    };
    for (const Case& c : cases) {
        HxvFileReader reader;
        ASSERT_TRUE(reader.Open(video.path, nullptr, nullptr));
        // 109 steps over 19.9 s are about 5.48 per second, reported as the whole number 5.
        EXPECT_EQ(reader.GetMeasuredFrameRate(), 5);
        double at = 0;
        ASSERT_TRUE(reader.SeekEstimated(c.time, &at)) << c.what;
        EXPECT_DOUBLE_EQ(at, c.frame) << c.what;
    }

    // One frame: no rate; both seeks walk.
    const RecordedVideo single =
        WriteRecorderVideo(dir.file("One"), t0, 10.0, 1, [](int i) { return exportertest::PaddedJpeg(i, 0); });
    HxvFileReader reader;
    ASSERT_TRUE(reader.Open(single.path, nullptr, nullptr));
    // The only frame has number 0, so there is no step between frames to measure a rate from.
    EXPECT_EQ(reader.GetFrameCount(), 0u);
    double at = 0;
    EXPECT_TRUE(reader.SeekEstimated(t0, &at));
    EXPECT_DOUBLE_EQ(at, t0);
    EXPECT_FALSE(reader.SeekEstimated(t0 + 1.0, &at));
}

// Damaged and hostile files: each ends with a clear answer, within bounds.
TEST(HxvFileReaderDamage, BadHeadersAndLengthsAreRefusedOrPassedOver) {
    testsupport::TempDir dir;
    const RecordedVideo video = exportertest::WriteStraddlingVideo(dir.file("Recordings"), kDayStart, 6);
    const std::string good = Bytes(video.path);
    HxvFileReader probe;
    ASSERT_TRUE(probe.Open(video.path, nullptr, nullptr));
    // The header positions of the undamaged file, which tell the patches below where each frame's
    // fields are.
    std::vector<uint64_t> at;
    uint64_t p = probe.GetDataStart();
    for (const auto& f : video.frames) {
        at.push_back(p);
        p += 48 + f.size();
    }
    probe.Close();
    // Returns a copy of the good file with some bytes overwritten at an offset within one frame's
    // header. The length stays the same, so the other frames keep their places. The cases use
    // offset 4 for the time, 36 for the data length and 40 for the checksums, which end with the
    // header at 48.
    const auto patched = [&](size_t frame, int offset, const std::vector<uint8_t>& bytes) {
        std::string copy = good;
        std::memcpy(copy.data() + at[frame] + offset, bytes.data(), bytes.size());
        return copy;
    };
    const auto be = [](uint32_t v) {
        std::vector<uint8_t> b(4);
        WriteUInt32BE(v, b.data());
        return b;
    };
    const auto dbl = [](double v) {
        std::vector<uint8_t> b(8);
        WriteDouble(v, b.data());
        return b;
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool opens;
        uint32_t firstFrame;  // the frame Open stands at
        int readable;         // frames ReadFrame hands out from there
    };
    const std::string text = good.substr(0, at[0]);
    // Checksums that do not match do not stop the reading. An unusable first frame is passed over,
    // so Open stands at frame 1 and 5 of the 6 frames remain; the time 2000-01-01 itself already
    // counts as unusable. A bad length in frame 3 ends the reading after frames 0 to 2, and the
    // intact frames behind it are not looked for. The broken text header is refused although good
    // frames follow it.
    const Case cases[] = {
        {"checksums set", patched(0, 40, {1, 2, 3, 4, 5, 6, 7, 8}), true, 0, 6},
        {"first frame at 2000-01-01 exactly", patched(0, 4, dbl(946684800.0)), true, 1, 5},
        {"first frame without data", patched(0, 36, be(0)), true, 1, 5},
        {"first frame in the year 3000", patched(0, 4, dbl(32503680000.0)), true, 1, 5},
        {"frame 3 longer than the file", patched(3, 36, be(static_cast<uint32_t>(good.size()))), true, 0, 3},
        {"frame 3 above 16 MiB", patched(3, 36, be(17u * 1024 * 1024)), true, 0, 3},
        {"file cut inside the last frame", good.substr(0, good.size() - 10), true, 0, 5},
        {"text header not XML", std::string("<HXV_Header") + '\0' + std::string(4, '\0') + good.substr(at[0]), false, 0, 0},
        {"header without frames", text, false, 0, 0},
        {"empty file", "", false, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("case.hxv");
        ASSERT_TRUE(testsupport::WriteWholeFile(path, c.bytes));
        HxvFileReader reader;
        ASSERT_EQ(reader.Open(path, nullptr, nullptr), c.opens) << c.what;
        if (!c.opens) {
            EXPECT_FALSE(reader.IsOpen()) << c.what;
            continue;
        }
        EXPECT_EQ(reader.GetFirstFrameHeader().frameNumber, c.firstFrame) << c.what;
        HxvFrameBuffer buffer;
        HxvFrameHeaderRecord header;
        int read = 0;
        while (reader.ReadFrame(&header, &buffer)) {
            // Looked up by frame number, because reading may begin at frame 1. The patches touch
            // headers only, so the data of the frames handed out must still be as written.
            EXPECT_EQ(std::vector<uint8_t>(buffer.bytes.begin(), buffer.bytes.begin() + buffer.filled),
                      video.frames[header.frameNumber])
                << c.what;
            ++read;
        }
        EXPECT_EQ(read, c.readable) << c.what;
        // A length field read from a damaged file must not make the buffer grow beyond the
        // reader's limit.
        EXPECT_LE(buffer.bytes.size(), HxvFileReader::kMaximumFrameBytes) << c.what;
    }

    // A stream under 1 KB holding one frame is searched to its end.
    HxvFrameHeaderRecord small;
    small.epochTime = kDayStart;
    small.frameNumber = 7;
    small.dataLength = 100;
    std::string bytes(300, 'j');
    // The header fills bytes 150 to 197, so the advance expected is 150 + 48 = 198. Its 100 bytes
    // of data end at 298, still within the 300 bytes of the stream.
    ASSERT_TRUE(small.Serialize(reinterpret_cast<uint8_t*>(bytes.data()) + 150, 48));
    std::istringstream stream(bytes);
    HxvFrameHeaderRecord found;
    uint64_t advanced = 0;
    ASSERT_TRUE(FindNextFrameHeader(stream, bytes.size(), &found, &advanced));
    EXPECT_EQ(found.frameNumber, 7u);
    EXPECT_EQ(advanced, 198u);
    HxvFileReader reader;

    // Not a file at all, refused at once (a FIFO's open would wait for a writer).
    ASSERT_EQ(mkfifo(dir.file("fifo.hxv").c_str(), 0600), 0);
    // A folder, a missing path and a FIFO. The segment times go through the same list, as they
    // take a path of their own and need no open reader.
    for (const std::string& path : {dir.path(), dir.file("absent.hxv"), dir.file("fifo.hxv")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(reader.Open(path, nullptr, nullptr));
        uint64_t size = 0;
        HxvFrameHeaderRecord first, last;
        EXPECT_FALSE(ReadHxvSegmentTimes(path, &size, &first, &last));
    }
}

TEST_F(HxvFileReaderTest, SegmentTimesAreTheFirstAndLastFrames) {
    for (const RecordedVideo& video : day_.video) {
        uint64_t size = 0;
        HxvFrameHeaderRecord first, last;
        ASSERT_TRUE(ReadHxvSegmentTimes(video.path, &size, &first, &last));
        EXPECT_EQ(size, Bytes(video.path).size());
        EXPECT_DOUBLE_EQ(first.epochTime, video.times.front());
        EXPECT_DOUBLE_EQ(last.epochTime, video.times.back());
        EXPECT_EQ(last.frameNumber, video.frames.size() - 1);
    }
    uint64_t size = 0;
    HxvFrameHeaderRecord first, last;
    // A channel's audio file has no video frames: the call must fail and leave the first header
    // with a time of zero.
    EXPECT_FALSE(ReadHxvSegmentTimes(day_.audio[0][0], &size, &first, &last));
    EXPECT_EQ(first.epochTime, 0.0);
}

}  // namespace
