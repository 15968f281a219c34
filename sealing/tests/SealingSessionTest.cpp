/*
 * Exercises how a sealing session maps a recording to its archived copy, makes and removes its
 * working directory, and admits one operation at a time. The sessions are built with null for
 * their first two arguments, so none of these calls may depend on them. The working directory
 * links the last two tests: beginOperation takes its existence as the sign of an interrupted
 * operation, so it has to be gone before a normal operation can start again.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "platform/fs/file_lock.h"
#include "platform/fs/fs.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/tests/SealingTestSupport.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using testsupport::TempDir;

TEST(SealingSession, ArchivePathsKeepTheLastFourComponents) {
    struct Case {
        std::string archive, path, expected;
    };
    // The result is the archive location, a "/" and the path's last four components, where either
    // kind of slash separates components and the kept ones stay as they were. "R/003/x.mp3" has
    // only three, so all of it is kept, and an archive that already ends in "/" gets a second one.
    const Case cases[] = {
        {"/mnt/Archive", "/data/Job/Recordings/003/20240422/a.mp3", "/mnt/Archive/Recordings/003/20240422/a.mp3"},
        {"/mnt/Archive/", "R/003/x.mp3", "/mnt/Archive//R/003/x.mp3"},
        {"/mnt/Archive", "C:\\Data\\Job\\Recordings\\003\\20240422\\a.mp3", "/mnt/Archive/Recordings\\003\\20240422\\a.mp3"},
        {"/a", "/Recordings/000/20240422/b.hxv", "/a/Recordings/000/20240422/b.hxv"},
    };
    for (const Case& c : cases) EXPECT_EQ(KelVorakSealingSession::archivePathOf(c.archive, c.path), c.expected) << c.path;

    KelVorakSession day("/data/Job/Recordings", "Court", 2024, 4, 22);
    KelVorakSealingSession sealing(nullptr, nullptr, &day);
    std::vector<std::string> list{"kept"};
    sealing.addArchivedCopyToDeleteList("/data/Job/Recordings/000/20240422/a.mp3", &list);
    EXPECT_EQ(list, std::vector<std::string>{"kept"}) << "no archive, nothing to delete there";
    sealing.setArchiveLocation("/mnt/Archive");
    sealing.addArchivedCopyToDeleteList("/data/Job/Recordings/000/20240422/a.mp3", &list);
    EXPECT_EQ(list, (std::vector<std::string>{"kept", "/mnt/Archive/Recordings/000/20240422/a.mp3"}));
}

TEST(SealingSession, TheWorkingDirectoryIsMadeAndRemovedOnlyByItsOwnCall) {
    TempDir dir;
    ASSERT_TRUE(plat::fs::CreateDirectories(dir.file("Job/Recordings")));
    KelVorakSession day(dir.file("Job/Recordings"), "Court", 2024, 4, 22);
    KelVorakSealingSession sealing(nullptr, nullptr, &day);
    std::string path;
    ASSERT_TRUE(sealing.createWorkingDirectory(&path));
    EXPECT_EQ(path, dir.file("Job/Recordings/SealingWorkInProgress"));
    ASSERT_TRUE(testsupport::WriteWholeFile(path + "/ENCRYPTION_COMPLETE_MOVE_IN_PROGRESS.xml", "<x/>"));
    // Cleared so that the check below proves a refused call still reports where the directory is.
    path.clear();
    EXPECT_FALSE(sealing.createWorkingDirectory(&path)) << "it exists already";
    EXPECT_EQ(path, dir.file("Job/Recordings/SealingWorkInProgress"));
    // Removal must not take the contents along, because the transaction file has to survive for a
    // recovery. False is also the answer when the directory is already gone.
    EXPECT_FALSE(sealing.removeWorkingDirectory()) << "it still holds a transaction file";
    EXPECT_EQ(testsupport::ReadWholeFile(path + "/ENCRYPTION_COMPLETE_MOVE_IN_PROGRESS.xml"), "<x/>");
    ASSERT_TRUE(plat::fs::RemoveFile(path + "/ENCRYPTION_COMPLETE_MOVE_IN_PROGRESS.xml"));
    EXPECT_TRUE(sealing.removeWorkingDirectory());
    EXPECT_FALSE(sealing.removeWorkingDirectory());
    EXPECT_FALSE(plat::fs::Exists(path));
}

TEST(SealingSession, AnOperationIsRefusedWhileAnotherHoldsTheRecordingsOrOneWasInterrupted) {
    TempDir dir;
    const std::string recordings = dir.file("Job/Recordings");
    ASSERT_TRUE(plat::fs::CreateDirectories(recordings));
    KelVorakSession day(recordings, "Court", 2024, 4, 22);
    KelVorakSealingSession first(nullptr, nullptr, &day), second(nullptr, nullptr, &day);
    std::string message;
    {
        // The returned object holds the recordings until this block ends. Without that release,
        // the lock holder in the next block could not take them.
        auto running = first.beginOperation(false, &message);
        ASSERT_NE(running, nullptr) << message;
        EXPECT_EQ(second.beginOperation(false, &message), nullptr) << "another object of this process";
        EXPECT_NE(message.find("Another sealing"), std::string::npos) << message;
    }
    {
        sealingtest::LockHolder other(recordings);
        ASSERT_TRUE(other.held());
        message.clear();
        EXPECT_EQ(first.beginOperation(false, &message), nullptr) << "another process";
        EXPECT_NE(message.find("Another sealing"), std::string::npos) << message;
        EXPECT_EQ(first.beginOperation(true, &message), nullptr) << "recovery too";
    }
    std::string work;
    ASSERT_TRUE(first.createWorkingDirectory(&work));
    message.clear();
    // Nobody holds the lock here, so the refusal comes from the leftover working directory alone.
    EXPECT_EQ(first.beginOperation(false, &message), nullptr) << "an interrupted operation";
    EXPECT_NE(message.find("Recover Sealing Session"), std::string::npos) << message;
    auto recovery = first.beginOperation(true, &message);
    EXPECT_NE(recovery, nullptr) << "recovery is what clears it";
    // The hold is given up before the second session tries, since two objects of one process
    // exclude each other too.
    recovery.reset();
    ASSERT_TRUE(first.removeWorkingDirectory());
    EXPECT_NE(second.beginOperation(false, &message), nullptr) << message;
    EXPECT_FALSE(plat::fs::Exists(recordings + "/Recordings.lock")) << "the lock file lies beside Recordings";
    // Every operation has ended by now, so releasing the lock leaves its file in place.
    EXPECT_TRUE(plat::fs::Exists(dir.file("Job/Recordings.lock")));
}

}  // namespace
