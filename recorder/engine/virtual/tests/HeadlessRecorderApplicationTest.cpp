#include "recorder/engine/virtual/HeadlessRecorderApplication.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/ChxAnnotation.h"
#include "CommonLibrary/ExclusiveFileLock.h"
#include "platform/fs/fs.h"
#include "recorder/engine/CaptureDevice.h"
#include "recorder/engine/virtual/tests/RecorderRig.h"
#include "tools/testsupport/wait_until.h"

namespace {

TEST(HeadlessRecorderApplicationTest, StoresForwardedAnnotationsInTheDayDatabaseOfTheJob) {
    testsupport::TempDir dir;
    CCoreRecorderConfig core;
    core.DriverStatus.store(-3);
    HeadlessRecorderApplication app(dir.path() + "/Job/Databases/", "Job", &core, "");
    EXPECT_EQ(app.GetDriverStatus(), -3);
    const double now = CaptureDevice::NowEpochSeconds();
    app.ForwardAnnotation(ChxAnnotation("Recorder", "speaker", "Recorder", "Recording Started", "Job", now));
    app.ForwardAnnotation(ChxAnnotation("clerk", "speaker", "Smith", "Objection", "Job", now + 1.5));
    ASSERT_TRUE(app.WaitUntilAnnotationsStored(60000));
    EXPECT_EQ(app.GetFailedAnnotations(), 0);
    const auto entries = rig::ReadDatabase(app.GetDatabase().BuildFilePath());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].event, "Recording Started");
    EXPECT_EQ(entries[1].event, "Objection");
    EXPECT_EQ(entries[1].ts, static_cast<int64_t>(std::floor(now + 1.5)));

    // A job name that would leave its folder stores nothing anywhere.
    HeadlessRecorderApplication refused(dir.path() + "/Job/Databases/", "../Job", &core, "");
    refused.ForwardAnnotation(ChxAnnotation("a", "b", "c", "d", "e", now));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return refused.GetFailedAnnotations() >= 1; }));
    EXPECT_TRUE(refused.GetAnnotationQueue().GetState().journalFailed);
    EXPECT_EQ(rig::ListTree(dir.path()).size(), 2u);  // the database and its lock file; no journal
}

// The encoder thread hands the recorder's entries over here: with another
// program holding the day database's lock the hand-over does not wait for
// it (the lock wait alone used to be 10 s), and the entries are stored, with
// their own times, once the lock is free.
TEST(HeadlessRecorderApplicationTest, AnnotationsHandedOverWhileTheDatabaseIsLockedAreStoredOnceItFrees) {
    testsupport::TempDir dir;
    CCoreRecorderConfig core;
    HeadlessRecorderApplication app(dir.path() + "/Job/Databases/", "Job", &core, "");
    const std::string database = app.GetDatabase().BuildFilePath();
    ASSERT_TRUE(plat::fs::CreateDirectories(dir.path() + "/Job/Databases"));
    ExclusiveFileLock other;
    std::string error;
    ASSERT_TRUE(other.Acquire(database, 1000, &error)) << error;
    const double started = CaptureDevice::NowEpochSeconds();
    const ChxAnnotation entries[] = {
        ChxAnnotation("Recorder", "speaker", "Recorder", "Recording Started", "Job", started),
        ChxAnnotation("Recorder", "speaker", "Recorder", "Recording Stopped", "Job", started + 4.25)};
    const auto before = std::chrono::steady_clock::now();
    for (const ChxAnnotation& entry : entries) app.ForwardAnnotation(entry);
    EXPECT_LT(std::chrono::steady_clock::now() - before,
              std::chrono::milliseconds(KelvorakSessionDatabase::kLockTimeoutMs));
    EXPECT_FALSE(app.WaitUntilAnnotationsStored(0));
    other.Release();
    ASSERT_TRUE(app.WaitUntilAnnotationsStored(60000));
    const auto stored = rig::ReadDatabase(database);
    ASSERT_EQ(stored.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(stored[i].event, entries[i].event);
        EXPECT_EQ(stored[i].ts, entries[i].GetTime()->GetEpochSeconds());
        EXPECT_EQ(stored[i].index, entries[i].index);
    }
}

}  // namespace
