/*
 * Checks that a VideoDecoder plays a list of video files as one stream in time order. The fixture
 * records three short files with gaps between them; the tests hand them to a decoder, mostly in
 * mixed company with placeholder files that yield no frames, set a position by time and read until
 * the end of data. The placeholders also count open and close calls, which shows what a refresh
 * does to each file. The last test reads on one thread while another refreshes and queries the
 * same decoder.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/hxv/HxvCompressedVideoFile.h"
#include "CommonLibrary/audioVideo/hxv/VideoDecoder.h"
#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"
#include "tools/testsupport/temp_dir.h"

namespace {

constexpr double kStart = 1600000000.0;

// A file that yields no frames, like a sealed placeholder; counts what is
// asked of it.
class PlaceholderVideoFile : public CompressedVideoFile {
public:
    // The optional flag lets a test see the deletion of an object that it no longer owns; the flag
    // has to outlive the object.
    PlaceholderVideoFile(const std::string& path, double start, float duration, bool* deleted = nullptr)
        : CompressedVideoFile(path), start_(start), duration_(duration), deleted_(deleted) {}
    ~PlaceholderVideoFile() override {
        if (deleted_) *deleted_ = true;
    }
    bool isValidFileName(const std::string&) override { return false; }
    double getStartTime() override { return start_; }
    float getDuration() override { return duration_; }
    bool openForReading() override {
        ++openCalls;
        return true;
    }
    bool setPositionByTimeOffsetFromStart(float, float, float*) override { return false; }
    bool setPositionByTimeOffsetFromCurrent(float, float, float*) override { return false; }
    bool setPositionByEpochTime(double, float, double*) override { return false; }
    double getCurrentEpochTime() override { return 0.0; }
    float getCurrentTimeOffset() override { return 0.0f; }
    // Reports the end at once and without a frame, so a decoder that reaches this file has to go
    // on to the next one.
    bool getNextFrame(VideoSegmentFrame** out, bool* endOfFile, bool) override {
        *out = nullptr;
        *endOfFile = true;
        return false;
    }
    bool dumpTimingDataAsCsv(std::ostream*) override { return false; }
    bool copyAndSplitAtEpochTime(double, double, const std::string&, CompressedVideoFile**, CompressedVideoFile**,
                                 CompressedVideoFile**, float, MediaWriteCallback, void*, int) override {
        return false;
    }
    bool copyAndSplitAtEpochTime(double, const std::string&, CompressedVideoFile**, CompressedVideoFile**, float,
                                 MediaWriteCallback, void*, int) override {
        return false;
    }
    bool copyFramesToFile(double, const std::string&, const std::string&, float, MediaWriteCallback, void*,
                          int) override {
        return false;
    }
    std::string getLastErrorText() override { return {}; }
    bool closeFile() override {
        ++closeCalls;
        return true;
    }
    // Not decodable but valid: the file counts as a proper member of a list although nothing can
    // be read from it.
    bool isDecodable() override { return false; }
    bool isFileValid() override { return true; }

    // Public so that a test can read them straight from the object it added.
    int openCalls = 0;
    int closeCalls = 0;

private:
    double start_;
    float duration_;
    bool* deleted_;
};

class VideoDecoderTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::vector<RecordedVideo> videos;

    void SetUp() override {
        // Three files of 2 s with gaps of 3 s between them.
        for (int f = 0; f < 3; ++f)
            videos.push_back(WriteRecorderVideo(dir.path(), kStart + 5.0 * f, 10, 20,
                                                [f](int i) { return PlainJpeg(96, 64, f * 80 + i); }));
    }
    // Gives a new object for the decoder's list; the tests never delete it themselves.
    HxvCompressedVideoFile* Open(int f) { return new HxvCompressedVideoFile(videos[f].path.c_str()); }
    // The files were recorded in ascending order, so joining their times gives the sequence
    // expected from a full read.
    std::vector<double> AllTimes() const {
        std::vector<double> times;
        for (const auto& v : videos) times.insert(times.end(), v.times.begin(), v.times.end());
        return times;
    }
};

// Reads on from the current position and returns the frame times. It also holds the decoder to its
// contract: a frame comes with endOfData false, and a null frame comes with it true. A width of 0
// skips the size check.
std::vector<double> ReadToEnd(VideoDecoder& decoder, bool compressed, uint32_t width = 0) {
    std::vector<double> times;
    // The limit keeps a decoder that never reports the end from hanging the test; the three files
    // hold only 60 frames.
    for (int guard = 0; guard < 1000; ++guard) {
        bool endOfData = false;
        std::unique_ptr<VideoSegmentFrame> frame(decoder.getNextFrame(&endOfData, compressed));
        if (!frame) {
            EXPECT_TRUE(endOfData);
            break;
        }
        EXPECT_FALSE(endOfData);
        if (width) {
            EXPECT_EQ(frame->getImage()->getWidth(), width);
        }
        times.push_back(frame->getEpochTime());
    }
    return times;
}

TEST_F(VideoDecoderTest, DeliversASessionsFramesAcrossFilesInTimeOrder) {
    VideoDecoder decoder;
    // Added out of order on purpose, so that the order of delivery has to come from the start
    // times.
    decoder.addFileToDecodeList(Open(2));
    decoder.addFileToDecodeList(Open(0));
    decoder.addFileToDecodeList(Open(1));
    bool deleted = false;
    // This path is already listed, so the object is dropped and the recording added first stays.
    decoder.addFileToDecodeList(new PlaceholderVideoFile(videos[1].path, kStart, 1.0f, &deleted));
    EXPECT_TRUE(deleted) << "a second object for a listed path is deleted";
    // A placeholder between the first two files yields nothing and is passed.
    decoder.addFileToDecodeList(new PlaceholderVideoFile(dir.file("sealed.sealedVideo"), kStart + 3.0, 1.0f));
    // Three recordings and the sealed placeholder; the duplicate does not count.
    EXPECT_EQ(decoder.getFileCount(), 4);
    EXPECT_TRUE(decoder.fileNameIsInDecodeList(videos[0].path));
    EXPECT_FALSE(decoder.fileNameIsInDecodeList(videos[0].path + "x"));

    // Until positioned, reading starts with the first file added (the last one).
    bool endOfData = true;
    std::unique_ptr<VideoSegmentFrame> first(decoder.getNextFrame(&endOfData, true));
    ASSERT_NE(first, nullptr);
    EXPECT_DOUBLE_EQ(first->getEpochTime(), videos[2].times[0]);

    ASSERT_TRUE(decoder.setPositionByWallClockTime(kStart, 1.0f));
    EXPECT_EQ(ReadToEnd(decoder, true), AllTimes());
    // Asking again after the end gives the same answer and does not start over.
    std::unique_ptr<VideoSegmentFrame> none(decoder.getNextFrame(&endOfData, true));
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(endOfData);

    // After the end, positioning into a listed file resumes reading; a time
    // in a gap does not move anything.
    ASSERT_TRUE(decoder.setPositionByWallClockTime(kStart + 6.0, 1.0f));
    // File 1 ends at 6.9 s and file 2 starts at 10 s, so 8.0 is more than the allowed second away
    // from both.
    EXPECT_FALSE(decoder.setPositionByWallClockTime(kStart + 8.0, 1.0f));
    const auto rest = ReadToEnd(decoder, false, 96);
    // Reading goes on from 6.0 s, the earlier successful position: frames 10 to 19 of file 1 and
    // all 20 of file 2 make 30.
    ASSERT_EQ(rest.size(), 30u);
    EXPECT_DOUBLE_EQ(rest.front(), videos[1].times[10]);
    EXPECT_DOUBLE_EQ(rest.back(), videos[2].times.back());
}

TEST_F(VideoDecoderTest, AnswersTimeRangesAndRefreshesRecentFiles) {
    double now = kStart + 12.0;
    // The decoder takes its clock from the test, so which files count as recent does not depend on
    // the day of the run.
    VideoDecoder decoder([&now] { return now; });
    auto* old = new PlaceholderVideoFile(dir.file("old.sealedVideo"), kStart - 100.0, 10.0f);
    // Covers 11.5 to 11.7 s, within the last second before the clock's 12.0, while the old file
    // ended 90 s before kStart.
    auto* recent = new PlaceholderVideoFile(dir.file("recent.sealedVideo"), kStart + 11.5, 0.2f);
    decoder.addFileToDecodeList(old);
    decoder.addFileToDecodeList(recent);
    decoder.addFileToDecodeList(Open(0));
    decoder.addFileToDecodeList(Open(1));

    std::list<CompressedVideoFile*> found;
    // With the flag false a partial overlap is enough: the range 1.0 to 5.5 cuts through file 0 (0
    // to 1.9) and file 1 (5.0 to 6.9) and misses both placeholders.
    EXPECT_TRUE(decoder.getAllFilesInTimeRange(kStart + 1.0, kStart + 5.5, &found, false));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found.front()->getPath(), videos[0].path);
    // Empties the list of pointers only; the files stay with the decoder.
    found.clear();
    // With the flag true the range is chosen to hold both files whole, as file 1 ends at 6.9, just
    // before 6.95.
    EXPECT_TRUE(decoder.getAllFilesInTimeRange(kStart - 1.0, kStart + 6.95, &found, true));
    EXPECT_EQ(found.size(), 2u);
    found.clear();
    EXPECT_FALSE(decoder.getAllFilesInTimeRange(kStart + 20.0, kStart + 30.0, &found, false));

    // The first file added (old) is current: it stays open, the rest close.
    EXPECT_TRUE(decoder.refreshAllFileInformation(1.0));
    // With a window of one second only the recent placeholder is opened again; the old one is left
    // alone.
    EXPECT_EQ(recent->openCalls, 1);
    EXPECT_EQ(old->openCalls, 0);
    EXPECT_EQ(old->closeCalls, 0);
    EXPECT_EQ(recent->closeCalls, 1);
    // The counters are read before this, as the two placeholder pointers are not to be used once
    // the list is emptied.
    decoder.removeAllFilesFromDecodeList();
    EXPECT_EQ(decoder.getFileCount(), 0);
    bool endOfData = false;
    EXPECT_EQ(decoder.getNextFrame(&endOfData, true), nullptr);
    EXPECT_TRUE(endOfData);
}

// The feeder reads while the refresh thread re-reads and closes files and a
// sealing worker asks for time ranges: every frame still arrives once, in order.
TEST_F(VideoDecoderTest, ReadingWhileRefreshingFromOtherThreads) {
    // The fixed clock of 30 s and the window of 3600 s below make all three files recent, so each
    // refresh touches every one of them, including the file being read.
    VideoDecoder decoder([] { return kStart + 30.0; });
    for (int f = 0; f < 3; ++f) decoder.addFileToDecodeList(Open(f));
    ASSERT_TRUE(decoder.setPositionByWallClockTime(kStart, 1.0f));
    // Atomic because the reading thread sets it while the refresher polls it.
    std::atomic<bool> done{false};
    std::thread refresher([&] {
        while (!done.load()) {
            decoder.refreshAllFileInformation(3600.0);
            std::list<CompressedVideoFile*> found;
            decoder.getAllFilesInTimeRange(kStart, kStart + 20.0, &found, false);
            // Refreshing must neither drop a file from the list nor add one.
            EXPECT_EQ(decoder.getFileCount(), 3);
        }
    });
    const auto times = ReadToEnd(decoder, true);
    done.store(true);
    // Joined before the results are compared and before the decoder goes out of scope, since the
    // thread uses it by reference. ReadToEnd uses only EXPECT, so no failure there can skip the
    // join.
    refresher.join();
    EXPECT_EQ(times, AllTimes());
}

}  // namespace
