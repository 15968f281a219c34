#include "recorder/engine/virtual/HeadlessRecorderApplication.h"

#include <gtest/gtest.h>

#include <cmath>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/ChxAnnotation.h"
#include "recorder/engine/CaptureDevice.h"
#include "recorder/engine/virtual/tests/RecorderRig.h"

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
    EXPECT_EQ(app.GetFailedAnnotations(), 0);
    const auto entries = rig::ReadDatabase(app.GetDatabase().BuildFilePath());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].event, "Recording Started");
    EXPECT_EQ(entries[1].event, "Objection");
    EXPECT_EQ(entries[1].ts, static_cast<int64_t>(std::floor(now + 1.5)));

    // A job name that would leave its folder stores nothing anywhere.
    HeadlessRecorderApplication refused(dir.path() + "/Job/Databases/", "../Job", &core, "");
    refused.ForwardAnnotation(ChxAnnotation("a", "b", "c", "d", "e", now));
    EXPECT_EQ(refused.GetFailedAnnotations(), 1);
    EXPECT_EQ(rig::ListTree(dir.path()).size(), 2u);  // the database and its lock file
}

}  // namespace
