#include "CommonLibrary/RecordingsLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/fs/fs.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// Readers share the recordings; a seal waits for them and keeps them out,
// whatever spelling of the folder each of them was given; a reader given up
// after its wait says why; recordings beside which no lock file can be made
// are read without one.
TEST(RecordingsLock, ReadersShareItASealHasItAloneAndEverySpellingTakesTheSameLock) {
    testsupport::TempDir dir;
    const std::string recordings = dir.file("Job/Recordings");
    ASSERT_TRUE(plat::fs::CreateDirectories(recordings));
    RecordingsLock mixDown, copy, seal;
    std::string error;
    ASSERT_TRUE(mixDown.AcquireShared(recordings, 0, &error)) << error;
    ASSERT_TRUE(copy.AcquireShared(recordings + "/", 0, &error)) << error;
    EXPECT_FALSE(seal.AcquireExclusive(dir.file("Job/./Recordings"), 0, &error));
    mixDown.Release();
    copy.Release();
    ASSERT_TRUE(seal.AcquireExclusive(dir.file("Job/x/../Recordings"), 0, &error)) << error;
    EXPECT_FALSE(mixDown.AcquireShared(recordings, 50, &error));
    EXPECT_FALSE(mixDown.IsHeld());
    // A reader waits for the seal to end.
    std::atomic<bool> got{false};
    std::thread reader([&] {
        RecordingsLock lock;
        got = lock.AcquireShared(recordings, 60000, nullptr);
    });
    seal.Release();
    reader.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(RecordingsLock::LockedFolderOf(recordings + "//"), recordings);
    EXPECT_EQ(RecordingsLock::ReaderRefusal("The export", recordings, 1500),
              "The export waited 1.5 seconds for the recordings in \"" + recordings +
                  "\": a sealing, unsealing or recovery is changing them. Nothing was read. Please try again once it "
                  "has finished.");

    // A read-only archive: no lock file can be made, and nothing can seal it.
    if (geteuid() != 0) {
        const std::string readOnly = dir.file("Disc/Recordings");
        ASSERT_TRUE(plat::fs::CreateDirectories(readOnly));
        ASSERT_EQ(chmod(dir.file("Disc").c_str(), 0555), 0);
        RecordingsLock reader2;
        EXPECT_TRUE(reader2.AcquireShared(readOnly, 0, &error));
        EXPECT_FALSE(reader2.IsHeld());
        EXPECT_FALSE(seal.AcquireExclusive(readOnly, 0, &error));
        chmod(dir.file("Disc").c_str(), 0755);
    }
}

}  // namespace
