// A seal that fails leaves nothing of its own: one refused at the start
// makes nothing, one that fails late (its transaction file does not read
// back, because the archive location has turned wrong meanwhile) removes
// everything it made, its transaction file first, and one killed while it
// removes them is finished by the next start, the day and the archive as
// they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/SealingFileSteps.h"
#include "sealing/tests/KillSteps.h"
#include "sealing/tests/NothingPlain.h"
#include "sealing/tests/SealingDay.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using namespace sealingtest;
using testsupport::TempDir;

std::vector<std::string> Lines;
void Collect(void*, const char* text) { Lines.push_back(text); }

std::string Joined() {
    std::string text;
    for (const auto& line : Lines) text += line + "\n";
    return text;
}

bool Has(const std::string& text) { return Joined().find(text) != std::string::npos; }

// Turns the archive link into the session when the transaction file is written.
std::string LinkToTurn, TurnTo;
void TurnTheArchiveWrong(const char* step, const std::string&) {
    if (std::strcmp(step, "write transaction file") != 0) return;
    unlink(LinkToTurn.c_str());
    ASSERT_EQ(symlink(TurnTo.c_str(), LinkToTurn.c_str()), 0);
}

class FailedSeal : public ::testing::Test {
protected:
    void SetUp() override { Lines.clear(); }
    // The day with its mix, copies and video, and an archive of it: to seal
    // here (Job, Archive), and for each step of a kill loop (Pristine).
    // Fewer channels and recordings make a smaller day.
    void WriteDay(int channels = 2, const std::vector<double>& offsets = {100.0, 108.0, 116.0}) {
        ASSERT_TRUE(WriteDayWithMixAndCopies(dir_.file("Pristine"), dir_.file("PristineArchive"), channels, offsets));
        ASSERT_TRUE(CopyTree(dir_.file("Pristine"), dir_.file("Job")));
        ASSERT_TRUE(CopyTree(dir_.file("PristineArchive"), dir_.file("Archive")));
    }
    void ExpectUntouched() {
        EXPECT_FALSE(plat::fs::Exists(dir_.file("Job/Recordings/") + KelVorakSealingSession::kWorkingDirectoryName))
            << "a failed seal leaves its working directory";
        EXPECT_EQ(Checksums(dir_.file("Job/Recordings")), Checksums(dir_.file("Pristine/Recordings")));
        EXPECT_EQ(Checksums(dir_.file("Job/asr")), Checksums(dir_.file("Pristine/asr")));
        EXPECT_EQ(Checksums(dir_.file("Archive")), Checksums(dir_.file("PristineArchive")));
    }
    bool Seal(const std::string& archive) {
        OpenedDay day;
        EXPECT_TRUE(OpenDay(dir_.file("Job/Recordings"), &day));
        day.sealing->setStatusCallback(Collect, nullptr);
        const std::vector<uint8_t> key = TestKey();
        return day.sealing->sealTimeRange(kRangeStart, kRangeEnd, key.data(), static_cast<uint32_t>(key.size()),
                                          archive);
    }

    TempDir dir_;
};

TEST_F(FailedSeal, ARelativeArchiveLocationIsRefusedBeforeAnythingIsMade) {
    WriteDay();
    // The transaction file's reader takes only a full path: the whole seal
    // once ran and then failed at its read-back over "A".
    EXPECT_FALSE(Seal("A"));
    EXPECT_TRUE(Has("is not a full path")) << Joined();
    EXPECT_FALSE(Has("Creating working directory")) << Joined();
    ExpectUntouched();
}

TEST_F(FailedSeal, ASealWhoseTransactionFileDoesNotReadBackRemovesWhatItMade) {
    WriteDay();
    LinkToTurn = dir_.file("ArchiveLink");
    TurnTo = dir_.file("Job");
    ASSERT_EQ(symlink(dir_.file("Archive").c_str(), LinkToTurn.c_str()), 0);
    sealing::SetFileStepHookForTesting(TurnTheArchiveWrong);
    const bool sealed = Seal(LinkToTurn);
    sealing::SetFileStepHookForTesting(nullptr);
    EXPECT_FALSE(sealed);
    EXPECT_TRUE(Has("does not read back")) << Joined();
    EXPECT_TRUE(Has("Nothing of the recordings was changed; the files the seal made are removed.")) << Joined();
    EXPECT_EQ(Lines.back(), "FAILED!");
    ExpectUntouched();
    // Nothing is left for a recovery to find.
    bool found = true;
    EXPECT_FALSE(KelVorakSealingSession::checkForUnfinishedSession(dir_.file("Job/Recordings"), &found, nullptr,
                                                                   nullptr));
}

// A transaction file that takes other bytes than were written (a damaged
// disk) on its way into place.
std::string DamagedFile;
int DamageOnTheWay(plat::fs::FileOperation operation, const std::string& path, const std::string& target) {
    if (operation == plat::fs::FileOperation::Rename && target == DamagedFile) {
        EXPECT_TRUE(testsupport::WriteWholeFile(path, "<DecryptionComplete><Video"));
    }
    return 0;
}

TEST_F(FailedSeal, AnUnsealWhoseTransactionFileDoesNotReadBackRemovesWhatItRestored) {
    WriteDay();
    ASSERT_TRUE(Seal(""));
    const auto sealed = Checksums(dir_.file("Job/Recordings"));
    OpenedDay day;
    ASSERT_TRUE(OpenDay(dir_.file("Job/Recordings"), &day));
    day.sealing->setStatusCallback(Collect, nullptr);
    Lines.clear();
    DamagedFile = dir_.file("Job/Recordings/") + KelVorakSealingSession::kWorkingDirectoryName + "/" +
                  KelVorakSealingSession::kUnsealingTransactionFileName;
    plat::fs::SetFileOperationHookForTesting(DamageOnTheWay);
    const std::vector<uint8_t> key = TestKey();
    const bool unsealed =
        day.sealing->unsealTimeRange(kRangeStart, kRangeEnd, key.data(), static_cast<uint32_t>(key.size()), "");
    plat::fs::SetFileOperationHookForTesting(nullptr);
    EXPECT_FALSE(unsealed);
    EXPECT_TRUE(Has("does not read back")) << Joined();
    EXPECT_TRUE(Has("the files the unseal made are removed")) << Joined();
    EXPECT_FALSE(plat::fs::Exists(dir_.file("Job/Recordings/") + KelVorakSealingSession::kWorkingDirectoryName))
        << "a failed unseal leaves its working directory, with plain copies of the sealed range in it";
    EXPECT_EQ(Checksums(dir_.file("Job/Recordings")), sealed) << "the sealed day is as it was";
}

// The transaction file is written and renamed into place, but the working
// directory cannot be flushed after it (so the seal fails), and then either
// that file cannot be removed or its removal cannot be flushed: it may read
// back after a crash, so the seal removes nothing else and keeps the working
// directory whole for a recovery, which then either performs the file with
// every piece it names there or, the file being gone, removes the rest.
std::string FlushFailWork, FlushFailTransaction;
bool FlushFailArmed = false, FailTheTransactionUnlink = false;
int FailTheWorkingDirectoryFlush(plat::fs::FileOperation operation, const std::string& path,
                                 const std::string& target) {
    using plat::fs::FileOperation;
    if (operation == FileOperation::Rename && target == FlushFailTransaction) FlushFailArmed = true;
    if (!FlushFailArmed) return 0;
    if (operation == FileOperation::SyncFolder && path == FlushFailWork) return EIO;
    if (operation == FileOperation::Unlink && path == FlushFailTransaction && FailTheTransactionUnlink) return EIO;
    return 0;
}

TEST_F(FailedSeal, ATransactionFileThatCannotBeRemovedDurablyKeepsEverythingForTheRecovery) {
    WriteDay(1, {100.0, 108.0});
    const std::string recordings = dir_.file("Job/Recordings"), copies = dir_.file("Job/asr");
    FlushFailWork = recordings + "/" + KelVorakSealingSession::kWorkingDirectoryName;
    FlushFailTransaction = FlushFailWork + "/" + KelVorakSealingSession::kSealingTransactionFileName;
    for (const bool unlinkFails : {true, false}) {
        SCOPED_TRACE(unlinkFails ? "the transaction file's removal fails" : "its removal's flush fails");
        Lines.clear();
        FlushFailArmed = false;
        FailTheTransactionUnlink = unlinkFails;
        plat::fs::SetFileOperationHookForTesting(FailTheWorkingDirectoryFlush);
        const bool sealed = Seal("");
        plat::fs::SetFileOperationHookForTesting(nullptr);
        EXPECT_FALSE(sealed);
        EXPECT_TRUE(FlushFailArmed) << "the transaction file was never written";
        EXPECT_TRUE(Has("is kept as it is for \"Recover Sealing Session\"")) << Joined();
        EXPECT_FALSE(Has("the files the seal made are removed")) << Joined();
        EXPECT_TRUE(Has("FAILED!")) << Joined();
        EXPECT_EQ(plat::fs::Exists(FlushFailTransaction), unlinkFails);
        EXPECT_GT(CountFilesEndingIn(FlushFailWork, ".mp3") + CountFilesEndingIn(FlushFailWork, ".hxv"), 0)
            << "the pieces the transaction file names were removed";

        bool performed = false;
        EXPECT_EQ(FinishInterrupted(recordings, &performed), "");
        EXPECT_EQ(performed, unlinkFails);
        if (unlinkFails) {
            // Performed, it sealed the day with every piece it names.
            for (const std::string& folder : {recordings, copies})
                EXPECT_EQ(PlainFilesPlaying(folder, kRangeStart, kRangeEnd), std::vector<std::string>{});
            EXPECT_EQ(UnrecoverableOriginals({dir_.file("Pristine/Recordings"), dir_.file("Pristine/asr")},
                                             {recordings, copies}),
                      "");
            // The next case starts from the day as it was.
            ASSERT_TRUE(RemoveTree(dir_.file("Job")));
            ASSERT_TRUE(CopyTree(dir_.file("Pristine"), dir_.file("Job")));
        } else {
            ExpectUntouched();
        }
    }
}

// The restored files' folder cannot be flushed once they are decrypted: none
// of them is relied on, and none of these plain copies of the sealed range
// stays in the working directory.
std::string RestoredFolder;
int RestoredFolderFlushes = 0;
int FailTheRestoredFilesFlush(plat::fs::FileOperation operation, const std::string& path, const std::string&) {
    const bool first = operation == plat::fs::FileOperation::SyncFolder && path == RestoredFolder &&
                       ++RestoredFolderFlushes == 1;
    return first ? EIO : 0;
}

TEST_F(FailedSeal, AnUnsealWhoseRestoredFilesCannotBeFlushedLeavesNoPlainCopy) {
    WriteDay(1, {100.0, 108.0});
    ASSERT_TRUE(Seal(""));
    const std::string recordings = dir_.file("Job/Recordings");
    const auto sealed = Checksums(recordings);
    OpenedDay day;
    ASSERT_TRUE(OpenDay(recordings, &day));
    day.sealing->setStatusCallback(Collect, nullptr);
    Lines.clear();
    RestoredFolder = recordings + "/" + KelVorakSealingSession::kWorkingDirectoryName;
    RestoredFolderFlushes = 0;
    plat::fs::SetFileOperationHookForTesting(FailTheRestoredFilesFlush);
    const std::vector<uint8_t> key = TestKey();
    const bool unsealed =
        day.sealing->unsealTimeRange(kRangeStart, kRangeEnd, key.data(), static_cast<uint32_t>(key.size()), "");
    plat::fs::SetFileOperationHookForTesting(nullptr);
    EXPECT_FALSE(unsealed);
    EXPECT_TRUE(Has("its restored file's folder cannot be flushed")) << Joined();
    EXPECT_EQ(CountFilesEndingIn(RestoredFolder, ".mp3") + CountFilesEndingIn(RestoredFolder, ".hxv") +
                  CountFilesEndingIn(RestoredFolder, ".mix") + CountFilesEndingIn(RestoredFolder, ".asr"),
              0)
        << "plain copies of the sealed range are left in the working directory";
    EXPECT_FALSE(plat::fs::Exists(RestoredFolder)) << Joined();
    EXPECT_EQ(Checksums(recordings), sealed) << "the sealed day is as it was";
}

// Killed at every step from the transaction file's writing on, through the
// removal, and the archive location put right before the next start: while
// the transaction file is there it reads back now, and every piece it names
// is still there for it, so the next start finishes the seal; from its
// removal on (the removal's first step) the next start removes what is left
// and the day and the archive are exactly as they were.
TEST_F(FailedSeal, KilledAtEveryStepOfItsRemovalTheNextStartFinishesItWithTheDayUntouchedOrSealed) {
    // The smaller day of the same kinds, so that a step costs little: one
    // channel with its mix and copy, two recordings, the video.
    WriteDay(1, {100.0, 108.0});
    std::string place = dir_.file("runs");
    char shm[] = "/dev/shm/tamberlo-cleanup-kill-XXXXXX";
    if (plat::fs::IsDirectory("/dev/shm") && mkdtemp(shm)) place = shm;
    ASSERT_TRUE(plat::fs::CreateDirectories(place));
    int last = 0;
    const auto started = std::chrono::steady_clock::now();
    const auto outcomes = RunKillSteps(testsupport::BuildTreeFile(CLEANUP_STEP_PATH),
                                       {dir_.file("Pristine"), dir_.file("PristineArchive"), place}, place, &last);
    RemoveTree(place);
    std::printf("failed seal's removal: %d steps, each killed and finished: %.1f s\n", last,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    ASSERT_GT(last, 10) << "the removal ends within the steps tried";
    int lastSealed = 0;
    for (const auto& [step, outcome] : outcomes) {
        if (step > last) continue;
        if (step == last) {
            EXPECT_EQ(outcome, "finished untouched");
            continue;
        }
        EXPECT_TRUE(outcome == "killed untouched" || outcome == "killed sealed") << "killed at step " << step << ": "
                                                                                 << outcome;
        if (outcome == "killed sealed") lastSealed = step;
    }
    // The transaction file is written, renamed into place, found not to read
    // back and removed first: only kills in those few steps find it.
    EXPECT_GT(lastSealed, 0);
    EXPECT_LT(lastSealed, 10) << "a transaction file is found after the removal of what it names began";
}

}  // namespace
