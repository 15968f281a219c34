/*
 * Checks how a recording is divided around the time range to be sealed, for MP3 audio and for HXV
 * video. The split calls write parts into a work folder and fill a SplitPlan with the records to
 * seal, the parts to move back and the files to delete; the tests then compare that plan with the
 * files on disk. Separate tests give the verification functions good and damaged parts, so that a
 * lost, repeated, reordered or altered piece is shown to be noticed. Status lines gathered through
 * a callback tell which case the code chose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/hxv/HxvCompressedVideoFile.h"
#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "sealing/KelVorakEncryptedMediaFile.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/PieceVerification.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using testsupport::TempDir;

// This is 10:00 UTC, so times a few minutes later still belong to the day the sessions are built
// for.
constexpr double kDayStart = 1713780000.0;  // 2024-04-22

// Gives bare names in whatever order the listing has. Callers only count them, delete them or
// expect a single one, so the order does not matter.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<plat::fs::DirEntry> entries;
    plat::fs::ListDirectory(folder, &entries);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

// Shared by the whole file because the callback is a plain function and the tests pass it no
// context. It has to be cleared before each case, or a line from an earlier case could satisfy a
// later check.
std::vector<std::string> StatusLines;
void CollectStatus(void*, const char* text) { StatusLines.push_back(text); }

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// One channel of a minute recorded by the engine, and a work folder.
class AudioSplits : public ::testing::Test {
protected:
    void SetUp() override {
        recordings_ = dir_.file("Job/Recordings");
        ASSERT_TRUE(plat::fs::CreateDirectories(recordings_));
        ASSERT_TRUE(plat::fs::CreateDirectories(dir_.file("work")));
        mediatest::EngineRecording recording(recordings_, "Court", 1, false);
        ASSERT_TRUE(recording.Start(kDayStart + 100.0));
        ASSERT_TRUE(recording.Append(60.0));
        ASSERT_TRUE(recording.Stop());
        // With one channel there is one path, and it is read after Stop so that the tests work on
        // a finished file.
        path_ = recording.Paths()[0];
        StatusLines.clear();
    }
    std::string work() const { return dir_.file("work"); }

    TempDir dir_;
    std::string recordings_;
    std::string path_;
};

TEST_F(AudioSplits, ATableOfRangeEdgesGivesTheCaseTheListsAndVerifiedPieces) {
    KelVorakMp3CompressedAudioFile probe(path_, true);
    const double fs = probe.getStartTime();
    const double fe = probe.getEndTime();
    // The cases cut up to 10 s from each end, so a file this long still leaves a middle of at
    // least 39 s.
    ASSERT_GT(fe - fs, 59.0);
    struct Case {
        const char* what;
        double start, end;
        bool inRangeOnly;
        const char* line;
        // These count the files left in the work folder, the parts that go back to the recordings
        // and the entries to delete. A count of 0 deletes also marks the case where the file lies
        // outside the range and gets no record.
        size_t written, moves, deletes;
    };
    // A seal writes only the parts outside the range (its inside piece is
    // sealed straight from the original's bytes); a copy only the inside one.
    const Case cases[] = {
        {"1.5 s before, 1.9 s after: whole", fs + 1.5, fe - 1.9, false, "Entire file", 0, 0, 1},
        {"exactly 2.0 s at both ends: whole", fs + 2.0, fe - 2.0, false, "Entire file", 0, 0, 1},
        {"2.001 s before the start: split there", fs + 2.001, fe - 1.0, false, "Final portion", 1, 1, 1},
        {"2.001 s after the end: split there", fs - 1.0, fe - 2.001, false, "First portion", 1, 1, 1},
        {"the range within the file", fs + 10.0, fe - 10.0, false, "Range is entirely within", 2, 2, 1},
        {"the range within, in-range only", fs + 10.0, fe - 10.0, true, "Range is entirely within", 1, 0, 2},
        {"the file ends where the range starts", fe, fe + 60.0, false, "", 0, 0, 0},
    };
    const std::string original = testsupport::ReadWholeFile(path_);
    for (const Case& c : cases) {
        // The folder is shared by all cases, so leftovers would spoil the count of written files.
        for (const auto& name : NamesIn(work())) plat::fs::RemoveFile(work() + "/" + name);
        StatusLines.clear();
        KelVorakSession day(recordings_, "Court", 2024, 4, 22);
        KelVorakSealingSession sealing(nullptr, nullptr, &day);
        sealing.setStatusCallback(CollectStatus, nullptr);
        KelVorakMp3CompressedAudioFile file(path_, true);
        SplitPlan plan;
        ASSERT_TRUE(sealing.processSplittingForOneAudioFile(&file, c.start, c.end, work(), &plan, c.inRangeOnly))
            << c.what;
        EXPECT_TRUE(Contains(StatusLines, "Processing splits for file : \"" + path_ + "\"")) << c.what;
        if (*c.line) {
            EXPECT_TRUE(Contains(StatusLines, c.line)) << c.what;
        }
        EXPECT_EQ(NamesIn(work()).size(), c.written) << c.what;
        EXPECT_EQ(plan.partsToMove.size(), c.moves) << c.what;
        EXPECT_EQ(plan.filesToDelete.size(), c.deletes) << c.what;
        if (c.deletes == 0) {
            EXPECT_TRUE(plan.records.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(plan.records.size(), 1u) << c.what;
        const KelVorakEncryptedMediaFile& record = *plan.records[0];
        EXPECT_EQ(plan.filesToDelete[0], path_) << c.what;
        EXPECT_EQ(record.originalFolderIs(), plat::path::Parent(path_)) << c.what;
        EXPECT_EQ(record.outputFolderIs(), work()) << c.what;
        EXPECT_EQ(plat::path::Extension(record.outputFileNameIs()), ".sealedAudio") << c.what;
        // Nothing was written, so the record must read the original itself. Its start is the
        // file's own, for example fs although the range began at fs + 1.5.
        if (c.written == 0) {
            EXPECT_EQ(record.inputFolderIs(), plat::path::Parent(path_)) << c.what;
            EXPECT_EQ(record.inputFileNameIs(), plat::path::FileName(path_)) << c.what;
            EXPECT_DOUBLE_EQ(record.startTimeIs(), fs) << "the sealed range widens to the file";
            continue;
        }
        // The inside piece keeps every second of the range.
        EXPECT_LE(record.startTimeIs(), std::max(c.start, fs) + 1e-6) << c.what;
        // The piece may reach beyond the range but not fall short of it. The limits are clamped to
        // the file, because a range starting at fs - 1.0 can only be covered from fs on.
        EXPECT_GE(record.endTimeIs(), std::min(c.end, fe) - 0.001) << c.what;
        for (const SplitPartToMove& move : plan.partsToMove)
            EXPECT_EQ(move.destinationFolder, plat::path::Parent(path_)) << c.what;
        // The inside piece is named for its own start, as a file of its own
        // would be.
        double pieceStart = 0;
        // Only the start time is wanted from the name, so the other outputs are null.
        ASSERT_TRUE(KelVorakMp3CompressedAudioFile::parseFileName(record.originalFileNameIs(), nullptr, &pieceStart,
                                                                  nullptr, nullptr, nullptr))
            << record.originalFileNameIs();
        EXPECT_NEAR(pieceStart, record.startTimeIs(), 1e-6) << c.what;
        // Here the record seals a part from the work folder, not a stretch of the original, so
        // there are no offsets to check and the part itself is due for deletion after the
        // original.
        if (c.inRangeOnly) {
            EXPECT_EQ(record.inputFolderIs(), work()) << c.what;
            EXPECT_EQ(record.originalFileNameIs(), record.inputFileNameIs()) << "the part's own name";
            EXPECT_EQ(plan.filesToDelete[1], plat::path::Join(work(), record.inputFileNameIs())) << c.what;
            continue;
        }
        // The parts that go back and the original's range the record seals
        // hold the original, byte for byte, in order.
        EXPECT_EQ(record.inputFolderIs(), plat::path::Parent(path_)) << c.what;
        EXPECT_EQ(record.inputFileNameIs(), plat::path::FileName(path_)) << c.what;
        std::string joined;
        bool insideAdded = false;
        for (const SplitPartToMove& move : plan.partsToMove) {
            const std::string part = testsupport::ReadWholeFile(move.partPath);
            EXPECT_EQ(move.size, part.size()) << move.partPath;
            // The sealed stretch goes in as soon as the bytes joined so far reach its offset. When
            // the inside piece comes first, the offset is 0 and it is added before the only part;
            // in a three-way split it is added between the two.
            if (!insideAdded && joined.size() == record.inputOffsetIs()) {
                joined += original.substr(record.inputOffsetIs(), record.inputLengthIs());
                insideAdded = true;
            }
            joined += part;
        }
        // When the inside piece is the last one, no part follows it, so the loop ends without
        // having added it.
        if (!insideAdded) joined += original.substr(record.inputOffsetIs(), record.inputLengthIs());
        // An empty stretch would let the moved parts alone pass as the whole original.
        EXPECT_GT(record.inputLengthIs(), 0u) << c.what;
        // Compared as a bool so that a failure does not print the whole recording.
        EXPECT_TRUE(joined == original) << c.what;
    }
    // The original is still there although most plans list it for deletion, so the split only
    // records moves and deletions and leaves them to be carried out later.
    EXPECT_EQ(NamesIn(plat::path::Parent(path_)), std::vector<std::string>{plat::path::FileName(path_)})
        << "the recordings are never changed by a split";
}

// The flag says whether the pieces must make up the whole original. With true they are joined in
// the given order and have to match from first byte to last; with false a piece only has to be
// found within the original, so the second part passes alone.
TEST_F(AudioSplits, TheVerificationCatchesPiecesThatDoNotHoldTheOriginal) {
    const std::string part1 = work() + "/a.mp3", part2 = work() + "/b.mp3";
    const std::string bytes = testsupport::ReadWholeFile(path_);
    ASSERT_TRUE(testsupport::WriteWholeFile(part1, bytes.substr(0, 1000)));
    ASSERT_TRUE(testsupport::WriteWholeFile(part2, bytes.substr(1000)));
    std::string reason;
    EXPECT_TRUE(sealing::VerifyMp3Pieces(path_, {part1, part2}, true, &reason)) << reason;
    EXPECT_TRUE(sealing::VerifyMp3Pieces(path_, {part2}, false, &reason)) << reason;
    EXPECT_FALSE(sealing::VerifyMp3Pieces(path_, {part2, part1}, true, &reason)) << "out of order";
    EXPECT_FALSE(sealing::VerifyMp3Pieces(path_, {part1}, true, &reason)) << "a part missing";
    std::string changed = bytes.substr(1000);
    // Flips one bit at byte 1500 of the original and keeps the length, so a check of sizes alone
    // would miss it.
    changed[500] ^= 1;
    ASSERT_TRUE(testsupport::WriteWholeFile(part2, changed));
    EXPECT_FALSE(sealing::VerifyMp3Pieces(path_, {part1, part2}, true, &reason)) << "a byte changed";
    EXPECT_FALSE(sealing::VerifyMp3Pieces(path_, {part2}, false, &reason)) << "a byte changed";
    EXPECT_FALSE(reason.empty());

    // A part that stays plain while the rest is sealed from the original:
    // the original's bytes where it stood, and nothing more or less.
    std::string sha256;
    ASSERT_TRUE(testsupport::WriteWholeFile(part2, bytes.substr(1000)));
    EXPECT_TRUE(sealing::VerifyMp3Range(path_, 1000, bytes.size() - 1000, part2, &sha256, &reason)) << reason;
    std::string expected;
    uint64_t size = 0;
    ASSERT_TRUE(sealing::HashFileHex(part2, &expected, &size));
    EXPECT_EQ(sha256, expected) << "the hash of the part as read back";
    EXPECT_TRUE(sealing::VerifyMp3Range(path_, 0, 1000, part1, &sha256, &reason)) << reason;
    // The length still fits the part, but the range starts one byte early.
    EXPECT_FALSE(sealing::VerifyMp3Range(path_, 999, 1000, part1, &sha256, &reason)) << "a byte off";
    EXPECT_FALSE(sealing::VerifyMp3Range(path_, 0, 999, part1, &sha256, &reason)) << "a byte short";
    // The range would end at size - 999 + 1000, one byte beyond the file.
    EXPECT_FALSE(sealing::VerifyMp3Range(path_, bytes.size() - 999, 1000, part1, &sha256, &reason))
        << "past the original's end";
    ASSERT_TRUE(testsupport::WriteWholeFile(part2, changed));
    EXPECT_FALSE(sealing::VerifyMp3Range(path_, 1000, bytes.size() - 1000, part2, &sha256, &reason)) << "a byte changed";
}

// The last argument runs from 40 to 239 and repeats only after 200 pictures: 0 gives 40, 1 gives
// 53 and 16 gives 48. In a video of 20 frames each picture is therefore made from a different
// value, so swapped frames can be told apart.
std::vector<uint8_t> Picture(int i) { return PlainJpeg(32, 24, 40 + (i * 13) % 200); }

TEST(VideoSplits, AFiveMinuteVideoHoldingTheRangeIsSplitThreeWaysOrOnlyItsMiddle) {
    TempDir dir;
    const std::string recordings = dir.file("Job/Recordings");
    ASSERT_TRUE(plat::fs::CreateDirectories(recordings));
    // One frame a second for 300 s, starting at 200 s. The range from 300 s to 360 s leaves 100 s
    // before it and 140 s after it, far more than would be absorbed.
    const RecordedVideo video = WriteRecorderVideo(recordings, kDayStart + 200.0, 1.0, 300, Picture);
    for (const bool inRangeOnly : {false, true}) {
        const std::string work = dir.file(inRangeOnly ? "only" : "all");
        ASSERT_TRUE(plat::fs::CreateDirectories(work));
        KelVorakSession day(recordings, "Court", 2024, 4, 22);
        KelVorakSealingSession sealing(nullptr, nullptr, &day);
        StatusLines.clear();
        sealing.setStatusCallback(CollectStatus, nullptr);
        HxvCompressedVideoFile file(video.path.c_str());
        SplitPlan plan;
        ASSERT_TRUE(sealing.processSplittingForOneVideoFile(&file, kDayStart + 300.0, kDayStart + 360.0, work, &plan,
                                                            inRangeOnly));
        EXPECT_TRUE(Contains(StatusLines, "Processing any splits for file")) << inRangeOnly;
        EXPECT_TRUE(Contains(StatusLines, "Range is entirely within file")) << inRangeOnly;
        // Unlike audio, the inside piece of a video is written out in both modes, so a full split
        // leaves three files, of which two go back.
        EXPECT_EQ(NamesIn(work).size(), inRangeOnly ? 1u : 3u);
        EXPECT_EQ(plan.partsToMove.size(), inRangeOnly ? 0u : 2u);
        ASSERT_EQ(plan.filesToDelete.size(), 2u);
        EXPECT_EQ(plan.filesToDelete[0], video.path);
        ASSERT_EQ(plan.records.size(), 1u);
        const KelVorakEncryptedMediaFile& record = *plan.records[0];
        EXPECT_EQ(plat::path::Extension(record.outputFileNameIs()), ".sealedVideo");
        EXPECT_LE(record.startTimeIs(), kDayStart + 300.0 + 1e-6);
        EXPECT_GE(record.endTimeIs(), kDayStart + 360.0 - 1e-6);
    }
}

TEST(VideoSplits, TheVerificationCatchesPartsThatDoNotHoldTheOriginal) {
    TempDir dir;
    ASSERT_TRUE(plat::fs::CreateDirectories(dir.file("Recordings")));
    // Two frames a second make 10 s of video, and the cuts at 3 s and 7 s leave frames for all
    // three parts.
    const RecordedVideo video = WriteRecorderVideo(dir.file("Recordings"), kDayStart, 2.0, 20, Picture);
    HxvCompressedVideoFile original(video.path.c_str());
    CompressedVideoFile *before = nullptr, *middle = nullptr, *after = nullptr;
    ASSERT_TRUE(plat::fs::CreateDirectories(dir.file("parts")));
    ASSERT_TRUE(original.copyAndSplitAtEpochTime(kDayStart + 3.0, kDayStart + 7.0, dir.file("parts"), &before, &middle,
                                                 &after, 1.0f, nullptr, nullptr, kSplitAllParts));
    // The split hands back raw pointers that the caller owns, so they are wrapped before the next
    // check can leave the test.
    const std::unique_ptr<CompressedVideoFile> a(before), b(middle), c(after);
    ASSERT_TRUE(a && b && c);
    sealing::VideoFrames frames;
    ASSERT_TRUE(sealing::ReadVideoFrames(&original, &frames));
    ASSERT_EQ(frames.times.size(), 20u);
    struct Case {
        std::vector<CompressedVideoFile*> parts;
        // True demands every frame of the original. False accepts a run from anywhere in it, but
        // each frame may still appear only once, which is why the inside part given twice fails.
        bool allParts;
        bool holds;
        const char* what;
    };
    const Case cases[] = {
        {{a.get(), b.get(), c.get()}, true, true, "every part in order"},
        {{b.get()}, false, true, "the inside part alone"},
        {{c.get()}, false, true, "the last part alone"},
        {{b.get(), a.get(), c.get()}, true, false, "out of order"},
        {{a.get(), c.get()}, true, false, "a part missing"},
        {{a.get(), b.get(), c.get(), c.get()}, true, false, "a part twice"},
        {{b.get(), b.get()}, false, false, "frames repeated"},
    };
    for (const Case& t : cases) {
        std::string reason;
        EXPECT_EQ(sealing::VerifyVideoPieces(frames, t.parts, t.allParts, &reason), t.holds) << t.what << ": " << reason;
    }
    // One byte of the inside part's last picture changed.
    std::string bytes;
    ASSERT_TRUE(plat::fs::ReadFile(b->getPath(), &bytes));
    // The file keeps its length, so only a comparison of the picture's bytes can notice the
    // change.
    bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
    ASSERT_TRUE(plat::fs::ReplaceFileAtomically(b->getPath(), bytes));
    HxvCompressedVideoFile changed(b->getPath().c_str());
    std::string reason;
    EXPECT_FALSE(sealing::VerifyVideoPieces(frames, {a.get(), &changed, c.get()}, true, &reason)) << "a byte changed";
    EXPECT_FALSE(sealing::VerifyVideoPieces(frames, {&changed}, false, &reason)) << "a byte changed";
    // This overload takes the original file in place of frames already read and must reach the
    // same verdict.
    EXPECT_FALSE(sealing::VerifyVideoPieces(&original, {&changed}, false, &reason)) << "a byte changed";
}

TEST(VideoSplits, SparseFramesKeepTheWholeRangeInTheInsidePiece) {
    TempDir dir;
    const std::string recordings = dir.file("Job/Recordings");
    ASSERT_TRUE(plat::fs::CreateDirectories(recordings));
    // One frame every 4 s for 100 s.
    const RecordedVideo video = WriteRecorderVideo(recordings, kDayStart, 0.25, 25, Picture);
    // A frame stays on screen until the next one 4 s later, so the frame before a cut can belong
    // to the range. For 10.5 to 30.2 the inside piece needs the frames from 8 to 28. The cut from
    // 13.9 to 14.1 has no frame of its own and needs the one at 12, while 12.0 to 28.0 falls
    // exactly on frames, so those at 8 and 28 may stay outside.
    const double cuts[][2] = {{10.5, 30.2}, {12.0, 28.0}, {13.9, 14.1}, {1.0, 97.5}, {4.0, 8.0}};
    int n = 0;
    for (const auto& cut : cuts) {
        const double start = kDayStart + cut[0], end = kDayStart + cut[1];
        const std::string work = dir.file("w" + std::to_string(n++));
        ASSERT_TRUE(plat::fs::CreateDirectories(work));
        KelVorakSession day(recordings, "Court", 2024, 4, 22);
        KelVorakSealingSession sealing(nullptr, nullptr, &day);
        HxvCompressedVideoFile file(video.path.c_str());
        SplitPlan plan;
        ASSERT_TRUE(sealing.processSplittingForOneVideoFile(&file, start, end, work, &plan, false)) << cut[0];
        ASSERT_EQ(plan.records.size(), 1u) << cut[0];
        // Every frame on screen during [start, end] is inside; the parts outside hold none of the range.
        HxvCompressedVideoFile inside(plat::path::Join(plan.records[0]->inputFolderIs(),
                                                       plan.records[0]->inputFileNameIs()).c_str());
        std::vector<double> times;
        ASSERT_TRUE(sealing::VideoFrameTimes(&inside, &times));
        ASSERT_FALSE(times.empty());
        EXPECT_LE(times.front(), start + 1e-6) << cut[0];
        // The last frame counts as lasting 4 s: for an end of 30.2 a last frame at 28 reaches 32
        // and is enough, but one at 24 is not.
        EXPECT_GE(times.back() + 4.0, end - 1e-6) << cut[0];
        for (const SplitPartToMove& move : plan.partsToMove) {
            HxvCompressedVideoFile outside(move.partPath.c_str());
            std::vector<double> outsideTimes;
            ASSERT_TRUE(sealing::VideoFrameTimes(&outside, &outsideTimes));
            // An outside frame must have left the screen by the start or appear no earlier than
            // the end. With a start of 10.5 the frame at 4 may be outside, but the one at 8 lasts
            // until 12 and may not.
            for (double t : outsideTimes) EXPECT_TRUE(t + 4.0 <= start + 1e-6 || t >= end - 1e-6) << cut[0] << " " << t;
        }
    }
}

}  // namespace
