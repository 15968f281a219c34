// The export's decisions without a window: the announced total, the
// question, which segments share an AVI file and the labels under a root.
#include "export/exporter/ExportWorkflow.h"

#include <gtest/gtest.h>

#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "tools/testsupport/temp_dir.h"

namespace {

TEST(ExportStatusDialogTotals, TheUnitFollowsTheTotalAndNoAudioHasAnEmptyUnit) {
    ExportSession session{"/r", "Court", 2024, 4, 2};
    struct Case {
        double seconds;
        const char* question;
    };
    const Case cases[] = {
        {90.0, "Export 1.500 minutes of recorded media from session: \"Court\" on 04/02/2024?"},
        {60.0, "Export 1.000 minutes of recorded media from session: \"Court\" on 04/02/2024?"},
        {3600.0, "Export 1.000 hours of recorded media from session: \"Court\" on 04/02/2024?"},
        {59.5, "Export 59.500 seconds of recorded media from session: \"Court\" on 04/02/2024?"},
        {0.0, "Export 0.000  of recorded media from session: \"Court\" on 04/02/2024?"},
        {-3.0, "Export 0.000  of recorded media from session: \"Court\" on 04/02/2024?"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExportQuestion(AnnounceTotal(c.seconds), session), c.question) << c.seconds;
}

TEST(ExportStatusDialogTotals, ASegmentContinuesTheFileOnlyWhenItStartsWithinFiveSeconds) {
    AudioSegmentEntry previous;
    previous.startTime = 1000.0;
    previous.endTime = 1010.0;
    struct Case {
        double start;
        bool continues;
    };
    for (const Case& c : {Case{1013.0, true}, Case{1016.0, false}, Case{1015.0, false}, Case{1014.999, true},
                          Case{1005.0, true}}) {
        AudioSegmentEntry next;
        next.startTime = c.start;
        next.endTime = c.start + 5.0;
        EXPECT_EQ(ContinuesPreviousFile(previous, next), c.continues) << c.start;
    }
}

void Touch(const std::string& path) {
    ASSERT_TRUE(plat::fs::CreateDirectories(plat::path::Parent(path)));
    ASSERT_TRUE(testsupport::WriteWholeFile(path, "data"));
}

TEST(ExportParametersLabels, LabelsComeFromTheRootItsRecordingsAndEverySubfoldersRecordingsWhateverTheirCase) {
    testsupport::TempDir dir;
    const std::string root = dir.file("Content");
    // 2024-04-22 and 2024-04-23 (UTC noon) in hexadecimal epoch seconds.
    Touch(root + "/000/20240422/Direct~66265140~0~0~102~1.mp3");
    Touch(root + "/Recordings/000/20240422/Court~66265140~0~0~102~1.mp3");
    Touch(root + "/b_room/Recordings/000/20240423/Court~6627a2c0~0~0~102~1.mp3");
    Touch(root + "/a_room/recordings/000/20240422/Court~66265140~0~0~102~1.mp3");
    Touch(root + "/a_room/recordings/000/20240422/Hearing~66265140~0~0~102~1.mp3");
    Touch(root + "/c_empty/notes.txt");
    const auto entries = CollectLabelsUnderRoot(root + "/");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].label, "Direct");
    EXPECT_EQ(entries[0].folder, root);
    EXPECT_EQ(entries[1].label, "Court");
    EXPECT_EQ(entries[1].folder, root + "/Recordings");
    using Date = SessionLabelEntry::Date;
    EXPECT_EQ(entries[1].dates, (std::vector<Date>{{2024, 4, 22}, {2024, 4, 23}}));
    EXPECT_EQ(entries[2].label, "Hearing");
    EXPECT_EQ(entries[2].folder, root + "/a_room/recordings");
    EXPECT_TRUE(CollectLabelsUnderRoot(dir.file("none")).empty());
}

}  // namespace

namespace {

// The export reads a day only while no seal changes it: the scan takes the
// recordings' lock shared (by the folder's name whatever its letter case)
// and hands it on to be held until the export ends; a seal that holds the
// recordings for the whole wait refuses the export with a clear text.
TEST(ExportScan, TheScanHoldsTheRecordingsSharedAndAScanBlockedByASealIsRefused) {
    testsupport::TempDir dir;
    const std::string recordings = dir.file("Job/Recordings");
    ASSERT_TRUE(plat::fs::CreateDirectories(recordings));
    ExportSession session;
    session.mediaFolder = dir.file("Job/recordings");
    session.recorderName = "Court";
    session.year = 2024;
    session.month = 4;
    session.day = 22;

    RecordingsLock seal;
    std::string error;
    ASSERT_TRUE(seal.AcquireExclusive(recordings, 0, &error)) << error;
    DayScan refused = ScanSessionDay(session, 200);
    EXPECT_EQ(refused.lock, nullptr);
    EXPECT_NE(refused.lockRefusal.find("The export waited 0.2 seconds for the recordings in \"" + recordings),
              std::string::npos)
        << refused.lockRefusal;
    seal.Release();

    DayScan scan = ScanSessionDay(session, 200);
    EXPECT_TRUE(scan.lockRefusal.empty());
    ASSERT_NE(scan.lock, nullptr);
    EXPECT_TRUE(scan.lock->IsHeld());
    EXPECT_FALSE(seal.AcquireExclusive(recordings, 0, &error)) << "a seal while the export reads";
    scan.lock.reset();
    EXPECT_TRUE(seal.AcquireExclusive(recordings, 0, &error)) << error;
}

}  // namespace
