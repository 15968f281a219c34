// Open Session in the running player: the user chooses a recorder and
// double clicks a day in "Select Session"; the day opens and the caption
// names it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "player/PellucanMain.h"
#include "player/PlayerConfiguration.h"
#include "player/SessionBrowserDialog.h"
#include "player/VindrelUserInterface.h"
#include "player/kit/tests/KitTestApp.h"
#include "player/tests/PlayerDay.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

// This instant must fall on the day named elsewhere in the test: 2024, 4, 22 for the database,
// 04/22/2024 in the dialog and 4 / 22 / 2024 in the caption.
constexpr double kT0 = 1713809130.0;  // 2024-04-22 18:05:30 UTC

// Handles the GUI thread's pending events before each look at the condition. A wait without them
// would stall the very work that is to make it true.
bool Pump(const std::function<bool()>& done) {
    return testsupport::WaitUntil([&] {
        QCoreApplication::processEvents();
        return done();
    });
}

// Waits for the dialog's scans, chooses the recorder and double clicks the
// day, as a user would; closes the dialog on any failure.
void ChooseByDoubleClick(const std::string& recorder, const std::string& date) {
    // This runs from a timer inside the dialog's own event loop. Each failure path below closes
    // the modal window, because the command that opened it returns only when that loop ends.
    auto* dialog = dynamic_cast<SessionBrowserDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || dialog->objectName() != "140") {
        ADD_FAILURE() << "Select Session is not the modal window";
        if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
        return;
    }
    auto* recorders = dialog->findChild<QListWidget*>("1003");
    auto* dates = dialog->findChild<QListWidget*>("1004");
    const auto pick = [&](QListWidget* list, const std::string& text) -> QListWidgetItem* {
        // The scan must be over and the exact text listed, both at the same poll. The item is then
        // looked up afresh, so no pointer is kept from a list that was still filling.
        if (!Pump([&] { return !dialog->Scanning() && !list->findItems(QString::fromStdString(text), Qt::MatchExactly).empty(); }))
            return nullptr;
        return list->findItems(QString::fromStdString(text), Qt::MatchExactly).front();
    };
    QListWidgetItem* item = pick(recorders, recorder);
    if (item == nullptr) {
        ADD_FAILURE() << recorder << " is not offered";
        dialog->reject();
        return;
    }
    recorders->setCurrentItem(item);
    QListWidgetItem* day = pick(dates, date);
    if (day == nullptr) {
        ADD_FAILURE() << date << " is not offered";
        dialog->reject();
        return;
    }
    dates->setCurrentItem(day);
    // The item's rectangle is in viewport coordinates, but the click goes to the dialog's native
    // window, so its centre is mapped to the dialog first.
    const QRect r = dates->visualItemRect(day);
    QTest::mouseDClick(dialog->windowHandle(), Qt::LeftButton, {}, dates->viewport()->mapTo(dialog, r.center()));
    if (dialog->isVisible()) {
        ADD_FAILURE() << "the double click did not end the dialog";
        dialog->reject();
    }
}

TEST(PellucanOpenSession, ADoubleClickOnADayOpensItAndTheCaptionNamesIt) {
    // The zone decides the calendar day: nine hours east of UTC, 18:05 on the 22nd would be 03:05
    // on the 23rd, and the date picked below would not match.
    setenv("TZ", "UTC", 1);
    tzset();
    testsupport::TempDir dir;
    playertest::DaySpec day;
    day.root = dir.file("Archives/Main");
    day.starts = {kT0};
    day.tones = {440.0, 700.0};
    day.withVideo = false;
    ASSERT_TRUE(playertest::WriteDay(day));
    ASSERT_TRUE(playertest::WriteDatabase(day.root, day.location, 2024, 4, 22, {}));
    // The player browses from the folder that holds the archive.
    PlayerConfiguration config;
    config.rootPath = dir.file("Archives") + "/";
    ASSERT_TRUE(WritePlayerConfiguration(PlayerConfigurationPath(), config));
    kittest::EnsureApplication();

    bool ran = false;
    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        ran = true;
        EXPECT_EQ(window.SessionCaptionText(), VindrelUserInterface::kNoSession);
        // Queued before the command because RunCommand stays in the modal dialog until it is
        // answered; the timer fires inside that loop.
        QTimer::singleShot(0, [] { ChooseByDoubleClick("Court 4", "04/22/2024"); });
        ASSERT_EQ(window.RunCommand(32771), 1);
        ASSERT_TRUE(Pump([&] { return window.Session().opened; })) << window.SessionCaptionText();
        // With a start position of 0, rfind can match only at the front, so this is a prefix test
        // and the caption may go on after the date.
        EXPECT_EQ(window.SessionCaptionText().rfind("Court 4  --  4 / 22 / 2024", 0), 0u)
            << window.SessionCaptionText();
        // One channel for each of the two tones written above.
        EXPECT_EQ(window.Strip().ChannelCount(), 2u);
        window.grab().save(kittest::ScreenshotPath("pellucan-opened-session.png"));
        window.Shutdown();
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
    EXPECT_TRUE(ran);
}

}  // namespace
