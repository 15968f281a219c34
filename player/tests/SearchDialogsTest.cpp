// Searching annotations: the open session with F3's cycle, and every
// session below the root with its results kept as sessions, not texts.
#include "player/SearchDialogs.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "CommonLibrary/audioVideo/annotations/ChxSession.h"
#include "platform/fs/fs.h"
#include "platform/gui/title_width.h"
#include "player/kit/tests/KitTestApp.h"
#include "player/tests/BrowseFixture.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using player::ChxAnnotation;
using player::ChxSession;

// Ten annotations a minute apart; rows 3 and 7 hold the word.
void FillDay(ChxSession* session, const std::string& location, const std::vector<int>& hits, const char* word) {
    session->SetLocation(location);
    session->SetDate(2024, 3, 5);
    for (int i = 0; i < 10; ++i) {
        const bool hit = std::find(hits.begin(), hits.end(), i) != hits.end();
        // Every hit row also holds "sustained", for example "Counsel: Objection sustained", so a
        // search for that word finds the same sessions. The other rows hold neither word.
        const std::string event = hit ? std::string("Counsel: ") + word + " sustained" : "Witness sworn in";
        session->AddAnnotation(new ChxAnnotation("clerk", "Speaker", "Judge", event, "", "", "", location,
                                                 1709629200.0 + 60 * i, 0));
    }
}

void SaveDay(const std::string& root, const std::string& location, int day, const std::vector<int>& hits,
             const char* word) {
    ASSERT_TRUE(plat::fs::CreateDirectories(root + "/Databases"));
    ASSERT_TRUE(plat::fs::CreateDirectories(root + "/Recordings"));
    ChxSession session;
    FillDay(&session, location, hits, word);
    // Must follow FillDay, which sets the date to March 5; set earlier, day 7 would be saved as
    // day 5. The annotation times stay the same for every day.
    session.SetDate(2024, 3, day);
    ASSERT_TRUE(ChxSession::SaveToFolder(root + "/Databases", &session, 0.0, 0.0)) << session.GetLastError();
}

TEST(SearchDialogsTest, CurrentSessionFindsRowThreeThenF3CyclesSevenNothingThree) {
    ChxSession session;
    FillDay(&session, "Court 1", {3, 7}, "Objection");
    AnnotationSearch search;
    search.searchText = "earlier text";
    std::vector<int> shown;
    // The callback records each row the dialog asks to show, so the test can see both which rows
    // and how many times.
    SearchSessionDialog dialog(nullptr, &search, &session, [&](int row) { shown.push_back(row); });
    auto* text = dialog.findChild<QLineEdit*>("1038");
    auto* notFound = dialog.findChild<QLabel*>("1043");
    ASSERT_TRUE(text && notFound);
    EXPECT_EQ(text->text(), "earlier text");

    text->setText("zebra");
    dialog.accept();
    // A search without a hit leaves the dialog unaccepted, with its message shown and no hit
    // remembered.
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(notFound->text(), "Text not found!");
    EXPECT_EQ(search.searchHitIndex, nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Wide enough for its whole title in the title bar.
    EXPECT_GE(dialog.width(), plat::gui::TitleBarWidth(&dialog));
    dialog.grab().save(kittest::ScreenshotPath("pellucan-dialog-142.png"));

    // The sessions hold "Objection", so this also checks that case is ignored.
    text->setText("OBJECTION");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Exactly one entry: the failed search for "zebra" showed no row.
    EXPECT_EQ(shown, std::vector<int>{3});
    EXPECT_EQ(search.searchText, "OBJECTION");
    // The hit is remembered as a pointer to the annotation, not as a row number; the reload check
    // below depends on this.
    EXPECT_EQ(search.searchHitIndex, session.GetAnnotation(3));
    // F3: the next hit, then nothing, then from the top again.
    EXPECT_EQ(search.FindNext(session), 7);
    EXPECT_EQ(search.FindNext(session), -1);
    EXPECT_EQ(search.FindNext(session), 3);
    // After a reload the remembered hit names none of the annotations.
    ChxSession reloaded;
    FillDay(&reloaded, "Court 1", {3, 7}, "Objection");
    // The last hit was row 3 of the old session. Going by row number would give 7 here; the
    // unknown pointer makes the search start from the top and give 3.
    EXPECT_EQ(search.FindNext(reloaded), 3);
}

// Saves four sessions under two roots, three of them with the word in differing case and one,
// March 6, without it. Each test gets a fresh fixture and so its own folder.
class SearchAllSessionsTest : public ::testing::Test {
protected:
    // SaveDay is a void function because ASSERT_ macros return, which a constructor does not
    // allow. A fatal failure in it keeps the test body from running.
    SearchAllSessionsTest() {
        SaveDay(dir.file("Archives/RootA"), "Court 1", 5, {2}, "Objection");
        SaveDay(dir.file("Archives/RootA"), "Court 1", 6, {}, "Objection");
        SaveDay(dir.file("Archives/RootA"), "Room, recorded on Tuesday", 7, {4}, "objection");
        SaveDay(dir.file("Archives/RootB"), "Hearing Room", 8, {1}, "OBJECTION");
    }
    bool Settle(SearchAllSessionsDialog& dialog) {
        // The search runs on a worker, so events are pumped until the dialog no longer reports
        // searching; false means it never settled.
        return browsetest::Pump([&] { return !dialog.Searching(); });
    }
    std::vector<std::string> Lines(QListWidget* list) {
        std::vector<std::string> lines;
        for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
        return lines;
    }
    testsupport::TempDir dir;
};

// One location itself contains ", recorded on ", so splitting a list line at that text could yield
// the wrong name. The chosen session must therefore come from kept data, not from the line.
TEST_F(SearchAllSessionsTest, ListsTheSessionsWithHitsAndOpensTheChosenOneWhateverItsName) {
    AnnotationSearch search;
    search.searchText = "objection";
    SearchAllSessionsDialog dialog(nullptr, &search, dir.file("Archives"));
    auto* text = dialog.findChild<QLineEdit*>("1038");
    auto* searchButton = dialog.findChild<QPushButton*>("1035");
    auto* results = dialog.findChild<QListWidget*>("1037");
    auto* open = dialog.findChild<QPushButton*>("1039");
    ASSERT_TRUE(text && searchButton && results && open);
    EXPECT_EQ(text->text(), "objection");
    EXPECT_FALSE(open->isEnabled());
    {
        // The dialog says it is searching while the worker is held.
        browsetest::HeldJobs held;
        searchButton->click();
        // Waits until the worker has reached the hold, so the checks below see a search that is
        // surely under way. The hold ends with this block.
        ASSERT_TRUE(browsetest::Pump([&] { return held.Reached() == 1; }));
        EXPECT_TRUE(dialog.Searching());
        EXPECT_EQ(results->count(), 0);
    }
    ASSERT_TRUE(Settle(dialog));
    // March 6 has no hit and is missing; RootA's sessions come before RootB's.
    EXPECT_EQ(Lines(results), (std::vector<std::string>{"Court 1, recorded on 03/05/2024",
                                                        "Room, recorded on Tuesday, recorded on 03/07/2024",
                                                        "Hearing Room, recorded on 03/08/2024"}));
    EXPECT_FALSE(open->isEnabled());
    results->setCurrentRow(1);
    EXPECT_TRUE(open->isEnabled());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.grab().save(kittest::ScreenshotPath("pellucan-dialog-143.png"));

    // A new search turns "Open Session" off until a line is chosen again.
    text->setText("sustained");
    searchButton->click();
    // Checked before the search settles: the button goes off with the click itself, although row 1
    // was chosen until then.
    EXPECT_FALSE(open->isEnabled());
    ASSERT_TRUE(Settle(dialog));
    EXPECT_EQ(results->count(), 3);
    EXPECT_EQ(search.searchText, "sustained");
    // Clicking a disabled button does nothing in Qt, so the result stays 0.
    open->click();
    EXPECT_EQ(dialog.result(), 0);
    results->setCurrentRow(1);
    open->click();
    EXPECT_EQ(dialog.result(), SearchAllSessionsDialog::kOpenSession);
    // Guards the dereferences below, which would be undefined with nothing chosen.
    ASSERT_TRUE(dialog.Chosen());
    EXPECT_EQ(dialog.Chosen()->locationName, "Room, recorded on Tuesday");
    EXPECT_EQ(dialog.Chosen()->year, 2024);
    EXPECT_EQ(dialog.Chosen()->month, 3);
    EXPECT_EQ(dialog.Chosen()->day, 7);
}

TEST_F(SearchAllSessionsTest, AnEmptyTextEmptiesTheListAndKeepsTheLastSearch) {
    AnnotationSearch search;
    search.searchText = "objection";
    SearchAllSessionsDialog dialog(nullptr, &search, dir.file("Archives"));
    auto* text = dialog.findChild<QLineEdit*>("1038");
    auto* searchButton = dialog.findChild<QPushButton*>("1035");
    auto* results = dialog.findChild<QListWidget*>("1037");
    searchButton->click();
    ASSERT_TRUE(Settle(dialog));
    ASSERT_EQ(results->count(), 3);
    text->clear();
    searchButton->click();
    // No Settle here: an empty text must clear the list within the click, without waiting for a
    // worker.
    EXPECT_EQ(results->count(), 0);
    EXPECT_EQ(search.searchText, "objection");
    // Nothing anywhere: an empty list.
    text->setText("no such word");
    searchButton->click();
    ASSERT_TRUE(Settle(dialog));
    EXPECT_EQ(results->count(), 0);
    // Done while a search is held ends cleanly.
    browsetest::HeldJobs held;
    text->setText("objection");
    searchButton->click();
    ASSERT_TRUE(browsetest::Pump([&] { return held.Reached() == 1; }));
    // The worker is still held here, so the dialog must stop counting as searching without waiting
    // for it to finish. As held is declared after dialog, it is destroyed first, and the worker is
    // let go before the dialog is torn down.
    dialog.reject();
    EXPECT_FALSE(dialog.Searching());
}

}  // namespace
