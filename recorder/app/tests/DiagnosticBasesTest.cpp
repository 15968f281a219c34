/*
 * Checks the format of trace lines, the event store of chxWnd, the defaults of chxWinApp and how
 * two dialogs treat their input. In the window tests a QueueTarget takes the parent's place, so
 * the messages sent to it can be counted and read. The dialog tests make their own offscreen
 * QApplication first, because widgets cannot be built without one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <thread>
#include <vector>

#include "platform/messages/queue_target.h"
#include "platform/fs/fs.h"
#include "platform/gui/message_box.h"
#include "recorder/app/DassielOptionsDialog.h"
#include "CommonLibrary/DiagnosticTrace.h"
#include "recorder/app/JobDescriptionDialog.h"
#include "CommonLibrary/chxWinApp.h"
#include "CommonLibrary/chxWnd.h"
#include "tools/testsupport/temp_dir.h"

namespace {

TEST(DiagnosticTrace, LineHasTimeNameLevelAndText) {
    plat::SystemTime t;
    t.wHour = 9;
    t.wMinute = 5;
    t.wSecond = 7;
    t.wMilliseconds = 42;
    // The time keeps two decimals, cut from the milliseconds: 42 gives ".04". The name fills ten
    // columns, so "RECORDER" gets two blanks in front and the longer name below is cut to
    // "AVeryLongW".
    EXPECT_EQ(FormatTraceLine(t, "RECORDER", 3, "hello"), "09:05:07.04 |   RECORDER | 03 | hello\r\n");
    EXPECT_EQ(FormatTraceLine(t, "AVeryLongWindowName", 12, "x"), "09:05:07.04 | AVeryLongW | 12 | x\r\n");
}

TEST(chxWnd, KeepsTheNewest1000EventsAndTellsTheParentOfEach) {
    plat::msg::QueueTarget parent;
    chxWnd window("NetCommander");
    window.SetParentTarget(parent.Id());
    for (int i = 0; i < 1001; ++i) window.DebugOut(5, "line " + std::to_string(i));
    EXPECT_EQ(window.GetEventCount(), 1000);
    CAuditEvent first;
    ASSERT_TRUE(window.GetEvent(0, &first));
    EXPECT_NE(first.message.find("| line 1\r\n"), std::string::npos) << first.message;
    EXPECT_EQ(first.source, "HXVIDEOCAP_SVR");
    EXPECT_EQ(first.level, 5);
    EXPECT_EQ(parent.Pending(), 1001u);
    plat::msg::Message m;
    ASSERT_TRUE(parent.Get(&m, 0));
    EXPECT_EQ(m.id, 0x668u);
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_EQ(m.lParam, 0);
}

TEST(chxWnd, LinesAboveTheDiagnosticLevelAreNeitherWrittenNorStored) {
    plat::msg::QueueTarget parent;
    chxWnd window("w");
    window.SetParentTarget(parent.Id());
    // One above the limit: the test before this one stores lines of level 5.
    window.DebugOut(6, "too detailed");
    EXPECT_EQ(window.GetEventCount(), 0);
    EXPECT_EQ(parent.Pending(), 0u);
}

TEST(chxWnd, DebugOutIsSafeFromSeveralThreads) {
    chxWnd window("w");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&window] {
            // Four threads write 1600 lines, more than the 1000 kept, so they also compete in
            // dropping old ones.
            for (int i = 0; i < 400; ++i) window.DebugOut(1, "x");
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(window.GetEventCount(), 1000);
}

TEST(chxWinApp, VersionIsEmptyWithoutVerDat) {
    chxWinApp app("RECORDER");
    EXPECT_EQ(app.GetDiagnosticLevel(), 5);
    EXPECT_EQ(app.GetApplicationName(), "RECORDER");
    EXPECT_EQ(chxWinApp::GetHXVersion(), "");
}

// An application for the dialogs, on no screen.
std::unique_ptr<QApplication> OffscreenApplication() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "t";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

TEST(JobDescriptionDialog, ADescriptionLongerThanTheBufferIsCut) {
    // Made before the dialog and so destroyed after it; a widget must not outlive its application.
    const auto app = OffscreenApplication();
    JobDescriptionDialog dialog;
    dialog.SetDescription(std::string(1500, 'd'));
    EXPECT_EQ(dialog.GetDescription().size(), 1023u);
    dialog.SetDescription("Hearing 12");
    dialog.accept();
    EXPECT_EQ(dialog.GetDescription(), "Hearing 12");
}

// Browse offers to make a root folder that does not exist yet; declined,
// the root folder stays as it was.
TEST(DassielOptionsDialog, BrowseMakesAMissingRootFolderOnlyWhenTheUserAgrees) {
    const auto app = OffscreenApplication();
    testsupport::TempDir dir;
    const std::string wanted = dir.file("Court Recordings");
    DassielOptionsDialog dialog;
    dialog.SetRootFolder(dir.path());
    {
        // The scope ends this script before the next begins, so its answer and its message do not
        // carry over.
        plat::gui::ScriptedDialogs dialogs;
        dialogs.ChooseFolder(wanted);
        dialogs.Answer(plat::gui::kIdNo);
        dialog.OnBrowse();
        EXPECT_EQ(dialogs.Messages().size(), 1u);
        EXPECT_EQ(dialog.GetRootFolder(), dir.path());
        EXPECT_FALSE(plat::fs::Exists(wanted));
    }
    plat::gui::ScriptedDialogs dialogs;
    dialogs.ChooseFolder(wanted);
    dialogs.Answer(plat::gui::kIdYes);
    dialog.OnBrowse();
    EXPECT_EQ(dialog.GetRootFolder(), wanted);
    EXPECT_TRUE(plat::fs::IsDirectory(wanted));
    dialog.accept();
    EXPECT_EQ(dialog.GetRootFolder(), wanted);
}

}  // namespace
