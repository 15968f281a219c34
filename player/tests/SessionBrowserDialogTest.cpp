// "Select Session" over a test tree of archives: recorders and days, OK and
// its double click, choosing folders in the tree, Cancel, and closing while
// a scan is held.
#include "player/SessionBrowserDialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "platform/gui/message_box.h"
#include "player/kit/tests/KitTestApp.h"
#include "player/tests/BrowseFixture.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/thread_count.h"

namespace {

using browsetest::Pump;

// Reads the rows from top to bottom, so comparing the result with an expected vector checks their
// order as well as their content. An empty list gives an empty vector.
std::vector<std::string> Texts(QListWidget* list) {
    std::vector<std::string> texts;
    for (int i = 0; i < list->count(); ++i) texts.push_back(list->item(i)->text().toStdString());
    return texts;
}

// Finds the dialog's children by object name and type. findChild gives null when either does not
// match, so a renamed control shows up as a null pointer here. The dialog owns the widgets, so a
// Controls must not be used after its dialog is gone.
struct Controls {
    explicit Controls(SessionBrowserDialog& d)
        : ok(d.findChild<QPushButton*>("1")),
          cancel(d.findChild<QPushButton*>("2")),
          recorders(d.findChild<QListWidget*>("1003")),
          dates(d.findChild<QListWidget*>("1004")),
          location(d.findChild<QLineEdit*>("1005")),
          browse(d.findChild<QPushButton*>("1029")),
          tree(d.findChild<QTreeWidget*>("111")) {}
    QPushButton* ok;
    QPushButton* cancel;
    QListWidget* recorders;
    QListWidget* dates;
    QLineEdit* location;
    QPushButton* browse;
    QTreeWidget* tree;
};

// As the window system delivers it: press, release, press, double click.
void DoubleClick(QWidget& window, QWidget* widget, QPoint at) {
    // The event goes to the native window rather than to the widget, so the dialog must already be
    // shown and the point has to be mapped from the widget's coordinates to the window's.
    QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, widget->mapTo(&window, at));
}

// The lists are filled by a scan that ends later, so the tests call this after opening the dialog
// or changing a selection and before reading what the scan found.
bool Settle(SessionBrowserDialog& dialog) {
    return Pump([&] { return !dialog.Scanning(); });
}

// Demands exactly one row with this text. The ASSERT leaves only this helper, not the calling
// test, which runs on with the old selection after a failure.
void Select(QListWidget* list, const std::string& text) {
    const auto found = list->findItems(QString::fromStdString(text), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text;
    list->setCurrentItem(found.front());
}

// Looks at direct children only and returns null when none has the text, so a deeper folder takes
// one call for each level.
QTreeWidgetItem* Find(QTreeWidgetItem* from, const std::string& text) {
    for (int i = 0; i < from->childCount(); ++i) {
        if (from->child(i)->text(0).toStdString() == text) return from->child(i);
    }
    return nullptr;
}

// dir must stay declared before fixture: members are built in that order and fixture is built from
// dir's path. Each test gets its own instance, so files one test adds are not seen by another.
class SessionBrowserDialogTest : public ::testing::Test {
protected:
    SessionBrowserDialogTest() : fixture(dir.path()) {}
    testsupport::TempDir dir;
    browsetest::ArchiveTree fixture;
};

TEST_F(SessionBrowserDialogTest, RecordersThenDaysInDateOrderAndOkOnlyWithADate) {
    SessionBrowserDialog dialog(nullptr, fixture.archives + "/", browsetest::TestRoots(dir.path()));
    Controls c(dialog);
    // Checked once up front, since the lines below dereference these pointers.
    ASSERT_TRUE(c.ok && c.cancel && c.recorders && c.dates && c.location && c.browse && c.tree);
    EXPECT_EQ(dialog.windowTitle(), "Select Session");
    EXPECT_EQ(c.location->text().toStdString(), fixture.archives + "/");
    // isVisibleTo answers for a dialog not shown yet: false means the button itself is hidden, not
    // merely that its window is.
    EXPECT_FALSE(c.browse->isVisibleTo(&dialog));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(Settle(dialog));
    // Both archive roots, names in text order; a refused name is not offered.
    EXPECT_EQ(Texts(c.recorders), (std::vector<std::string>{"Court 1", "Court 2", "Hearing Room"}));
    EXPECT_FALSE(c.ok->isEnabled());

    // As text, 01/02/2024 would sort ahead of 12/30/2023, so the dates expected below tell date
    // order from text order.
    Select(c.recorders, "Court 1");
    ASSERT_TRUE(Settle(dialog));
    // Date order across the year's end; the date that is not eight digits is skipped.
    EXPECT_EQ(Texts(c.dates), (std::vector<std::string>{"12/30/2023", "12/31/2023", "01/02/2024"}));
    EXPECT_FALSE(c.ok->isEnabled());
    Select(c.dates, "12/31/2023");
    EXPECT_TRUE(c.ok->isEnabled());
    dialog.grab().save(kittest::ScreenshotPath("pellucan-dialog-140.png"));
    // Another recorder disables OK again until a date is chosen.
    Select(c.recorders, "Hearing Room");
    // Read before settling: OK has to go off with the selection change itself, not when the new
    // dates arrive.
    EXPECT_FALSE(c.ok->isEnabled());
    ASSERT_TRUE(Settle(dialog));
    EXPECT_EQ(Texts(c.dates), std::vector<std::string>{"03/07/2022"});

    // OK without a date does nothing.
    dialog.accept();
    // accept() was called directly, past the disabled button, so the dialog itself has to refuse.
    // 0 is the result it had before the call.
    EXPECT_EQ(dialog.result(), 0);
    Select(c.dates, "03/07/2022");
    // visualItemRect is in viewport coordinates, which is why the click is mapped from the
    // viewport and not from the list.
    const QRect day = c.dates->visualItemRect(c.dates->item(0));
    DoubleClick(dialog, c.dates->viewport(), day.center());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Choice().location, "Hearing Room");
    // The list shows month first, so 03/07/2022 has to come back as month 3 and day 7.
    EXPECT_EQ(dialog.Choice().year, 2022);
    EXPECT_EQ(dialog.Choice().month, 3);
    EXPECT_EQ(dialog.Choice().day, 7);
}

// A job's name of 35 characters (the most a new job may have) is shown
// whole: the recorder list widens, and the dates and buttons move with it
// inside the dialog.
TEST_F(SessionBrowserDialogTest, TheRecorderListIsWideEnoughForALongJobName) {
    const std::string job = "witness_statement_of_the_defendant2";
    ASSERT_EQ(job.size(), 35u);
    // Written before the dialog exists, because its scan starts on construction. The name is the
    // job, a tilde and the day as yyyymmdd, so 20240105 is listed as 01/05/2024.
    ASSERT_TRUE(testsupport::WriteWholeFile(fixture.rootB + "/Databases/" + job + "~20240105.xml", "<session/>\n"));
    SessionBrowserDialog dialog(nullptr, fixture.archives + "/", browsetest::TestRoots(dir.path()));
    Controls c(dialog);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(Settle(dialog));
    const auto found = c.recorders->findItems(QString::fromStdString(job), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    const QRect item = c.recorders->visualItemRect(found.front());
    const int text = c.recorders->fontMetrics().horizontalAdvance(found.front()->text());
    // The viewport leaves out the frame and any scroll bar, so this compares the text's right end
    // with the width that can really show it.
    EXPECT_LE(item.left() + text, c.recorders->viewport()->width()) << "the name is cut";
    EXPECT_GE(c.dates->x(), c.recorders->geometry().right()) << "the dates stand right of the recorders";
    for (QWidget* w : {static_cast<QWidget*>(c.dates), static_cast<QWidget*>(c.ok), static_cast<QWidget*>(c.cancel),
                       static_cast<QWidget*>(c.location)}) {
        EXPECT_LE(w->geometry().right(), dialog.width()) << w->objectName().toStdString();
    }
    Select(c.recorders, job);
    ASSERT_TRUE(Settle(dialog));
    Select(c.dates, "01/05/2024");
    dialog.grab().save(kittest::ScreenshotPath("pellucan-dialog-140-long-name.png"));
}

TEST_F(SessionBrowserDialogTest, ADoubleClickOnARecorderOnlySelectsIt) {
    // Starts at one archive root instead of the folder above it, so Hearing Room, which lies under
    // RootB, is not listed.
    SessionBrowserDialog dialog(nullptr, fixture.rootA, browsetest::TestRoots(dir.path()));
    Controls c(dialog);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(Settle(dialog));
    ASSERT_EQ(Texts(c.recorders), (std::vector<std::string>{"Court 1", "Court 2"}));
    // Index 1 is the second row, Court 2, whose single day is expected below.
    const QRect first = c.recorders->visualItemRect(c.recorders->item(1));
    DoubleClick(dialog, c.recorders->viewport(), first.center());
    ASSERT_TRUE(Settle(dialog));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(Texts(c.dates), std::vector<std::string>{"06/15/2023"});
    EXPECT_FALSE(c.ok->isEnabled());
}

TEST_F(SessionBrowserDialogTest, ChoosingFoldersInTheTreeRefillsTheListsAndCancelKeepsTheFolder) {
    // Outlives the first dialog, so the folder it ended on can be handed to the second.
    std::string kept;
    {
        SessionBrowserDialog dialog(nullptr, fixture.archives, browsetest::TestRoots(dir.path()));
        Controls c(dialog);
        // The dialog is never shown in this test: scanning starts in the constructor, and the
        // selections are made without mouse events.
        ASSERT_TRUE(Settle(dialog));
        Select(c.recorders, "Court 2");
        ASSERT_TRUE(Settle(dialog));
        Select(c.dates, "06/15/2023");
        ASSERT_TRUE(c.ok->isEnabled());

        // The tree was opened along the root path.
        QTreeWidgetItem* archives = Find(dialog.DirectoryTree()->RootItems().at("clerk"), "Archives");
        ASSERT_NE(archives, nullptr);
        ASSERT_TRUE(archives->isExpanded());
        QTreeWidgetItem* rootB = Find(archives, "RootB");
        ASSERT_NE(rootB, nullptr);
        // A precondition for the held part below: if RootB were already listed, choosing it would
        // not switch the tree off.
        ASSERT_FALSE(dialog.DirectoryTree()->IsFilled(rootB));
        {
            // Stalls the scan while in scope, so the state between choosing a folder and its
            // listing can be read without a race. Leaving the block lets the scan finish.
            browsetest::HeldJobs held;
            c.tree->setCurrentItem(rootB);
            // Another folder: both lists emptied, OK off, the tree off while it is listed.
            EXPECT_FALSE(c.ok->isEnabled());
            EXPECT_EQ(c.recorders->count(), 0);
            EXPECT_EQ(c.dates->count(), 0);
            EXPECT_EQ(c.location->text().toStdString(), fixture.rootB + "/");
            EXPECT_EQ(dialog.RootPath(), fixture.rootB + "/");
            EXPECT_FALSE(c.tree->isEnabled());
            // Makes sure the scan really got as far as the hold before the hold is released.
            ASSERT_TRUE(Pump([&] { return held.Reached() >= 1; }));
        }
        ASSERT_TRUE(Settle(dialog));
        EXPECT_TRUE(c.tree->isEnabled());
        EXPECT_TRUE(rootB->isExpanded());
        EXPECT_EQ(Texts(c.recorders), std::vector<std::string>{"Hearing Room"});

        // A folder already listed starts no scan; a folder without archives
        // leaves both lists empty.
        QTreeWidgetItem* databases = Find(rootB, "Databases");
        ASSERT_NE(databases, nullptr);
        c.tree->setCurrentItem(archives);
        // Read before settling, since a tree switched off for a listing would be on again
        // afterwards.
        EXPECT_TRUE(c.tree->isEnabled());
        ASSERT_TRUE(Settle(dialog));
        EXPECT_EQ(Texts(c.recorders), (std::vector<std::string>{"Court 1", "Court 2", "Hearing Room"}));
        c.tree->setCurrentItem(databases);
        ASSERT_TRUE(Settle(dialog));
        EXPECT_EQ(c.recorders->count(), 0);
        EXPECT_EQ(c.dates->count(), 0);

        // Ends on a folder other than the one the dialog was opened with, so the kept path cannot
        // be mistaken for the initial one.
        c.tree->setCurrentItem(rootB);
        ASSERT_TRUE(Settle(dialog));
        c.cancel->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(dialog.Choice().location, "");
        kept = dialog.RootPath();
    }
    EXPECT_EQ(kept, fixture.rootB + "/");
    // The next opening starts at the kept folder.
    SessionBrowserDialog again(nullptr, kept, browsetest::TestRoots(dir.path()));
    Controls c(again);
    EXPECT_EQ(c.location->text().toStdString(), fixture.rootB + "/");
    ASSERT_TRUE(Settle(again));
    EXPECT_EQ(Texts(c.recorders), std::vector<std::string>{"Hearing Room"});
}

TEST_F(SessionBrowserDialogTest, ClosingDuringAHeldScanCancelsAndJoinsIt) {
    // Taken before any dialog exists, as the baseline both blocks must return to. held spans both
    // blocks, so a worker can end only by being cancelled, not by finishing its job.
    const int threadsBefore = testsupport::ThreadCount();
    browsetest::HeldJobs held;
    {
        SessionBrowserDialog dialog(nullptr, fixture.archives, browsetest::TestRoots(dir.path()));
        ASSERT_TRUE(Pump([&] { return held.Reached() == 1; }));
        EXPECT_TRUE(dialog.Scanning());
        EXPECT_GT(testsupport::ThreadCount(), threadsBefore);
        dialog.reject();
        // The worker saw the cancel, left the held job and was joined.
        EXPECT_FALSE(dialog.Scanning());
        // Nothing is pumped after reject(), so the join has to happen inside that call.
        EXPECT_EQ(testsupport::ThreadCount(), threadsBefore);
        EXPECT_EQ(held.Reached(), 1);
    }
    {
        // Destroyed without being closed, in the middle of its tree listing.
        auto dialog = std::make_unique<SessionBrowserDialog>(nullptr, fixture.archives,
                                                             browsetest::TestRoots(dir.path()));
        // The count carries on from the first block, which left it at 1, so 2 means this dialog's
        // own scan has reached the hold.
        ASSERT_TRUE(Pump([&] { return held.Reached() >= 2; }));
        dialog.reset();
        EXPECT_EQ(testsupport::ThreadCount(), threadsBefore);
    }
}

TEST_F(SessionBrowserDialogTest, BrowsePicksAFolderAndACancelledPickerEmptiesTheRoot) {
    SessionBrowserDialog dialog(nullptr, fixture.archives, browsetest::TestRoots(dir.path()));
    Controls c(dialog);
    ASSERT_TRUE(Settle(dialog));
    {
        plat::gui::ScriptedDialogs script;
        // The answers are used in order: the first click picks RootB, the second gets nullopt, a
        // cancelled picker.
        script.ChooseFolder(fixture.rootB);
        script.ChooseFolder(std::nullopt);
        c.browse->click();
        ASSERT_TRUE(Settle(dialog));
        EXPECT_EQ(script.FolderTitles(), std::vector<std::string>{"Please, select a folder"});
        // A picked folder is kept as the picker gave it, while one chosen in the tree gets a
        // trailing slash.
        EXPECT_EQ(dialog.RootPath(), fixture.rootB);
        EXPECT_EQ(Texts(c.recorders), std::vector<std::string>{"Hearing Room"});
        c.browse->click();
        ASSERT_TRUE(Settle(dialog));
    }
    // Cancelling the picker does not fall back to RootB: the path, the location field and the
    // recorders are all emptied.
    EXPECT_EQ(dialog.RootPath(), "");
    EXPECT_EQ(c.location->text(), "");
    EXPECT_EQ(c.recorders->count(), 0);
}

}  // namespace
