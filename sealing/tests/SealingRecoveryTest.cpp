#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdio>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/PieceVerification.h"
#include "sealing/tests/SealingDay.h"
#include "sealing/tests/SealingTestSupport.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using namespace sealingtest;
using testsupport::TempDir;
using Outcome = KelVorakSealingSession::RecoveryOutcome;

std::vector<std::string> Lines;
void Collect(void*, const char* text) { Lines.push_back(text); }
std::string Joined() {
    std::string text;
    for (const auto& line : Lines) text += line + "\n";
    return text;
}

// Fails the first change of the given kind whose path ends with tail.
plat::fs::FileOperation FailOperation;
std::string FailTail;
int FailNth = 0;
bool FailInWorkingDirectory = false;
int FailMatching(plat::fs::FileOperation operation, const std::string& path, const std::string& target) {
    const std::string& subject = operation == plat::fs::FileOperation::Rename ? target : path;
    const bool inRecordings = subject.find("/SealingWorkInProgress/") == std::string::npos || FailInWorkingDirectory;
    if (operation == FailOperation && inRecordings && subject.size() >= FailTail.size() &&
        subject.compare(subject.size() - FailTail.size(), FailTail.size(), FailTail) == 0 && --FailNth == 0)
        return EIO;
    return 0;
}
struct FailingDisk {
    FailingDisk(plat::fs::FileOperation operation, const std::string& tail, int nth = 1, bool inWork = false) {
        FailInWorkingDirectory = inWork;
        FailOperation = operation;
        FailTail = tail;
        FailNth = nth;
        plat::fs::SetFileOperationHookForTesting(FailMatching);
    }
    ~FailingDisk() { plat::fs::SetFileOperationHookForTesting(nullptr); }
};

class Recovery : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WriteDay(dir_.file("Pristine"), &layout_));
        pristine_ = dir_.file("Pristine/Recordings");
        recordings_ = dir_.file("Job/Recordings");
        ASSERT_TRUE(CopyTree(dir_.file("Pristine"), dir_.file("Job")));
        work_ = recordings_ + "/" + KelVorakSealingSession::kWorkingDirectoryName;
        Lines.clear();
    }
    bool Seal(const std::string& archive = "") {
        OpenedDay day;
        if (!OpenDay(recordings_, &day)) return false;
        day.sealing->setStatusCallback(Collect, nullptr);
        const std::vector<uint8_t> key = TestKey();
        return day.sealing->sealTimeRange(kRangeStart, kRangeEnd, key.data(), static_cast<uint32_t>(key.size()),
                                          archive);
    }
    bool Unseal() {
        OpenedDay day;
        if (!OpenDay(recordings_, &day)) return false;
        day.sealing->setStatusCallback(Collect, nullptr);
        const std::vector<uint8_t> key = TestKey();
        return day.sealing->unsealTimeRange(kRangeStart - 5, kRangeEnd + 5, key.data(),
                                            static_cast<uint32_t>(key.size()), "");
    }
    struct Found {
        bool work, sealing, unsealing, result;
        std::vector<std::string> aside;
    };
    Found Check() {
        Found f{};
        f.result = KelVorakSealingSession::checkForUnfinishedSession(recordings_, &f.work, &f.sealing, &f.unsealing,
                                                                     &f.aside);
        return f;
    }

    TempDir dir_;
    DayLayout layout_;
    std::string pristine_, recordings_, work_;
};

TEST_F(Recovery, TheCheckReportsTheWorkingDirectoryItsFilesAndFoldersSetAside) {
    Found f = Check();
    EXPECT_FALSE(f.result || f.work || f.sealing || f.unsealing);
    ASSERT_TRUE(plat::fs::MakeFolder(work_));
    f = Check();
    EXPECT_TRUE(f.result && f.work);
    EXPECT_FALSE(f.sealing || f.unsealing);
    ASSERT_TRUE(testsupport::WriteWholeFile(work_ + "/" + KelVorakSealingSession::kSealingTransactionFileName, ""));
    ASSERT_TRUE(testsupport::WriteWholeFile(work_ + "/" + KelVorakSealingSession::kUnsealingTransactionFileName, ""));
    f = Check();
    EXPECT_TRUE(f.result && f.work && f.sealing && f.unsealing);

    // Set aside: no working directory any more, the folder is listed.
    std::string aside, message;
    ASSERT_TRUE(KelVorakSealingSession::setWorkingDirectoryAside(recordings_, &aside, &message)) << message;
    EXPECT_EQ(plat::path::FileName(aside).rfind("SealingWorkInProgress.bad-", 0), 0u) << aside;
    f = Check();
    EXPECT_FALSE(f.result || f.work);
    EXPECT_EQ(f.aside, std::vector<std::string>{aside});

    // A plain file of that name counts; removing it as a tree fails.
    ASSERT_TRUE(testsupport::WriteWholeFile(work_, "a file"));
    f = Check();
    EXPECT_TRUE(f.result && f.work);
    EXPECT_FALSE(f.sealing || f.unsealing);
    EXPECT_FALSE(KelVorakSealingSession::removeWorkingDirectoryRecursively(recordings_, true, &message));
    EXPECT_EQ(testsupport::ReadWholeFile(work_), "a file");
}

TEST_F(Recovery, DeletingATreeRemovesNestedAndReadOnlyEntriesButNeverWhatALinkLeadsTo) {
    const std::string tree = dir_.file("Tree");
    const std::string outside = dir_.file("Outside");
    ASSERT_TRUE(plat::fs::CreateDirectories(tree + "/a/b/c"));
    ASSERT_TRUE(plat::fs::CreateDirectories(outside + "/kept"));
    ASSERT_TRUE(testsupport::WriteWholeFile(outside + "/kept/file", "kept"));
    ASSERT_TRUE(testsupport::WriteWholeFile(outside + "/file", "kept too"));
    for (const char* file : {"/x", "/a/y", "/a/b/z", "/a/b/c/w", "/.hidden"})
        ASSERT_TRUE(testsupport::WriteWholeFile(tree + file, file));
    ASSERT_EQ(chmod((tree + "/a/b/z").c_str(), 0444), 0);
    ASSERT_EQ(chmod((tree + "/a/b/c").c_str(), 0555), 0);
    ASSERT_EQ(symlink((outside + "/kept").c_str(), (tree + "/a/folder-link").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/file").c_str(), (tree + "/a/b/file-link").c_str()), 0);
    ASSERT_EQ(symlink("/nowhere", (tree + "/dangling").c_str()), 0);
    EXPECT_EQ(deleteDirectoryTree(tree + "/missing"), 0);
    EXPECT_EQ(deleteDirectoryTree(tree + "/x"), 0);
    EXPECT_EQ(deleteDirectoryTree(tree + "/a/folder-link"), 0);
    EXPECT_TRUE(plat::fs::Exists(outside + "/kept/file"));

    {
        // An entry that cannot be removed stops the walk: the folder stays.
        FailingDisk disk(plat::fs::FileOperation::Unlink, "/a/y");
        EXPECT_EQ(deleteDirectoryTree(tree), 0);
        EXPECT_TRUE(plat::fs::Exists(tree + "/a/y"));
    }
    EXPECT_NE(deleteDirectoryTree(tree), 0);
    struct stat st {};
    EXPECT_NE(lstat(tree.c_str(), &st), 0);
    EXPECT_EQ(testsupport::ReadWholeFile(outside + "/kept/file"), "kept");
    EXPECT_EQ(testsupport::ReadWholeFile(outside + "/file"), "kept too");
}

TEST_F(Recovery, AnInterruptedUnsealIsFinishedAndFinishingItAgainSucceeds) {
    ASSERT_TRUE(Seal()) << Joined();
    const auto sealedDay = Checksums(recordings_);
    {
        // The second move of a restored file fails: one is in place, the
        // transaction file and the working directory stay.
        FailingDisk disk(plat::fs::FileOperation::Rename, ".mp3", 2);
        Lines.clear();
        EXPECT_FALSE(Unseal()) << Joined();
    }
    Found f = Check();
    ASSERT_TRUE(f.work && f.unsealing && !f.sealing);
    // The working directory holds restored files whose sealed files are still
    // there: nothing in it is an only copy.
    EXPECT_TRUE(KelVorakSealingSession::onlyCopiesInWorkingDirectory(recordings_).empty());
    const std::string transaction = testsupport::ReadWholeFile(work_ + "/" +
                                                               KelVorakSealingSession::kUnsealingTransactionFileName);
    std::string message;
    {
        // Recovery waits for nobody: refused while another holds the recordings.
        LockHolder other(recordings_);
        ASSERT_TRUE(other.held());
        Outcome outcome = Outcome::Completed;
        Lines.clear();
        EXPECT_FALSE(KelVorakSealingSession::recoverUnsealingSession(recordings_, Collect, nullptr, &outcome));
        EXPECT_EQ(outcome, Outcome::Refused);
        EXPECT_FALSE(KelVorakSealingSession::removeWorkingDirectoryRecursively(recordings_, true, &message));
        EXPECT_TRUE(plat::fs::Exists(work_ + "/" + KelVorakSealingSession::kUnsealingTransactionFileName));
    }
    Outcome outcome = Outcome::Failed;
    Lines.clear();
    ASSERT_TRUE(KelVorakSealingSession::recoverUnsealingSession(recordings_, Collect, nullptr, &outcome)) << Joined();
    EXPECT_EQ(outcome, Outcome::Completed);
    EXPECT_NE(Joined().find("      Moving "), std::string::npos) << Joined();
    EXPECT_FALSE(plat::fs::Exists(work_));
    EXPECT_EQ(UnrecoverableOriginals(pristine_, recordings_), "");
    const auto unsealed = Checksums(recordings_);
    EXPECT_NE(unsealed, sealedDay);

    // The same transaction found again (as after a crash before its file
    // was removed): performed again, it succeeds and changes nothing.
    ASSERT_TRUE(plat::fs::MakeFolder(work_));
    ASSERT_TRUE(testsupport::WriteWholeFile(work_ + "/" + KelVorakSealingSession::kUnsealingTransactionFileName,
                                            transaction));
    ASSERT_TRUE(KelVorakSealingSession::recoverUnsealingSession(recordings_, Collect, nullptr, &outcome)) << Joined();
    EXPECT_EQ(outcome, Outcome::Completed);
    EXPECT_EQ(Checksums(recordings_), unsealed);
}

TEST_F(Recovery, ASealFinishedByRecoveryDeletesTheArchiveCopiesOfTheArchiveItNamesOnceItIsThere) {
    const std::string archive = dir_.file("Archive");
    ASSERT_TRUE(CopyTree(pristine_, archive + "/Recordings"));
    {
        FailingDisk disk(plat::fs::FileOperation::Rename, ".sealedAudio", 2);
        EXPECT_FALSE(Seal(archive)) << Joined();
    }
    ASSERT_TRUE(Check().sealing);
    // The seal deleted the archive's copies already; they are put back to
    // see what the recovery does with them.
    ASSERT_TRUE(RemoveTree(archive + "/Recordings"));
    ASSERT_TRUE(CopyTree(pristine_, archive + "/Recordings"));

    // The archive out of reach (a share not mounted): the recordings are
    // sealed, the copies it could not delete are named, and everything is
    // kept for a recovery once it is back.
    ASSERT_EQ(rename(archive.c_str(), (archive + ".away").c_str()), 0);
    Outcome outcome = Outcome::Completed;
    Lines.clear();
    EXPECT_FALSE(KelVorakSealingSession::recoverSealingSession(recordings_, Collect, nullptr, &outcome)) << Joined();
    EXPECT_EQ(outcome, Outcome::Failed);
    EXPECT_NE(Joined().find("The archive \"" + archive + "\" cannot be reached"), std::string::npos) << Joined();
    EXPECT_NE(Joined().find(archive + "/Recordings/"), std::string::npos) << Joined();
    EXPECT_TRUE(Check().sealing);
    ASSERT_EQ(rename((archive + ".away").c_str(), archive.c_str()), 0);

    // Back: the recovery, by a program that knows no archive, deletes the
    // archive's copies of the sealed recordings, and nothing else there.
    Lines.clear();
    ASSERT_TRUE(KelVorakSealingSession::recoverSealingSession(recordings_, Collect, nullptr, &outcome)) << Joined();
    EXPECT_EQ(outcome, Outcome::Completed);
    EXPECT_EQ(NotSealed(pristine_, recordings_, kRangeStart, kRangeEnd), "");
    for (const auto& [name, hash] : Checksums(archive + "/Recordings")) EXPECT_EQ(hash, "folder") << name;
}

TEST_F(Recovery, AWorkingDirectoryHoldingTheOnlyCopyIsSetAsideNotRemovedAndANewSealRuns) {
    {
        // The first move of a sealed file into place fails: its original
        // is gone, the sealed file is only in the working directory.
        FailingDisk disk(plat::fs::FileOperation::Rename, ".sealedAudio");
        EXPECT_FALSE(Seal()) << Joined();
    }
    ASSERT_TRUE(Check().sealing);
    // The transaction file is lost (a damaged disk): it does not read back.
    const std::string transaction = work_ + "/" + KelVorakSealingSession::kSealingTransactionFileName;
    ASSERT_TRUE(testsupport::WriteWholeFile(transaction, ""));
    Outcome outcome = Outcome::Completed;
    Lines.clear();
    EXPECT_FALSE(KelVorakSealingSession::recoverSealingSession(recordings_, Collect, nullptr, &outcome));
    EXPECT_EQ(outcome, Outcome::Failed);
    EXPECT_NE(Joined().find("FAILED! Should not happen since this file was just checked."), std::string::npos);
    EXPECT_FALSE(plat::fs::Exists(transaction));
    EXPECT_NE(Joined().find("It is kept as"), std::string::npos) << Joined();
    const Found f = Check();
    EXPECT_TRUE(f.work && !f.sealing && !f.unsealing);

    const auto onlyCopies = KelVorakSealingSession::onlyCopiesInWorkingDirectory(recordings_);
    EXPECT_FALSE(onlyCopies.empty());
    std::string message;
    EXPECT_FALSE(KelVorakSealingSession::removeWorkingDirectoryRecursively(recordings_, true, &message));
    EXPECT_NE(message.find("only copy"), std::string::npos) << message;
    EXPECT_EQ(UnrecoverableOriginals(pristine_, recordings_), "");

    std::string aside;
    ASSERT_TRUE(KelVorakSealingSession::setWorkingDirectoryAside(recordings_, &aside, &message)) << message;
    EXPECT_EQ(Check().aside, std::vector<std::string>{aside});
    EXPECT_EQ(UnrecoverableOriginals(pristine_, recordings_), "");
    Lines.clear();
    EXPECT_TRUE(Seal()) << Joined();
    EXPECT_EQ(UnrecoverableOriginals(pristine_, recordings_), "");
}

TEST_F(Recovery, AWorkingDirectoryOfCopiesAndLinksIsRemovedWithTheRecordingsIntact) {
    // Interrupted before its transaction file: the split parts and sealed
    // pieces are copies of recordings still in place.
    {
        FailingDisk disk(plat::fs::FileOperation::Rename, KelVorakSealingSession::kSealingTransactionFileName, 1, true);
        EXPECT_FALSE(Seal()) << Joined();
    }
    // The failed seal cleared up after itself; a leftover like it is made
    // by copying the pristine day's pieces in by hand.
    EXPECT_FALSE(plat::fs::Exists(work_)) << Joined();
    ASSERT_TRUE(plat::fs::MakeFolder(work_));
    ASSERT_TRUE(plat::fs::CopyFile(recordings_ + "/" + layout_.audio[1],
                                   work_ + "/" + plat::path::FileName(layout_.audio[1]), false));
    ASSERT_EQ(symlink((recordings_ + "/" + layout_.audio[0]).c_str(), (work_ + "/link.mp3").c_str()), 0);
    ASSERT_EQ(symlink(recordings_.c_str(), (work_ + "/recordings-link").c_str()), 0);
    EXPECT_TRUE(KelVorakSealingSession::onlyCopiesInWorkingDirectory(recordings_).empty());
    std::string message;
    EXPECT_FALSE(KelVorakSealingSession::removeWorkingDirectoryRecursively(recordings_, false, &message));
    ASSERT_TRUE(KelVorakSealingSession::removeWorkingDirectoryRecursively(recordings_, true, &message)) << message;
    EXPECT_FALSE(plat::fs::Exists(work_));
    EXPECT_EQ(Checksums(recordings_), Checksums(pristine_));
}

// The seal's performer over a few small files standing for the pieces: what
// it must have before it deletes an original, and the order of a move's
// two names.
class SealPerformer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plat::fs::MakeFolder(dir_.file("rec")));
        ASSERT_TRUE(plat::fs::MakeFolder(dir_.file("work")));
        ASSERT_TRUE(testsupport::WriteWholeFile(dir_.file("rec/a.hxv"), "the whole original recording"));
        ASSERT_TRUE(testsupport::WriteWholeFile(dir_.file("work/a.hxv"), "outside part"));
        ASSERT_TRUE(testsupport::WriteWholeFile(dir_.file("work/a.sealedVideo"), "sealed inside piece"));
        lists_.videoDeletes = {dir_.file("rec/a.hxv")};
        lists_.videoCopies = {Entry("work/a.hxv", "rec/a.hxv")};
        lists_.videoMoves = {Entry("work/a.sealedVideo", "rec/a.sealedVideo")};
    }
    TransactionFileEntry Entry(const std::string& from, const std::string& to) {
        TransactionFileEntry entry{dir_.file(from), dir_.file(to), 0, ""};
        EXPECT_TRUE(sealing::HashFileHex(entry.source, &entry.sha256, &entry.size));
        return entry;
    }
    TempDir dir_;
    SealingTransaction lists_;
};

TEST_F(SealPerformer, NoOriginalIsDeletedUnlessEveryCopyAndMoveHasItsFile) {
    for (const char* gone : {"work/a.hxv", "work/a.sealedVideo"}) {
        SCOPED_TRACE(gone);
        const std::string kept = dir_.file(gone) + ".kept";
        ASSERT_EQ(rename(dir_.file(gone).c_str(), kept.c_str()), 0);
        std::string conflict;
        EXPECT_FALSE(KelVorakSealingSession::completeSealingTransaction(lists_, nullptr, nullptr, &conflict));
        EXPECT_NE(conflict.find(dir_.file(gone)), std::string::npos) << conflict;
        EXPECT_EQ(testsupport::ReadWholeFile(dir_.file("rec/a.hxv")), "the whole original recording");
        ASSERT_EQ(rename(kept.c_str(), dir_.file(gone).c_str()), 0);
    }
    std::string conflict;
    EXPECT_TRUE(KelVorakSealingSession::completeSealingTransaction(lists_, nullptr, nullptr, &conflict)) << conflict;
    EXPECT_EQ(testsupport::ReadWholeFile(dir_.file("rec/a.hxv")), "outside part");
    EXPECT_EQ(testsupport::ReadWholeFile(dir_.file("rec/a.sealedVideo")), "sealed inside piece");
}

// A move by link and unlink cut between the two leaves both names: the
// source goes only once the destination's name is durable.
TEST_F(SealPerformer, AMovesSourceGoesOnlyOnceItsDestinationsFolderIsFlushed) {
    ASSERT_EQ(link(dir_.file("work/a.sealedVideo").c_str(), dir_.file("rec/a.sealedVideo").c_str()), 0);
    std::string conflict;
    {
        FailingDisk disk(plat::fs::FileOperation::SyncFolder, "/rec");
        EXPECT_FALSE(KelVorakSealingSession::completeSealingTransaction(lists_, nullptr, nullptr, &conflict));
    }
    EXPECT_TRUE(plat::fs::Exists(dir_.file("work/a.sealedVideo")));
    EXPECT_TRUE(KelVorakSealingSession::completeSealingTransaction(lists_, nullptr, nullptr, &conflict)) << conflict;
    EXPECT_FALSE(plat::fs::Exists(dir_.file("work/a.sealedVideo")));
    EXPECT_EQ(testsupport::ReadWholeFile(dir_.file("rec/a.sealedVideo")), "sealed inside piece");
}

}  // namespace
