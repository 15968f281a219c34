/*
 * Tests the unsealing of a day of recordings at two levels. Through a whole session, a sealed
 * range must come back with its bytes, samples and frames, and spoiled sealed files must stay
 * while the others are restored. Through the transaction file alone, the lists of moves and
 * deletions must read back, be performed twice without harm, and be refused when they are wrong.
 * SetUp writes a pristine day, the tests change copies of it and compare them with it, and the
 * status lines of sessions opened with Open gather in the global Lines.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/hxv/HxvCompressedVideoFile.h"
#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"
#include "CommonLibrary/audioVideo/tests/ChannelFileCheck.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "sealing/KelVorakEncryptedMediaFile.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/tests/SealingDay.h"
#include "sealing/tests/SealingTestSupport.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using namespace sealingtest;
using testsupport::TempDir;

// One list for the sessions opened with Open: a later session adds to the lines of an earlier one
// until the list is cleared. SetUp clears it for each test, and a test that runs several unseals
// in a loop has to do so itself.
std::vector<std::string> Lines;
void Collect(void*, const char* text) { Lines.push_back(text); }

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    // The length is compared first, because for a shorter text the subtraction would wrap round to
    // a huge position and compare would throw.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<std::string> FilesWith(const std::string& folder, const std::string& extension) {
    std::vector<std::string> out;
    // The walk is a std::function so that the lambda can call itself for subfolders. Paths come
    // out in the order of the listing and begin with folder; a caller that needs time order sorts
    // them, as ChannelOf does.
    const std::function<void(const std::string&)> walk = [&](const std::string& f) {
        std::vector<plat::fs::DirEntry> entries;
        plat::fs::ListDirectory(f, &entries);
        for (const auto& e : entries) {
            const std::string path = plat::path::Join(f, e.name);
            if (e.isDirectory) walk(path);
            else if (EndsWith(e.name, extension)) out.push_back(path);
        }
    };
    walk(folder);
    return out;
}

// A channel folder's MP3 bytes, file after file in time order, and the
// samples the media library decodes from them.
struct ChannelContent {
    std::string bytes;
    size_t samples = 0;
    // One line for each file the check did not find clean, so an empty string means that the whole
    // channel decoded without a complaint.
    std::string problems;
};
ChannelContent ChannelOf(const std::string& folder) {
    std::vector<std::pair<double, std::string>> files;
    for (const std::string& path : FilesWith(folder, ".mp3")) {
        KelVorakMp3CompressedAudioFile file(path, true);
        files.emplace_back(file.getStartTime(), path);
    }
    // Pairs sort by start time first and by path on a tie. A file starting at +100 thus gives its
    // bytes before one starting at +108, whatever their names, and a channel divided into other
    // files still joins to the same bytes.
    std::sort(files.begin(), files.end());
    ChannelContent content;
    for (const auto& [start, path] : files) {
        content.bytes += testsupport::ReadWholeFile(path);
        const mediatest::ChannelFileCheck check = mediatest::CheckChannelFile(path);
        if (!check.clean) content.problems += path + ": " + check.problem + "\n";
        content.samples += check.samplesDecoded;
    }
    return content;
}

// Every frame of every video file below folder, by time.
std::map<int64_t, std::vector<uint8_t>> VideoOf(const std::string& folder) {
    std::map<int64_t, std::vector<uint8_t>> frames;
    for (const std::string& path : FilesWith(folder, ".hxv")) {
        HxvCompressedVideoFile file(path.c_str());
        // Times become whole millionths, so that small floating-point differences do not part
        // equal frames: 1.0 and 1.0000001 both give the key 1000000. Of two frames with the same
        // key the later one read stays.
        for (auto& [time, bytes] : ReadFrames(&file)) frames[std::llround(time * 1e6)] = std::move(bytes);
    }
    return frames;
}

// Seals one plain file whole beside itself, as a seal of a range covering it
// leaves it, and removes the original.
std::string SealWhole(const std::string& path) {
    // Anything that is not .mp3 is opened as a video, so callers may pass only these two kinds of
    // file.
    const bool audio = EndsWith(path, ".mp3");
    double start = 0, end = 0;
    if (audio) {
        KelVorakMp3CompressedAudioFile file(path, true);
        start = file.getStartTime();
        end = file.getEndTime();
    } else {
        HxvCompressedVideoFile file(path.c_str());
        start = file.getStartTime();
        end = file.getEndTime();
    }
    const std::string folder = plat::path::Parent(path), name = plat::path::FileName(path);
    const std::string sealedName = plat::path::ReplaceExtension(name, audio ? ".sealedAudio" : ".sealedVideo");
    KelVorakEncryptedMediaFile record;
    // Input and original are the same file, and the times are its own start and end, so the record
    // stands for the whole file and not for a piece cut from it.
    record.setInputLocation(folder, name);
    record.setOriginalLocation(folder, name);
    record.setOutputLocation(folder, sealedName);
    record.setStartTime(start);
    record.setEndTime(end);
    const std::vector<uint8_t> key = TestKey();
    // The plain file is removed only after encrypt has succeeded. An empty result means that one
    // of the two steps failed; after a failed encrypt the plain file is still there.
    if (!record.encrypt(key.data(), static_cast<uint32_t>(key.size())) || !plat::fs::RemoveFile(path)) return "";
    return plat::path::Join(folder, sealedName);
}

// Replaces the first occurrence of from in the file's last bytes (its header).
bool EditHeader(const std::string& path, const std::string& from, const std::string& to) {
    std::string bytes = testsupport::ReadWholeFile(path);
    // The search runs from the end of the file, so it is the last occurrence that is found.
    const size_t at = bytes.rfind(from);
    // A match counts only behind the last zero byte, which keeps the edit in the text at the end
    // and out of the data before it. A file without a zero byte is refused as well, since npos is
    // larger than any position.
    if (at == std::string::npos || at < bytes.rfind('\0')) return false;
    bytes.replace(at, from.size(), to);
    return testsupport::WriteWholeFile(path, bytes);
}

// Holds what the day tests share. The paths in layout_ are relative to a recordings folder, so the
// same entry finds a file in pristine_ and its counterpart in a copy. Tests leave pristine_
// unchanged, because it is what their results are measured against.
class UnsealingDay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WriteDay(dir_.file("Pristine"), &layout_));
        pristine_ = dir_.file("Pristine/Recordings");
        Lines.clear();
    }
    std::string CopyOfDay(const std::string& name) {
        const std::string root = dir_.file(name);
        // EXPECT is used because ASSERT needs a function that returns void. After a failed copy
        // the path is still returned and the test goes on, already marked as failed.
        EXPECT_TRUE(CopyTree(dir_.file("Pristine"), root));
        return root + "/Recordings";
    }
    void Open(const std::string& recordings, OpenedDay* day) {
        ASSERT_TRUE(OpenDay(recordings, day));
        day->sealing->setStatusCallback(Collect, nullptr);
    }
    // Opens its own session without setting Collect, so sealing adds nothing to Lines and a test
    // can compare Lines with the stages of the unseal alone. The session goes when the call
    // returns, before the test opens one for unsealing.
    bool Seal(const std::string& recordings, double start, double end) {
        OpenedDay day;
        if (!OpenDay(recordings, &day)) return false;
        const std::vector<uint8_t> key = TestKey();
        return day.sealing->sealTimeRange(start, end, key.data(), static_cast<uint32_t>(key.size()), "");
    }
    bool Unseal(OpenedDay* day, double start, double end) {
        const std::vector<uint8_t> key = TestKey();
        return day->sealing->unsealTimeRange(start, end, key.data(), static_cast<uint32_t>(key.size()), "");
    }
    std::string Channel(int channel) const {
        // The layout lists three files per channel, one channel after the other: channel 1 begins
        // at index 3, and its middle file is audio[4]. The result is relative to the recordings
        // folder.
        return plat::path::Parent(layout_.audio[static_cast<size_t>(channel) * 3]);
    }

    TempDir dir_;
    DayLayout layout_;
    std::string pristine_;
};

TEST_F(UnsealingDay, ASealedRangeUnsealsToTheSameBytesSamplesAndFrames) {
    const std::string recordings = CopyOfDay("Job");
    ASSERT_TRUE(Seal(recordings, kRangeStart, kRangeEnd));
    // Each of the two channels has three files, and the range touches them all, which makes six
    // sealed audio files.
    ASSERT_EQ(FilesWith(recordings, ".sealedAudio").size(), 6u);

    OpenedDay day;
    Open(recordings, &day);
    std::vector<std::string> progress;
    // A report carries either a text or, when text is null, two counts. Both go into one list, the
    // counts in the form 3/3. The lambda captures nothing, so that it can serve as a plain
    // callback; the list reaches it through the context pointer.
    day.sealing->setProgressCallback(
        [](void* context, const char* text, int done, int total, bool) {
            static_cast<std::vector<std::string>*>(context)->push_back(
                text ? text : std::to_string(done) + "/" + std::to_string(total));
        },
        &progress);
    const auto blocks = day.sealing->sealedBlocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_NEAR(blocks[0].first, kRangeStart, 2.0);
    EXPECT_NEAR(blocks[0].second, kRangeEnd, 2.0);
    // The unseal is given the bounds the session reported, not those the seal was given, since the
    // two may differ by up to 2.0 at either end.
    ASSERT_TRUE(Unseal(&day, blocks[0].first, blocks[0].second)) << Joined(Lines);
    EXPECT_FALSE(day.sealing->cleanupFailed());
    EXPECT_TRUE(day.sealing->leftSealed().empty());

    const std::vector<std::string> expected = {
        "Starting unsealing process ...", "Creating working directory ...", "Processing video files ...",
        "Processing audio files ...", "Processing audio channel 0 ...", "Processing audio channel 1 ...",
        "Creating transaction finalization file ...", "Reading back transaction finalization file ...",
        "Moving, copying, and deleting to complete unsealing transaction ...",
        "Removing transaction finalization file ...", "Removing working directory ..."};
    std::vector<std::string> stages;
    size_t unsealingLines = 0;
    for (const auto& line : Lines) {
        // Detail lines are indented by at least three spaces and stage lines are not. Only the
        // stages are compared in full and in order; of the details, just the lines naming an
        // unsealed file are counted.
        if (line.rfind("   ", 0) != 0) stages.push_back(line);
        unsealingLines += line.rfind("   Unsealing file : \"", 0) == 0;
    }
    EXPECT_EQ(stages, expected) << Joined(Lines);
    // Six audio files and the one video file.
    EXPECT_EQ(unsealingLines, 7u);
    for (const char* text : {"Selecting video files to unseal ...", "Unsealing video files ...", "1/1",
                             "Selecting audio files to unseal ...", "Unsealing audio files ...", "3/3"})
        EXPECT_NE(std::find(progress.begin(), progress.end(), text), progress.end()) << text;

    // No sealed file and no working directory stay; each channel's MP3
    // bytes in time order are the original's and decode cleanly to as many
    // samples; the video holds the original's frames.
    EXPECT_TRUE(FilesWith(recordings, ".sealedAudio").empty());
    EXPECT_TRUE(FilesWith(recordings, ".sealedVideo").empty());
    EXPECT_FALSE(plat::fs::Exists(recordings + "/" + KelVorakSealingSession::kWorkingDirectoryName));
    for (int channel = 0; channel < 2; ++channel) {
        const ChannelContent before = ChannelOf(pristine_ + "/" + Channel(channel));
        const ChannelContent after = ChannelOf(recordings + "/" + Channel(channel));
        EXPECT_EQ(after.problems, "");
        // Compared inside EXPECT_TRUE, so that a mismatch reports the channel and does not print
        // the whole audio data.
        EXPECT_TRUE(after.bytes == before.bytes) << "channel " << channel;
        EXPECT_EQ(after.samples, before.samples) << "channel " << channel;
        // Without this, two channels from which nothing was decoded would pass as equal.
        EXPECT_GT(after.samples, 0u);
    }
    EXPECT_TRUE(VideoOf(recordings) == VideoOf(pristine_));
    EXPECT_EQ(UnrecoverableOriginals(pristine_, recordings), "");

    // Unsealing the same range again finds nothing to do and changes nothing.
    const auto unsealed = Checksums(recordings);
    OpenedDay again;
    Open(recordings, &again);
    EXPECT_TRUE(again.sealing->sealedBlocks().empty());
    ASSERT_TRUE(Unseal(&again, kRangeStart, kRangeEnd)) << Joined(Lines);
    EXPECT_EQ(Checksums(recordings), unsealed);
}

TEST_F(UnsealingDay, AVideoPieceReachingPastTheChannelsAndADayWithoutSealedChannelZeroAreUnsealed) {
    // Channel 1's middle file (+108 .. +114) and the whole video (+100 ..
    // +122) are sealed; channel 0 has no sealed file.
    const std::string recordings = CopyOfDay("Job");
    const std::string sealedAudio = SealWhole(recordings + "/" + layout_.audio[4]);
    const std::string sealedVideo = SealWhole(recordings + "/" + layout_.video);
    ASSERT_FALSE(sealedAudio.empty());
    ASSERT_FALSE(sealedVideo.empty());
    OpenedDay day;
    Open(recordings, &day);
    const auto blocks = day.sealing->sealedBlocks();
    ASSERT_EQ(blocks.size(), 1u);
    // The block spans everything sealed that overlaps: the audio from +108 to +114 lies inside the
    // video from +100 to +122, so the block begins with the video at +100 and ends past +121.
    EXPECT_NEAR(blocks[0].first, kDayStart + 100.0, 0.01);
    EXPECT_GT(blocks[0].second, kDayStart + 121.0);
    // The channel's block: the video overlaps it and goes with it.
    ASSERT_TRUE(Unseal(&day, kDayStart + 108.5, kDayStart + 113.5)) << Joined(Lines);
    // Both files were sealed whole, so they must return under their own names with their own
    // bytes. That allows a comparison file by file, where the test above joins each channel's
    // files first.
    EXPECT_EQ(Checksums(recordings), Checksums(pristine_));
}

TEST_F(UnsealingDay, BadSealedFilesAreNamedAndLeftSealedWhileTheOthersAreUnsealed) {
    // Each row spoils channel 1's middle file; channel 0's middle file is
    // sealed too and is always unsealed.
    const std::string otherName = plat::path::FileName(layout_.audio[1]);   // channel 0, +108
    const std::string ownName = plat::path::FileName(layout_.audio[4]);     // channel 1, +108
    const std::string laterName = plat::path::FileName(layout_.audio[5]);   // channel 1, +116
    struct Row {
        const char* what;
        // Receives the path of the sealed file and its folder. False means that the damage could
        // not be done, which ends the test instead of letting an unspoiled file be judged.
        std::function<bool(const std::string& sealed, const std::string& folder)> spoil;
    };
    const std::vector<Row> rows = {
        {"sealed with another key",
         [](const std::string& sealed, const std::string&) {
             // Another key seals the same file: its header is whole, its bytes another key's.
             const std::string folder = plat::path::Parent(sealed);
             const std::string plain = plat::path::ReplaceExtension(sealed, ".mp3");
             bool ok = false;
             // The old header is read before its file is removed, because the new record takes its
             // start and end times from it. The plain bytes come from the .keep copy, since
             // SealWhole has removed the plain file.
             KelVorakEncryptedMediaFile header(sealed, &ok);
             return ok && plat::fs::RemoveFile(sealed) &&
                    testsupport::WriteWholeFile(plain, testsupport::ReadWholeFile(plain + ".keep")) && [&] {
                        KelVorakEncryptedMediaFile record;
                        record.setInputLocation(folder, plat::path::FileName(plain));
                        record.setOriginalLocation(folder, plat::path::FileName(plain));
                        record.setOutputLocation(folder, plat::path::FileName(sealed));
                        record.setStartTime(header.startTimeIs());
                        record.setEndTime(header.endTimeIs());
                        std::vector<uint8_t> other = TestKey();
                        // One changed bit is enough to make it a different key of the same length.
                        other[0] ^= 1;
                        return record.encrypt(other.data(), static_cast<uint32_t>(other.size())) &&
                               plat::fs::RemoveFile(plain);
                    }();
         }},
        {"a changed byte of its data",
         [](const std::string& sealed, const std::string&) {
             std::string bytes = testsupport::ReadWholeFile(sealed);
             // An exclusive or with a value other than zero changes the byte whatever it was, so
             // the row cannot leave the file as it found it.
             bytes[100] = static_cast<char>(bytes[100] ^ 0x5a);
             return testsupport::WriteWholeFile(sealed, bytes);
         }},
        {"a damaged header",
         [](const std::string& sealed, const std::string&) {
             std::string bytes = testsupport::ReadWholeFile(sealed);
             // The header stands at the end of the file, so cutting off the last 20 bytes damages
             // it and leaves the data before it alone.
             bytes.resize(bytes.size() - 20);
             return testsupport::WriteWholeFile(sealed, bytes);
         }},
        {"a header naming another channel's file",
         [&](const std::string& sealed, const std::string&) { return EditHeader(sealed, ownName, otherName); }},
        {"two sealed files naming one file",
         [&](const std::string& sealed, const std::string& folder) {
             // The later file is sealed too and unseals under its own name.
             return !SealWhole(folder + "/" + laterName).empty() && EditHeader(sealed, ownName, laterName);
         }},
        {"a plain file in the restored file's place",
         [](const std::string& sealed, const std::string&) {
             // The sealed file would be restored under this very name, which is now taken by other
             // content.
             return testsupport::WriteWholeFile(plat::path::ReplaceExtension(sealed, ".mp3"), "in the way");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The row's index names its copy, Job-0 for the first row, so every row starts from an
        // undamaged day.
        const std::string recordings = CopyOfDay(std::string("Job-") + std::to_string(&row - rows.data()));
        const std::string own = recordings + "/" + layout_.audio[4];
        // Has to be made before SealWhole removes the plain file. Its name ends in .keep, so
        // FilesWith does not count it as an .mp3 file.
        ASSERT_TRUE(plat::fs::CopyFile(own, own + ".keep", false));
        const std::string sealed = SealWhole(own);
        const std::string good = SealWhole(recordings + "/" + layout_.audio[1]);
        ASSERT_FALSE(sealed.empty());
        ASSERT_TRUE(row.spoil(sealed, plat::path::Parent(sealed)));
        // Taken after the damage, so that the check below shows the unseal left the spoiled file
        // exactly as it met it.
        const std::string spoiled = testsupport::ReadWholeFile(sealed);
        Lines.clear();
        OpenedDay day;
        Open(recordings, &day);
        // The result is false as soon as one file stays sealed, even though the rest of the range
        // was restored. The checks that follow therefore look at both files: the spoiled one must
        // be listed and unchanged, the good one must be gone with its plain file back.
        EXPECT_FALSE(Unseal(&day, kDayStart + 100.0, kDayStart + 122.0)) << Joined(Lines);
        EXPECT_EQ(day.sealing->leftSealed(), std::vector<std::string>{sealed}) << Joined(Lines);
        EXPECT_NE(Joined(Lines).find("Left sealed: \"" + sealed + "\""), std::string::npos) << Joined(Lines);
        EXPECT_EQ(testsupport::ReadWholeFile(sealed), spoiled);
        EXPECT_FALSE(plat::fs::Exists(good));
        EXPECT_EQ(testsupport::ReadWholeFile(recordings + "/" + layout_.audio[1]),
                  testsupport::ReadWholeFile(pristine_ + "/" + layout_.audio[1]));
        EXPECT_FALSE(plat::fs::Exists(recordings + "/" + KelVorakSealingSession::kWorkingDirectoryName));
    }
}

// Transaction files: what the reader refuses, and what the performer does
// with a file performed before or a place taken.
class UnsealingTransactionFile : public UnsealingDay {
protected:
    // Sets up by hand the state just before an unseal's final moves: the sealed file in the
    // channel's folder, its plain bytes in the working directory, and lists that move the one into
    // place and delete the other. The destination is free, because SealWhole removed the plain
    // file. Tests alter this valid state one point at a time.
    void SetUp() override {
        UnsealingDay::SetUp();
        recordings_ = CopyOfDay("Job");
        work_ = recordings_ + "/" + KelVorakSealingSession::kWorkingDirectoryName;
        ASSERT_TRUE(plat::fs::MakeFolder(work_));
        plain_ = recordings_ + "/" + layout_.audio[4];
        // Read while the plain file still exists; SealWhole removes it on the next line.
        bytes_ = testsupport::ReadWholeFile(plain_);
        sealed_ = SealWhole(plain_);
        ASSERT_FALSE(sealed_.empty());
        bool ok = false;
        KelVorakEncryptedMediaFile header(sealed_, &ok);
        ASSERT_TRUE(ok);
        restored_ = work_ + "/Restored0001-" + plat::path::FileName(plain_);
        ASSERT_TRUE(testsupport::WriteWholeFile(restored_, bytes_));
        lists_.sealedDeletes = {sealed_};
        // The move carries the size and the hash from the sealed file's header, so the bytes in
        // place can be checked against them before the sealed file is given up.
        lists_.audioMoves = {{restored_, plain_, bytes_.size(), header.originalHashIs()}};
    }
    // False can come from the writing or from the reading, but only the reader is handed reason. A
    // test that expects a refusal must therefore also see that reason is filled.
    bool WriteAndRead(const UnsealingTransaction& lists, UnsealingTransaction* read, std::string* reason) {
        std::string path;
        return KelVorakSealingSession::createDecryptionCompleteFile(work_, lists, &path) &&
               KelVorakSealingSession::readDecryptionCompleteFile(path, read, reason);
    }

    std::string recordings_, work_, plain_, bytes_, sealed_, restored_;
    UnsealingTransaction lists_;
};

TEST_F(UnsealingTransactionFile, ItReadsBackAndPerformsIdempotently) {
    std::string reason;
    UnsealingTransaction read;
    // Empty lists are a valid transaction. They are tried first to show that all four list
    // elements are written even when they hold nothing.
    ASSERT_TRUE(WriteAndRead(UnsealingTransaction(), &read, &reason)) << reason;
    EXPECT_EQ(read, UnsealingTransaction());
    const std::string text = testsupport::ReadWholeFile(work_ + "/" + KelVorakSealingSession::kUnsealingTransactionFileName);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Position 0 means that the root element opens the file, with nothing in front of it.
    EXPECT_EQ(text.rfind("<DecryptionComplete", 0), 0u) << text;
    for (const char* list : {"<EncryptedFilesToDelete", "<VideoFilesToMove", "<AudioFilesToMove", "<ArchivedFilesToDelete"})
        EXPECT_NE(text.find(list), std::string::npos) << list;

    ASSERT_TRUE(WriteAndRead(lists_, &read, &reason)) << reason;
    EXPECT_EQ(read, lists_);
    std::vector<std::string> log;
    std::string conflict;
    const auto collect = [](void* context, const char* line) { static_cast<std::vector<std::string>*>(context)->push_back(line); };
    ASSERT_TRUE(KelVorakSealingSession::completeUnsealingTransaction(read, collect, &log, &conflict)) << conflict;
    // The order matters as much as the lines: the restored file is moved before the sealed one is
    // deleted, so a run that stops in between still has the recording.
    EXPECT_EQ(log, (std::vector<std::string>{"      Moving " + restored_ + " to " + plain_, "      Deleting " + sealed_}));
    EXPECT_EQ(testsupport::ReadWholeFile(plain_), bytes_);
    EXPECT_FALSE(plat::fs::Exists(sealed_));
    EXPECT_FALSE(plat::fs::Exists(restored_));
    // Again, as a recovery after a completed run does: nothing left to do.
    EXPECT_TRUE(KelVorakSealingSession::completeUnsealingTransaction(read, nullptr, nullptr, &conflict)) << conflict;
    EXPECT_TRUE(KelVorakSealingSession::removeDecryptionCompleteFile(work_));
    EXPECT_EQ(testsupport::ReadWholeFile(plain_), bytes_);
}

TEST_F(UnsealingTransactionFile, ASealedFileStaysUntilItsRestoredBytesAreInPlace) {
    // A restored file that does not hold the header's bytes is moved but
    // its sealed file stays; another file in the place stops the run first.
    ASSERT_TRUE(testsupport::WriteWholeFile(restored_, bytes_.substr(1)));
    std::string conflict;
    // The restored file lacks its first byte, so neither its size nor its hash fits the move. The
    // run must fail and keep the sealed file, now the only one of the two with the full content.
    EXPECT_FALSE(KelVorakSealingSession::completeUnsealingTransaction(lists_, nullptr, nullptr, &conflict));
    EXPECT_TRUE(plat::fs::Exists(sealed_));

    // The first run has moved the short file here, so the place is cleared and the restored file
    // written anew before the second case.
    ASSERT_TRUE(plat::fs::RemoveFile(plain_));
    ASSERT_TRUE(testsupport::WriteWholeFile(restored_, bytes_));
    ASSERT_TRUE(testsupport::WriteWholeFile(plain_, "someone else's file"));
    EXPECT_FALSE(KelVorakSealingSession::completeUnsealingTransaction(lists_, nullptr, nullptr, &conflict));
    // The conflict text has to name the occupied place, and neither the sealed nor the restored
    // file may be gone.
    EXPECT_NE(conflict.find(plain_), std::string::npos) << conflict;
    EXPECT_TRUE(plat::fs::Exists(sealed_));
    EXPECT_TRUE(plat::fs::Exists(restored_));
    EXPECT_EQ(testsupport::ReadWholeFile(plain_), "someone else's file");
}

TEST_F(UnsealingTransactionFile, HostileFilesAreRefusedWithNothingTouched) {
    // Lies beside the copied day and not in it, so a path into it leaves the recordings folder.
    const std::string elsewhere = dir_.file("Elsewhere");
    ASSERT_TRUE(plat::fs::CreateDirectories(elsewhere));
    ASSERT_TRUE(testsupport::WriteWholeFile(elsewhere + "/x.sealedAudio", "not yours"));
    // A symbolic link in the working directory that leads into the recordings.
    const std::string link = work_ + "/link.mp3";
    // By its text the link's path lies in the working directory, but it leads to a channel's file.
    // A reader that judged the path by its text alone would accept it.
    ASSERT_EQ(symlink((recordings_ + "/" + layout_.audio[0]).c_str(), link.c_str()), 0);
    const std::string channel = plat::path::Parent(plain_);
    struct Row {
        const char* what;
        // Changes a fresh copy of the valid lists, so each refusal can be put down to that row's
        // change.
        std::function<void(UnsealingTransaction*)> change;
    };
    // The row with ".." leads back to the real sealed file, so it has to be refused for its form
    // and not for where it ends.
    const std::vector<Row> rows = {
        {"a sealed file outside the roots", [&](UnsealingTransaction* l) { l->sealedDeletes = {elsewhere + "/x.sealedAudio"}; }},
        {"a path with \"..\"",
         [&](UnsealingTransaction* l) { l->sealedDeletes = {channel + "/../" + plat::path::FileName(channel) + "/" + plat::path::FileName(sealed_)}; }},
        {"a move out of the recordings", [&](UnsealingTransaction* l) { l->audioMoves[0].source = recordings_ + "/" + layout_.audio[0]; }},
        {"a move from a link into the recordings", [&](UnsealingTransaction* l) { l->audioMoves[0].source = link; }},
        {"a destination outside the roots", [&](UnsealingTransaction* l) { l->audioMoves[0].destination = elsewhere + "/a.mp3"; }},
        {"a sealed file without the move of its restored file", [&](UnsealingTransaction* l) { l->audioMoves.clear(); }},
        {"a sealed file named twice", [&](UnsealingTransaction* l) { l->sealedDeletes.push_back(sealed_); }},
        {"an archive deletion without an archive", [&](UnsealingTransaction* l) { l->archivedDeletes = {elsewhere + "/x.sealedAudio"}; }},
        {"the wrong extension", [&](UnsealingTransaction* l) { l->audioMoves[0].destination += ".txt"; }},
    };
    const auto before = Checksums(recordings_);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        UnsealingTransaction lists = lists_, read;
        row.change(&lists);
        std::string reason;
        EXPECT_FALSE(WriteAndRead(lists, &read, &reason));
        // Shows that the refusal came from the reader: had the writing failed, reason would still
        // be empty.
        EXPECT_FALSE(reason.empty());
        // A refused file must leave the caller with empty lists, so that nothing half read can be
        // performed.
        EXPECT_EQ(read, UnsealingTransaction());
    }
    // A file cut short, or a list missing.
    const std::string path = work_ + "/" + KelVorakSealingSession::kUnsealingTransactionFileName;
    std::string reason;
    UnsealingTransaction read;
    // The unchanged lists must be accepted first; otherwise the refusals below could have some
    // other cause than the missing text.
    ASSERT_TRUE(WriteAndRead(lists_, &read, &reason)) << reason;
    const std::string whole = testsupport::ReadWholeFile(path);
    std::string noList = whole;
    const size_t list = noList.find("    <ArchivedFilesToDelete");
    // Erases from the element's indentation through the line break, which leaves the other lines
    // as they were written.
    noList.erase(list, noList.find('\n', list) + 1 - list);
    // Tries half of the file, the file without one list, and an empty file.
    for (const std::string& text : {whole.substr(0, whole.size() / 2), noList, std::string()}) {
        ASSERT_TRUE(testsupport::WriteWholeFile(path, text));
        EXPECT_FALSE(KelVorakSealingSession::readDecryptionCompleteFile(path, &read, &reason)) << text;
    }
    // The transaction file is the test's own addition since the first checksums, so it goes before
    // they are compared.
    ASSERT_TRUE(plat::fs::RemoveFile(path));
    EXPECT_EQ(Checksums(recordings_), before);
    EXPECT_EQ(testsupport::ReadWholeFile(elsewhere + "/x.sealedAudio"), "not yours");
}

}  // namespace
