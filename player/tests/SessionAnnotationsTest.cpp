// Opening a recorded day in the running player fills the annotation list
// from the day database and the time slider with the day's recordings, and
// a double click in the list makes the feeder play from that annotation.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "platform/gui/message_box.h"
#include "player/AnnotationDesk.h"
#include "player/PellucanMain.h"
#include "player/PlaybackFeeder.h"
#include "player/PlayerMessages.h"
#include "player/VindrelUserInterface.h"
#include "player/kit/Win32_WindowlessTimeSlider.h"
#include "player/kit/kit_messages.h"
#include "player/kit/tests/KitTestApp.h"
#include "player/tests/PlayerDay.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

constexpr double kT0 = 1713809130.0;  // 2024-04-22 18:05:30 UTC
constexpr double kSecond = kT0 + 20.0;

bool Pump(const std::function<bool()>& done) {
    return testsupport::WaitUntil([&] {
        QCoreApplication::processEvents();
        return done();
    });
}

std::string Cell(chxAnnotationsList* list, int row, int column) {
    return list->model()->index(row, column).data().toString().toStdString();
}

// Runs command while watching for the message box it opens (a real one, no
// script): answer gets the box once it is up and must close it. False when
// no box came up.
bool AnswerTheBoxOf(const std::function<void()>& command, const std::function<void(QMessageBox&)>& answer) {
    bool seen = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || seen || !box->isVisible()) return;
        seen = true;
        answer(*box);
        if (box->isVisible()) {
            ADD_FAILURE() << "the answer did not close the box";
            box->done(QMessageBox::Cancel);
        }
    });
    watch.start();
    command();
    watch.stop();
    return seen;
}

TEST(PellucanSession, AnOpenedDayListsItsAnnotationsShowsItsRangesAndADoubleClickPlaysFromTheAnnotation) {
    setenv("TZ", "UTC", 1);
    tzset();
    testsupport::TempDir dir;
    const std::string root = dir.file("Archive");
    // Two recordings of 2 s, 20 s apart; one annotation in the first, one in
    // the gap between them.
    ASSERT_TRUE(playertest::WriteDatabase(root, "Court 4", 2024, 4, 22,
                                          {playertest::MakeAnnotation(kT0 + 1.0, 0, "Judge", "Opened"),
                                           playertest::MakeAnnotation(kT0 + 10.0, 0, "Clerk", "Recess")}));
    playertest::DaySpec day;
    day.root = root;
    day.starts = {kT0, kSecond};
    day.withVideo = false;
    ASSERT_TRUE(playertest::WriteDay(day));
    kittest::EnsureApplication();

    bool ran = false;
    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        ran = true;
        ASSERT_NE(window.Annotations(), nullptr);
        EXPECT_EQ(window.AnnotationList()->ItemCount(), 0);
        window.SelectSession(root, "Court 4", 2024, 4, 22);
        ASSERT_TRUE(Pump([&] { return window.Session().opened && window.Annotations()->Reloads() > 0; }))
            << "the day did not open";

        // The list holds the database's entries, in time order.
        chxAnnotationsList* list = window.AnnotationList();
        ASSERT_EQ(list->ItemCount(), 2);
        EXPECT_EQ(Cell(list, 0, 1), "Judge");
        EXPECT_EQ(Cell(list, 0, 2), "Opened");
        EXPECT_EQ(Cell(list, 1, 1), "Clerk");
        EXPECT_EQ(Cell(list, 1, 2), "Recess");
        EXPECT_EQ(window.Annotations()->DatabasePath(), root + "/Databases/Court 4~20240422.xml");
        // The slider control draws the two recordings.
        ASSERT_NE(window.TimeSliderControl(), nullptr);
        const auto& ranges = window.TimeSlider().Ranges();
        ASSERT_EQ(ranges.size(), 2u);
        EXPECT_NEAR(window.TimeSlider().RangeStart(), kT0, 0.01);
        // The end is the last decoded frame's: within a few frames of 2 s.
        EXPECT_NEAR(window.TimeSlider().RangeEnd(), kSecond + day.seconds, 0.3);
        EXPECT_NEAR(window.Timeline().PlayTime(), kT0, 0.01) << "nothing plays before the seek";
        // Its labels and clock read the day's times (UTC here).
        EXPECT_EQ(window.TimeSliderControl()->StartLabel(), "06:05:30 PM");
        EXPECT_EQ(window.TimeSliderControl()->ClockText(), "06:05:30 PM");

        // A double click on the annotation in the gap plays from the start
        // of the next recording, plus a second.
        const QRect r = list->visualRect(list->model()->index(1, 1));
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        ASSERT_TRUE(Pump([&] { return window.Timeline().PlayTime() >= kSecond + 1.0 - 0.01; }))
            << "the seek did not reach the feeder; play time " << window.Timeline().PlayTime();
        EXPECT_LE(window.Timeline().PlayTime(), window.TimeSlider().RangeEnd() + 0.05);

        // Another place without a day database: nothing is listed and
        // nothing can be saved there.
        const uint64_t openings = window.Feeder()->Openings();
        window.SelectSession(root, "Court 9", 2024, 4, 22);
        ASSERT_TRUE(Pump([&] { return window.Feeder()->Openings() > openings && !window.Session().opened; }));
        ASSERT_TRUE(Pump([&] { return list->ItemCount() == 0; }));
        EXPECT_TRUE(window.Annotations()->DatabasePath().empty());
        window.Shutdown();
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
    EXPECT_TRUE(ran);
}

TEST(PellucanSession, F3FindsTheNextAnnotationAndPlayAtAnnotationSeeksToTheFocusedOne) {
    setenv("TZ", "UTC", 1);
    tzset();
    testsupport::TempDir dir;
    const std::string root = dir.file("Archive");
    ASSERT_TRUE(playertest::WriteDatabase(root, "Court 4", 2024, 4, 22,
                                          {playertest::MakeAnnotation(kT0 + 1.0, 0, "Judge", "Opened"),
                                           playertest::MakeAnnotation(kT0 + 5.0, 0, "Clerk", "Exhibit 4"),
                                           playertest::MakeAnnotation(kT0 + 10.0, 0, "Clerk", "Recess")}));
    playertest::DaySpec day;
    day.root = root;
    day.starts = {kT0, kSecond};
    day.withVideo = false;
    ASSERT_TRUE(playertest::WriteDay(day));
    kittest::EnsureApplication();

    bool ran = false;
    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        ran = true;
        window.SelectSession(root, "Court 4", 2024, 4, 22);
        ASSERT_TRUE(Pump([&] { return window.Session().opened && window.Annotations()->Reloads() > 0; }));
        chxAnnotationsList* list = window.AnnotationList();
        ASSERT_EQ(list->ItemCount(), 3);
        constexpr int kF3 = 0x72;

        // The text of the last search (in the speaker or the text, any
        // letter case): F3 goes from hit to hit, and past the last one
        // forgets it, so the next F3 starts from the top.
        window.Search().searchText = "e";
        const int expected[] = {0, 1, 2, -1, 0};
        for (int want : expected) {
            window.ProcessWindowsMessage(kit::kKeyDown, kF3, 0);
            if (want >= 0) {
                EXPECT_EQ(list->GetSelectedRow(), want);
                EXPECT_EQ(list->GetFocusedRow(), want);
            }
        }
        window.Search().searchText = "RECESS";
        window.ProcessWindowsMessage(kit::kKeyDown, kF3, 0);
        ASSERT_EQ(list->GetFocusedRow(), 2) << "the search ignores letter case";

        // 1049 plays from the focused annotation: in the gap, so from the
        // next recording's start plus a second.
        window.ProcessWindowsMessage(player_msg::kPlayAtAnnotation, 0, 0);
        ASSERT_TRUE(Pump([&] { return window.Timeline().PlayTime() >= kSecond + 1.0 - 0.01; }))
            << "the seek did not reach the feeder; play time " << window.Timeline().PlayTime();
        window.Shutdown();
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
    EXPECT_TRUE(ran);
}

// The annotation entry of the running player: greyed with a tooltip naming
// the menu item while edits are off (a screenshot shows it), typing once
// they are allowed, Escape on the main window dropping the entry being
// typed, and Delete asking first: No keeps the annotation, Yes removes it.
TEST(PellucanSession, TheEntryIsGreyedUntilAllowedEscapeDropsItAndDeleteAsksFirst) {
    setenv("TZ", "UTC", 1);
    tzset();
    testsupport::TempDir dir;
    const std::string root = dir.file("Archive");
    ASSERT_TRUE(playertest::WriteDatabase(root, "Court 4", 2024, 4, 22,
                                          {playertest::MakeAnnotation(kT0 + 1.0, 0, "Judge", "Opened"),
                                           playertest::MakeAnnotation(kT0 + 12.0, 0, "Clerk", "Exhibit 4 received")}));
    playertest::DaySpec day;
    day.root = root;
    day.starts = {kT0, kSecond};
    day.withVideo = false;
    ASSERT_TRUE(playertest::WriteDay(day));
    kittest::EnsureApplication();

    bool ran = false;
    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        ran = true;
        plat::gui::ScriptedDialogs script;
        window.SelectSession(root, "Court 4", 2024, 4, 22);
        ASSERT_TRUE(Pump([&] { return window.Session().opened && window.Annotations()->Reloads() > 0; }));
        AnnotationDesk& desk = *window.Annotations();
        QLineEdit* speaker = window.SpeakerEdit();
        QLineEdit* event = window.EventEdit();

        // Edits off: greyed, saying where they are switched on, taking nothing.
        for (QLineEdit* edit : {speaker, event}) {
            EXPECT_FALSE(edit->isEnabled());
            EXPECT_NE(edit->toolTip().toStdString().find("\"Allow Annotation Edits\""), std::string::npos);
        }
        QTest::keyClicks(speaker, "Judge");
        EXPECT_TRUE(speaker->text().isEmpty());
        EXPECT_EQ(desk.EntryTime(), 0.0);
        const QImage off = window.grab().toImage();
        off.save(kittest::ScreenshotPath("pellucan-entry-off.png"));
        // A point of the speaker field that no text covers.
        const QPoint inSpeaker = speaker->geometry().topRight() + QPoint(-8, speaker->height() / 2);

        desk.RunCommand(AnnotationDesk::kAllowEdits);
        for (QLineEdit* edit : {speaker, event}) {
            EXPECT_TRUE(edit->isEnabled());
            EXPECT_TRUE(edit->toolTip().isEmpty());
        }
        const QImage on = window.grab().toImage();
        on.save(kittest::ScreenshotPath("pellucan-entry-on.png"));
        EXPECT_NE(off.pixelColor(inSpeaker), on.pixelColor(inSpeaker)) << "the greyed field looks like the live one";
        EXPECT_LT(qGray(off.pixel(inSpeaker.x(), inSpeaker.y())), qGray(on.pixel(inSpeaker.x(), inSpeaker.y())));

        // Escape on the main window drops the entry being typed.
        QTest::keyClicks(speaker, "Cl");
        QTest::keyClick(speaker, Qt::Key_Tab);
        QTest::keyClicks(event, "half");
        EXPECT_GT(desk.EntryTime(), 0.0);
        window.ProcessWindowsMessage(kit::kKeyDown, 27, 0);
        EXPECT_EQ(desk.EntryTime(), 0.0);
        EXPECT_TRUE(speaker->text().isEmpty());
        EXPECT_TRUE(event->text().isEmpty());

        // Delete asks; No (the default) keeps the annotation, Yes removes it.
        chxAnnotationsList* list = window.AnnotationList();
        list->setCurrentIndex(list->model()->index(1, 0));
        const std::string file = desk.DatabasePath();
        const std::string before = testsupport::ReadWholeFile(file);
        window.RunCommand(AnnotationDesk::kDeleteAnnotation);
        ASSERT_EQ(script.Messages().size(), 1u);
        EXPECT_EQ(script.Messages()[0].text,
                  "Delete the annotation \"Exhibit 4 received\" at 6:05:42 PM? It cannot be restored.");
        EXPECT_EQ(script.Messages()[0].caption, "Delete Annotation");
        EXPECT_EQ(script.Messages()[0].buttons, plat::gui::Buttons::YesNo);
        EXPECT_EQ(script.Messages()[0].defaultAnswer, plat::gui::kIdNo);
        EXPECT_EQ(list->ItemCount(), 2);
        EXPECT_EQ(testsupport::ReadWholeFile(file), before);

        script.Answer(plat::gui::kIdYes);
        list->setCurrentIndex(list->model()->index(1, 0));
        window.RunCommand(AnnotationDesk::kDeleteAnnotation);
        ASSERT_EQ(script.Messages().size(), 2u);
        EXPECT_EQ(list->ItemCount(), 1);
        EXPECT_EQ(testsupport::ReadWholeFile(file).find("Exhibit 4"), std::string::npos);
        window.Shutdown();
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
    EXPECT_TRUE(ran);
}

// The delete question as the user meets it, a real box over the window
// (a screenshot shows it): Enter presses No and keeps the annotation, Yes
// removes it from the list and the day database.
TEST(PellucanSession, TheRealDeleteQuestionKeepsTheAnnotationOnEnterAndDeletesOnYes) {
    setenv("TZ", "UTC", 1);
    tzset();
    testsupport::TempDir dir;
    const std::string root = dir.file("Archive");
    ASSERT_TRUE(playertest::WriteDatabase(root, "Court 4", 2024, 4, 22,
                                          {playertest::MakeAnnotation(kT0 + 1.0, 0, "Judge", "Opened"),
                                           playertest::MakeAnnotation(kT0 + 12.0, 0, "Clerk", "Exhibit 4 received")}));
    playertest::DaySpec day;
    day.root = root;
    day.starts = {kT0, kSecond};
    day.withVideo = false;
    ASSERT_TRUE(playertest::WriteDay(day));
    kittest::EnsureApplication();

    bool ran = false;
    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        ran = true;
        window.SelectSession(root, "Court 4", 2024, 4, 22);
        ASSERT_TRUE(Pump([&] { return window.Session().opened && window.Annotations()->Reloads() > 0; }));
        chxAnnotationsList* list = window.AnnotationList();
        ASSERT_EQ(list->ItemCount(), 2);
        const std::string file = window.Annotations()->DatabasePath();
        const std::string before = testsupport::ReadWholeFile(file);
        window.Annotations()->RunCommand(AnnotationDesk::kAllowEdits);
        const auto deleteFocused = [&] {
            list->setCurrentIndex(list->model()->index(1, 0));
            window.RunCommand(AnnotationDesk::kDeleteAnnotation);
        };

        std::string text;
        bool noIsDefault = false;
        ASSERT_TRUE(AnswerTheBoxOf(deleteFocused, [&](QMessageBox& box) {
            text = box.text().toStdString();
            noIsDefault = box.defaultButton() != nullptr && box.defaultButton() == box.button(QMessageBox::No);
            box.grab().save(kittest::ScreenshotPath("pellucan-delete-question.png"));
            // The window behind it, the box drawn where it stands.
            QImage shot = window.grab().toImage();
            QPainter(&shot).drawPixmap(window.mapFromGlobal(box.mapToGlobal(QPoint(0, 0))), box.grab());
            shot.save(kittest::ScreenshotPath("pellucan-delete-question-window.png"));
            QTest::keyClick(&box, Qt::Key_Return);
        })) << "Delete asked nothing";
        EXPECT_EQ(text, "Delete the annotation \"Exhibit 4 received\" at 6:05:42 PM? It cannot be restored.");
        EXPECT_TRUE(noIsDefault) << "Enter must not delete";
        EXPECT_EQ(list->ItemCount(), 2);
        EXPECT_EQ(testsupport::ReadWholeFile(file), before);

        ASSERT_TRUE(AnswerTheBoxOf(deleteFocused, [&](QMessageBox& box) {
            QTest::mouseClick(box.button(QMessageBox::Yes), Qt::LeftButton);
        }));
        EXPECT_EQ(list->ItemCount(), 1);
        EXPECT_EQ(Cell(list, 0, 2), "Opened");
        const std::string after = testsupport::ReadWholeFile(file);
        EXPECT_EQ(after.find("Exhibit 4"), std::string::npos);
        EXPECT_NE(after.find("Opened"), std::string::npos);
        window.Shutdown();
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
    EXPECT_TRUE(ran);
}

}  // namespace
