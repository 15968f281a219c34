// The player's annotations over a real day database in a temporary archive
// root, with the recorder's writer program as a second process: typing,
// the watch, edit and delete, the reports, printing, a damaged database.
// Widgets are offscreen; dialogs and pickers are scripted.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "CommonLibrary/WallClockTime.h"
#include "CommonLibrary/audioVideo/annotations/ChxSession.h"
#include "platform/fs/fs.h"
#include "platform/gui/message_box.h"
#include "platform/proc/process.h"
#include "player/AnnotationDesk.h"
#include "player/AnnotationDetailsDialog.h"
#include "player/PlayerMenus.h"
#include "player/kit/TimeSliderModel.h"
#include "player/kit/Win32_WindowlessTextDisplay.h"
#include "player/kit/chxAnnotationsList.h"
#include "player/kit/tests/KitTestApp.h"
#include "player/tests/DeskWidgets.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

using player::ChxAnnotation;
using player::ChxSession;

// Part of the day file's name, and also handed to the writer program and to each session the tests
// build, so that the desk, the recorder and the checks all meet in one file.
constexpr const char* kLocation = "Hearing7";
// The writer program's day.
constexpr int kYear = 2024, kMonth = 3, kDay = 1;

// Each round runs the posted events and then, if a desk is given, one tick of it, which makes the
// desk look at the day file. Without a desk only work already under way can finish, so leave it
// out where the test is about a change made in this process, and pass it where another writer's
// change must be noticed.
bool Pump(const std::function<bool()>& done, AnnotationDesk* desk = nullptr) {
    return testsupport::WaitUntil([&] {
        QCoreApplication::processEvents();
        if (desk) desk->OnTick();
        return done();
    });
}

using playertest::Keys;

// Runs the recorder's writer: count entries of user into the day file.
bool RunWriter(plat::proc::ChildProcess& child, const std::string& folder, const std::string& user, int count) {
    // The day is not among the arguments: the program has its own, and kYear, kMonth and kDay must
    // agree with it. This only starts the process, so the caller waits for it, or deliberately
    // doesn't, to let the writes overlap with something else.
    return child.Start(testsupport::BuildTreeFile(RECORDER_WRITER), {folder, kLocation, user, std::to_string(count)});
}

// An archive root with the day's database (two recorder entries, or none
// with recorderEntries 0), the player's widgets and a slider over
// 08:00 to 12:00 UTC of that day; zoneOffset is the session's zone where no
// entry tells it.
struct Fixture : playertest::DeskWidgets {
    // The day file is complete before the desk opens, and the constructor returns only after the
    // desk's first load, so a test can rely on the entries being in the list. Edits are still
    // switched off at that point.
    explicit Fixture(int recorderEntries = 2, int32_t zoneOffset = 0) {
        kittest::EnsureApplication();
        std::filesystem::create_directories(databases);
        std::filesystem::create_directories(root.path() + "/Recordings");
        // Waited for to the end, so that the desk's first load finds both entries and no later
        // write disturbs a test that counts reloads or compares bytes.
        if (recorderEntries > 0) {
            plat::proc::ChildProcess writer;
            EXPECT_TRUE(RunWriter(writer, databases, "Recorder", recorderEntries));
            EXPECT_TRUE(writer.Wait(30000));
            EXPECT_EQ(writer.ExitCode(), 0);
        } else {
            // An empty session is saved so that the day file exists but holds no entry. That is
            // the one case where no entry can tell the zone and zoneOffset decides it.
            ChxSession empty;
            empty.SetLocation(kLocation);
            empty.SetDate(kYear, kMonth, kDay);
            EXPECT_TRUE(ChxSession::SaveToFolder(databases, &empty, 0.0, 0.0)) << empty.GetLastError();
        }

        // Four hours from 08:00. The play time is put 600 seconds in, so an entry typed without
        // moving the slider is stamped 08:10:00.
        Make(Start(), Start() + 4 * 3600);
        slider.SetPlayTime(Start() + 600);
        // Seeks are recorded in the order they come, with their reason, so a test can compare the
        // whole sequence at once.
        desk->OnSeek([this](const std::string& reason, double t) { seeks.emplace_back(reason, t); });
        owner.show();
        desk->Open({root.path(), kLocation, kYear, kMonth, kDay}, zoneOffset);
        // Pumped without the desk: opening starts the first load by itself and no tick is needed
        // to finish it.
        EXPECT_TRUE(Pump([&] { return desk->Reloads() >= 1; }));
    }
    static double Start() { return WallClockTime(kYear, kMonth, kDay, 8, 0, 0, 0, 0).ToDouble(); }
    std::string DayFile() const { return ChxSession::BuildFilePath(databases, kLocation, kYear, kMonth, kDay); }
    // The day file as a fresh reader sees it.
    std::unique_ptr<ChxSession> Stored() const {
        // Reads the file anew into a session of its own, apart from the desk's. What a test finds
        // here has really been written, not just added in memory.
        auto s = std::make_unique<ChxSession>();
        ChxSession::LoadFromFolder(databases, kLocation, kYear, kMonth, kDay, s.get());
        return s;
    }
    // Loads the file again on each call, so two counts in a row may see different states while a
    // writer is still running. A match adds 1 and a miss 0, since the bool is summed.
    int CountStored(const std::function<bool(const ChxAnnotation&)>& match) const {
        auto s = Stored();
        int n = 0;
        for (int i = 0; i < s->GetAnnotationCount(); ++i) n += match(*s->GetAnnotation(i));
        return n;
    }
    // Types an annotation as a user would: allow edits first.
    void Type(const QString& who, const QString& what) {
        // The command is a toggle, so it is sent only while edits are off; sending it every time
        // would switch them off again at a test's second entry.
        if (!desk->EditsAllowed()) desk->RunCommand(AnnotationDesk::kAllowEdits);
        QTest::keyClicks(speaker, who);
        QTest::keyClick(speaker, Qt::Key_Tab);
        QTest::keyClicks(event, what);
        QTest::keyClick(event, Qt::Key_Return);
        QCoreApplication::processEvents();  // delivers the posted add
    }
    // Moves the current row, which is what the edit, delete and seek commands act on. Selecting a
    // row with SelectRow is something else and leaves the focus where it was.
    void Focus(int row) { list->setCurrentIndex(list->model()->index(row, 0)); }
    // Searches the desk's session in memory for the first entry with exactly this event text, or
    // gives -1. Tests pass the result on as a list row, which relies on the list showing the
    // entries in the session's order.
    int Find(const std::string& text) const {
        for (int i = 0; i < desk->Session().GetAnnotationCount(); ++i) {
            if (desk->Session().GetAnnotation(i)->event == text) return i;
        }
        return -1;
    }

    // Must stay declared above databases, whose initializer calls root.path(): members are
    // initialized in the order of their declaration.
    testsupport::TempDir root;
    std::string databases = root.path() + "/Databases";
    std::vector<std::pair<std::string, double>> seeks;
};

TEST(AnnotationDesk, ATypedAnnotationLandsWhileTheRecorderAddsAHundredAndNoneIsLost) {
    // Declared before the fixture, here and in the other tests, so that it already stands when the
    // desk opens and is destroyed after it. Boxes that come up are kept in Messages() instead of
    // waiting for a user.
    plat::gui::ScriptedDialogs script;
    Fixture f;
    EXPECT_EQ(f.list->ItemCount(), 2);

    plat::proc::ChildProcess recorder;
    // Not waited for yet: the hundred writes run while the annotation is typed below, so both
    // processes change the same file at about the same time.
    ASSERT_TRUE(RunWriter(recorder, f.databases, "alpha", 100));
    f.desk->RunCommand(AnnotationDesk::kAllowEdits);
    // The stamp is the slider's time at the first character of the speaker.
    const double stamped = f.slider.PlayTime();
    // One key is enough to set the stamp. The slider still stands at 08:10:00, and the session's
    // zone is UTC here, so that is also the time displayed.
    QTest::keyClicks(f.speaker, "J");
    EXPECT_EQ(f.entryTime.GetText(), "08:10:00 AM");
    // Moves play on to 08:11:15 in the middle of the word. The stored entry is checked against the
    // first time below, so a stamp taken at Enter or at a later key would fail.
    f.slider.SetPlayTime(stamped + 75);
    QTest::keyClicks(f.speaker, "udge <i>Ng</i>");  // "<" and ">" are kept as text
    QTest::keyClick(f.speaker, Qt::Key_Tab);
    EXPECT_TRUE(f.event->hasFocus());
    QTest::keyClicks(f.event, "Objection & <b>sustained</b>");
    QTest::keyClick(f.event, Qt::Key_Return);
    // The dashes mean that no stamp is set, which is the sign that the entry was taken. The desk
    // is ticked meanwhile, so reloads of the recorder's writes mix with the add.
    ASSERT_TRUE(Pump([&] { return f.entryTime.GetText() == "--:--:--"; }, f.desk.get()));
    EXPECT_TRUE(f.speaker->text().isEmpty());
    EXPECT_TRUE(f.event->text().isEmpty());

    ASSERT_TRUE(recorder.Wait(60000));
    ASSERT_EQ(recorder.ExitCode(), 0);
    // Nothing lost on either side, and the list follows the file by a tick.
    EXPECT_EQ(f.CountStored([](const ChxAnnotation& a) { return a.user == "alpha"; }), 100);
    // Exactly one entry, so the add was neither lost nor stored twice. Its markup characters come
    // back as typed, and the empty user sets it apart from the recorder's entries.
    EXPECT_EQ(f.CountStored([&](const ChxAnnotation& a) {
        return a.labeldata == "Judge <i>Ng</i>" && a.event == "Objection & <b>sustained</b>" &&
               a.UtcSeconds() == stamped && a.displaytime == "08:10:00 AM" && a.displaytimemilitary == "08:10:00" &&
               a.displaydate == "03/01/2024" && a.labeltitle == "Speaker" && a.user.empty();
    }), 1);
    // The floor of 101 is the recorder's hundred and the typed one.
    const int stored = f.Stored()->GetAnnotationCount();
    EXPECT_GE(stored, 101);
    // Both conditions are needed: a reload still running could replace the rows between this wait
    // and the comparison of the last row with the file.
    ASSERT_TRUE(Pump([&] { return f.list->ItemCount() == stored && !f.desk->ReloadRunning(); }, f.desk.get()));
    // Column 0 holds the time, 1 the speaker and 2 the event text.
    const QModelIndex newest = f.list->model()->index(stored - 1, 2);
    EXPECT_EQ(newest.data().toString().toStdString(), f.Stored()->GetAnnotation(stored - 1)->event);
    EXPECT_TRUE(script.Messages().empty());
}

// The session's zone comes from its first entry's display texts, to the
// second: +5:30 stamps and stores half-hour local times.
TEST(AnnotationDesk, StampsAreShownAndStoredInTheSessionsHalfHourZone) {
    plat::gui::ScriptedDialogs script;
    Fixture f;
    // 19800 seconds. The odd half hour would expose any rounding of the zone to whole hours.
    const int32_t offset = 5 * 3600 + 1800;
    // 19:26:40 UTC on 14 November 2023, which is 00:56:40 on the 15th at +5:30. The local day
    // differs from the UTC day, so the zone can be had from the display texts only if the date is
    // counted along with the time.
    const double first = 1699990000.0;  // before the recorder's entries
    int h = 0, m = 0, sec = 0, d = 0, mo = 0, y = 0;
    WallClockTime(first, 0).GetTimeOfDay(&h, &m, &sec, offset);
    WallClockTime(first, 0).GetDate(&d, &mo, &y, offset);
    char time12[16], time24[16], date[16];
    // Hours 0 and 12 are both written as 12. Here h is 0, which gives "12:56:40 AM" in this text
    // and "00:56:40" in the 24-hour one.
    std::snprintf(time12, sizeof time12, "%.2d:%.2d:%.2d %s", h % 12 == 0 ? 12 : h % 12, m, sec, h < 12 ? "AM" : "PM");
    std::snprintf(time24, sizeof time24, "%.2d:%.2d:%.2d", h, m, sec);
    std::snprintf(date, sizeof date, "%.2d/%.2d/%.4d", mo, d, y);
    {
        ChxSession day;
        ChxSession::LoadFromFolder(f.databases, kLocation, kYear, kMonth, kDay, &day);
        day.AddAnnotation(new ChxAnnotation("Recorder", "Speaker", "Recorder", "Recording Started", time12, time24, date,
                                            kLocation, first, 0));
        // Written through a separate session, as another program would do it. The desk can learn
        // of the new first entry only by reading the file again at a tick.
        ASSERT_TRUE(ChxSession::SaveToFolder(f.databases, &day, 0.0, 0.0)) << day.GetLastError();
    }
    ASSERT_TRUE(Pump([&] { return f.list->ItemCount() == 3; }, f.desk.get()));
    // The entry's time and its display texts lie 19800 seconds apart. Before this reload the
    // recorder's own entry came first.
    EXPECT_EQ(f.desk->LocalOffsetSeconds(), offset);

    f.slider.SetPlayTime(Fixture::Start() + 3600);  // 09:00 UTC is 02:30 PM there
    f.Type("Clerk", "half past");
    // 14:30 is still the same calendar day, so the date stays 03/01/2024 while the time moves by
    // five and a half hours.
    EXPECT_EQ(f.CountStored([](const ChxAnnotation& a) {
        return a.event == "half past" && a.displaytime == "02:30:00 PM" && a.displaytimemilitary == "14:30:00" &&
               a.displaydate == "03/01/2024";
    }), 1);
}

// A day without entries yet takes the session's zone (the one the slider
// shows), not UTC, and keeps it once its first entry is stored.
TEST(AnnotationDesk, ADayWithoutEntriesStampsInTheSessionsZone) {
    plat::gui::ScriptedDialogs script;
    const int32_t offset = 5 * 3600 + 1800;
    // No recorder entries, and the zone passed in as the session's own.
    Fixture f(0, offset);
    EXPECT_EQ(f.desk->LocalOffsetSeconds(), offset);
    f.slider.SetPlayTime(Fixture::Start() + 3600);  // 09:00 UTC is 02:30 PM there
    f.Type("Clerk", "first words");
    // If the entry is missing, the first message box is printed with the failure, since a refused
    // save explains itself there.
    EXPECT_EQ(f.CountStored([](const ChxAnnotation& a) {
        return a.event == "first words" && a.displaytime == "02:30:00 PM" && a.displaytimemilitary == "14:30:00";
    }), 1) << (script.Messages().empty() ? std::string() : script.Messages()[0].text);
    // The zone now has an entry to come from. That entry was stamped with the same offset, so
    // reading it back must not change anything.
    EXPECT_EQ(f.desk->LocalOffsetSeconds(), offset);
}

// One round of typing: the keys for each field, whether Escape comes before Enter, what the
// speaker field must hold by then, and whether Enter makes the session one entry longer.
struct EntryCase {
    const char* what;
    const char* speakerKeys;
    const char* eventKeys;
    bool escapeFirst;
    const char* speakerAfter;  // before Enter
    bool added;
};

// All rows run on one fixture, so each must leave both fields empty for the next, and the entry
// count is taken afresh at the start of every round.
TEST(AnnotationDesk, TheEntryFieldsFollowTheirRules) {
    plat::gui::ScriptedDialogs script;
    Fixture f;
    const std::vector<EntryCase> cases = {
        {"a tilde at the end is removed at once", "Ann~", "x", false, "Ann", true},
        {"a closing brace stays", "A}", "y", false, "A}", true},
        {"non-ASCII is refused", "B\xC3\xA9", "z", false, "B", true},
        {"Enter with nothing stamped adds nothing", "", "only text", false, "", false},
        {"Escape clears the stamp and both fields", "C", "w", true, "C", false},
    };
    f.desk->RunCommand(AnnotationDesk::kAllowEdits);
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = f.desk->Session().GetAnnotationCount();
        Keys(f.speaker, QString::fromUtf8(c.speakerKeys));
        EXPECT_EQ(f.speaker->text().toStdString(), c.speakerAfter);
        // An empty key string begins with its terminator, so the right side is false just for the
        // row without a speaker. Only typing in the speaker field sets the stamp; text in the
        // event field alone does not.
        EXPECT_EQ(f.desk->EntryTime() > 0, *c.speakerKeys != 0);
        f.event->setFocus();
        QTest::keyClicks(f.event, QString::fromUtf8(c.eventKeys));
        // Enter is still sent after Escape, to show that nothing is left behind for it to add.
        if (c.escapeFirst) {
            QTest::keyClick(f.event, Qt::Key_Escape);
            EXPECT_EQ(f.desk->EntryTime(), 0.0);
            EXPECT_EQ(f.entryTime.GetText(), "--:--:--");
            EXPECT_TRUE(f.event->text().isEmpty());
        }
        QTest::keyClick(f.event, Qt::Key_Return);
        // Enter empties the event field in the refused case too: "only text" disappears although
        // no entry is made.
        ASSERT_TRUE(Pump([&] { return f.event->text().isEmpty(); }));
        EXPECT_EQ(f.desk->Session().GetAnnotationCount(), before + (c.added ? 1 : 0));
        EXPECT_TRUE(f.speaker->text().isEmpty());
    }
    // Turned off, the fields take nothing.
    f.desk->RunCommand(AnnotationDesk::kAllowEdits);
    EXPECT_FALSE(f.speaker->isEnabled());
    EXPECT_FALSE(FindMenuItem(f.menu, AnnotationDesk::kEditAnnotation)->isEnabled());
}

TEST(AnnotationDesk, TheSystemsOwnEntriesAreNeitherEditedNorDeleted) {
    plat::gui::ScriptedDialogs script;
    Fixture f;
    f.Type("Clerk", "mine");
    ASSERT_TRUE(Pump([&] { return f.Find("mine") >= 0; }));
    // A third system entry besides the recorder's two, put straight into the desk's session
    // because the entry fields could not produce it. Its display texts are empty, and
    // IsSystemEntry() must still hold for it.
    ChxAnnotation* copy = new ChxAnnotation("Session Copy", "Speaker", "Session Copy", "Copy Started", "", "", "",
                                            kLocation, Fixture::Start() + 5, 0);
    f.desk->Session().AddAnnotation(copy);
    ASSERT_TRUE(f.desk->SaveSessionAnnotations());
    // Taken after the save, so the comparison after the loop covers the finished file byte for
    // byte and would notice even a rewrite with other contents.
    const std::string before = testsupport::ReadWholeFile(f.DayFile());

    for (int row = 0; row < f.desk->Session().GetAnnotationCount(); ++row) {
        if (!f.desk->Session().GetAnnotation(row)->IsSystemEntry()) continue;
        SCOPED_TRACE(row);
        f.Focus(row);
        f.desk->RunCommand(AnnotationDesk::kDeleteAnnotation);
        // Set before the command, since a modal dialog runs its own event loop and RunCommand
        // would not return until it is closed. The dialog, if one opens, is closed with result 1,
        // the number of its accepting button, so that even an accepted edit must leave the entry
        // alone.
        QTimer::singleShot(0, [] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->done(1);
        });
        f.desk->RunCommand(AnnotationDesk::kEditAnnotation);
        // Lets the timer fire in this round if no dialog opened; otherwise it would still be
        // pending when the next row is handled.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(testsupport::ReadWholeFile(f.DayFile()), before);
    // Two from the recorder, the typed one and the session copy.
    EXPECT_EQ(f.desk->Session().GetAnnotationCount(), 4);

    // The user's own entry is edited through dialog 144, then deleted.
    f.Focus(f.Find("mine"));
    // Runs inside the dialog's event loop while RunCommand below is waiting. The ASSERT leaves
    // just this lambda, not the test.
    QTimer::singleShot(0, [] {
        auto* dialog = dynamic_cast<AnnotationDetailsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->TextEdit()->setText("mine, corrected");
        dialog->grab().save(kittest::ScreenshotPath("pellucan-dialog-144.png"));
        dialog->findChild<QPushButton*>("1")->click();
    });
    f.desk->RunCommand(AnnotationDesk::kEditAnnotation);
    EXPECT_EQ(f.CountStored([](const ChxAnnotation& a) { return a.event == "mine, corrected"; }), 1);
    // The row must be looked up under its new text, as the edit changed the text Find compares.
    f.Focus(f.Find("mine, corrected"));
    // The answer is queued ahead of the command, because the question is asked and answered within
    // RunCommand.
    script.Answer(plat::gui::kIdYes);
    f.desk->RunCommand(AnnotationDesk::kDeleteAnnotation);
    EXPECT_EQ(f.CountStored([](const ChxAnnotation& a) { return a.labeldata == "Clerk"; }), 0);
    EXPECT_EQ(f.CountStored([](const ChxAnnotation& a) { return a.IsSystemEntry(); }), 3);
    // Only the user's own entry was asked about.
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].caption, "Delete Annotation");
}

// "Allow Annotation Edits" off: Edit and Delete are greyed and neither
// command touches the list or the day database, whatever reaches it;
// switched on, Delete asks and removes.
TEST(AnnotationsBetweenPrograms, DeleteAndEditWaitForAllowAnnotationEdits) {
    plat::gui::ScriptedDialogs script;
    Fixture f;
    // Type switches edits on to make the entry, so the command two lines below switches them off
    // again.
    f.Type("Clerk", "mine");
    ASSERT_TRUE(Pump([&] { return f.Find("mine") >= 0; }));
    f.desk->RunCommand(AnnotationDesk::kAllowEdits);
    ASSERT_FALSE(f.desk->EditsAllowed());
    for (int id : {AnnotationDesk::kEditAnnotation, AnnotationDesk::kDeleteAnnotation}) {
        EXPECT_FALSE(FindMenuItem(f.menu, id)->isEnabled()) << id;
    }
    const std::string before = testsupport::ReadWholeFile(f.DayFile());
    bool dialogOpened = false;
    // Guards against a hang: should the dialog open after all, it is noted and closed, and the
    // test fails on the flag instead of waiting forever.
    QTimer::singleShot(0, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialogOpened = true;
            d->done(2);
        }
    });
    f.Focus(f.Find("mine"));
    f.desk->RunCommand(AnnotationDesk::kEditAnnotation);
    // A Yes lies ready so that a question, if asked, would really delete the entry. As none is
    // asked it stays queued, and it answers the Delete at the end of the test, once edits are on.
    script.Answer(plat::gui::kIdYes);
    f.Focus(f.Find("mine"));
    f.desk->RunCommand(AnnotationDesk::kDeleteAnnotation);
    // Gives the timer its turn before the flag is read, in case nothing has run it yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialogOpened);
    EXPECT_TRUE(script.Messages().empty()) << script.Messages().front().text;
    EXPECT_GE(f.Find("mine"), 0);
    EXPECT_EQ(testsupport::ReadWholeFile(f.DayFile()), before);

    f.desk->RunCommand(AnnotationDesk::kAllowEdits);
    for (int id : {AnnotationDesk::kEditAnnotation, AnnotationDesk::kDeleteAnnotation}) {
        EXPECT_TRUE(FindMenuItem(f.menu, id)->isEnabled()) << id;
    }
    f.Focus(f.Find("mine"));
    f.desk->RunCommand(AnnotationDesk::kDeleteAnnotation);
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].caption, "Delete Annotation");
    EXPECT_LT(f.Find("mine"), 0);
    EXPECT_EQ(f.CountStored([](const ChxAnnotation& a) { return a.event == "mine"; }), 0);
}

// The recorder writes while dialog 144 holds one of the session's entries:
// the new snapshot waits for the dialog, and the edit and the recorder's
// entries both end up in the file.
TEST(AnnotationDesk, ASnapshotArrivingWhileTheDetailsDialogIsOpenWaitsForIt) {
    plat::gui::ScriptedDialogs script;
    Fixture f;
    f.Type("Clerk", "before");
    ASSERT_TRUE(Pump([&] { return f.Find("before") >= 0; }));
    f.Focus(f.Find("before"));
    bool sawReload = false;
    // The whole body runs while the dialog is open, so the write, the tick and the finished load
    // all happen during the edit.
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<AnnotationDetailsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        plat::proc::ChildProcess writer;
        // Fifteen in all with the two already there, as the writer repeats its keys: the file then
        // holds 15 entries of the recorder and the user's one.
        ASSERT_TRUE(RunWriter(writer, f.databases, "Recorder", 15));
        ASSERT_TRUE(writer.Wait(30000));
        const int reloads = f.desk->Reloads();
        // A single tick by hand starts the load, and the Pump after it gets no desk, so exactly
        // this one load is followed to its end.
        f.desk->OnTick();
        sawReload = f.desk->ReloadRunning();
        Pump([&] { return !f.desk->ReloadRunning(); });
        QCoreApplication::processEvents();
        EXPECT_EQ(f.desk->Reloads(), reloads);  // not taken while the dialog is open
        dialog->TextEdit()->setText("after");
        dialog->findChild<QPushButton*>("1")->click();
    });
    f.desk->RunCommand(AnnotationDesk::kEditAnnotation);
    // Without this the check of the reload count would also pass if no load had been started at
    // all.
    EXPECT_TRUE(sawReload);
    EXPECT_EQ(f.CountStored([](const ChxAnnotation& a) { return a.event == "after"; }), 1);
    EXPECT_EQ(f.CountStored([](const ChxAnnotation& a) { return a.user == "Recorder"; }), 15);
    // The held-back snapshot, or a later one, is taken once the dialog is gone: 15 + 1 rows.
    ASSERT_TRUE(Pump([&] { return f.list->ItemCount() == 16; }, f.desk.get()));
}

// What the user types and which filter is chosen, then the file name expected from them and the
// shape of its contents.
struct SaveCase {
    const char* typed;
    int filter;
    const char* written;
    bool html, timeColumn;
};

TEST(AnnotationDesk, SavingTakesTheNameAndFormatFromTheChosenFilter) {
    plat::gui::ScriptedDialogs script;
    Fixture f;
    f.Type("Clerk", "<script>alert(1)</script>");
    ASSERT_TRUE(Pump([&] { return f.Find("<script>alert(1)</script>") >= 0; }));
    testsupport::TempDir out;
    // Filter 2 writes HTML, 1 text with the time column and 3 text without it. The filter's
    // extension is added only to a name that has none: "notes" becomes notes.txt, while data.csv
    // and report.HTM stay as typed.
    const std::vector<SaveCase> cases = {
        {"report", 2, "report.html", true, true},
        {"report.HTM", 2, "report.HTM", true, true},
        {"notes", 1, "notes.txt", false, true},
        {"data.csv", 1, "data.csv", false, true},
        {"plain", 3, "plain.txt", false, false},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.typed);
        script.ChooseFile(plat::gui::ScriptedDialogs::ChosenFile{out.file(c.typed), c.filter});
        f.desk->RunCommand(AnnotationDesk::kSaveAnnotations);
        const std::string text = testsupport::ReadWholeFile(out.file(c.written));
        ASSERT_FALSE(text.empty());
        // The tag must be the very first thing in the file, so the comparison is with position 0
        // and not just with "found".
        EXPECT_EQ(text.find("<html>") == 0, c.html);
        if (c.html) {
            EXPECT_NE(text.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
            EXPECT_EQ(text.find("<script>"), std::string::npos);
        } else {
            // The longer heading tells the two text formats apart. The check after it holds for
            // both, as "Speaker\tEvent" is also the tail of the heading with the time.
            EXPECT_EQ(text.find("Time\tSpeaker\tEvent") != std::string::npos, c.timeColumn);
            EXPECT_NE(text.find("Speaker\tEvent"), std::string::npos);
            EXPECT_NE(text.find("Clerk"), std::string::npos);
        }
    }
    // One file for each case, so no second copy was left under the name without its extension.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), {}), 5);

    // A cancelled picker writes nothing; a folder cannot be written.
    f.desk->RunCommand(AnnotationDesk::kSaveAnnotations);
    script.ChooseFile(plat::gui::ScriptedDialogs::ChosenFile{out.path() + "/no/such/folder/x", 1});
    f.desk->RunCommand(AnnotationDesk::kSaveAnnotations);
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].text, "Error!  Could not open output file.");
    EXPECT_EQ(script.Messages()[0].caption, "Save Error");
}

TEST(AnnotationDesk, AnAnnotationHoldingMarkupPrintsAsText) {
    plat::gui::ScriptedDialogs script;
    Fixture f;
    f.Type("Witness", "<b>not bold</b> & <i>not italic</i>");
    ASSERT_TRUE(Pump([&] { return f.Find("<b>not bold</b> & <i>not italic</i>") >= 0; }));

    // Without a printer: the error box.
    f.desk->RunCommand(AnnotationDesk::kPrintAnnotations);
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].caption, "Printing Error");

    testsupport::TempDir out;
    script.PrintToPdf(out.file("print.pdf"));
    f.desk->RunCommand(AnnotationDesk::kPrintAnnotations);
    // Still the one message from the failed attempt, so the second print raised none.
    EXPECT_EQ(script.Messages().size(), 1u);
    plat::proc::ChildProcess text, picture;
    // The PDF is turned back into text to see what a reader sees: tags taken as formatting would
    // be missing from it.
    ASSERT_TRUE(text.Start("/usr/bin/pdftotext", {"-layout", out.file("print.pdf"), out.file("print.txt")}));
    ASSERT_TRUE(text.Wait(30000));
    const std::string printed = testsupport::ReadWholeFile(out.file("print.txt"));
    EXPECT_NE(printed.find("<b>not bold</b> & <i>not italic</i>"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Witness"), std::string::npos);
    // Without an extension, because pdftoppm adds ".png" to the name itself when it is run with
    // -singlefile.
    const std::string png = kittest::ScreenshotPath("pellucan-print").toStdString();
    ASSERT_TRUE(picture.Start("/usr/bin/pdftoppm", {"-png", "-r", "60", "-singlefile", out.file("print.pdf"), png}));
    ASSERT_TRUE(picture.Wait(30000));
    EXPECT_EQ(picture.ExitCode(), 0);
    EXPECT_TRUE(std::filesystem::exists(png + ".png"));
}

TEST(AnnotationDesk, TheWatchShowsTheNewestUnlessTheUserChangedSomethingOrFollowsPlay) {
    plat::gui::ScriptedDialogs script;
    Fixture f;
    const auto addByRecorder = [&](int count) {
        plat::proc::ChildProcess writer;
        ASSERT_TRUE(RunWriter(writer, f.databases, "Recorder", count));
        ASSERT_TRUE(writer.Wait(30000));
    };
    // The writer's keys repeat, so a larger count adds entries.
    addByRecorder(12);
    ASSERT_TRUE(Pump([&] { return f.list->ItemCount() == 12; }, f.desk.get()));
    // Row 11 is the last of 12: with nothing changed by the user, the watch moves the selection to
    // the newest entry.
    EXPECT_EQ(f.list->GetSelectedRow(), 11);

    // From here the selection belongs to play, so the two new rows must appear without pulling it
    // away from row 3.
    f.desk->RunCommand(AnnotationDesk::kFollowPlay);
    f.list->SelectRow(3, false);
    addByRecorder(14);
    ASSERT_TRUE(Pump([&] { return f.list->ItemCount() == 14; }, f.desk.get()));
    EXPECT_EQ(f.list->GetSelectedRow(), 3);
    EXPECT_TRUE(FindMenuItem(f.menu, AnnotationDesk::kFollowPlay)->isChecked());
}

// The recorder replaces the day file whole at each write. Two writes within
// one tick of the kernel's coarse clock leave the same time, and an edit of
// the same length the same size: here the time is set back by hand, as such
// a tick would leave it, and the watch still reads the new file.
TEST(AnnotationDesk, TheWatchSeesTheDatabaseReplacedWithinOneClockTick) {
    plat::gui::ScriptedDialogs script;
    Fixture f;
    ASSERT_GE(f.desk->Session().GetAnnotationCount(), 1);
    const std::string before = f.desk->Session().GetAnnotation(0)->event;
    ASSERT_FALSE(before.empty());
    std::string after = before;
    // Changes just the last character, so the length stays the same; a text already ending in x
    // gets a y, so that it does differ.
    after.back() = after.back() == 'x' ? 'y' : 'x';

    struct stat old {};
    ASSERT_EQ(stat(f.DayFile().c_str(), &old), 0);
    std::string text = testsupport::ReadWholeFile(f.DayFile());
    // The angle brackets pin the match to a whole element text and not to a part of a longer one.
    // The replacement starts at + 1 to leave the ">" in place.
    const size_t at = text.find(">" + before + "<");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at + 1, before.size(), after);
    ASSERT_TRUE(plat::fs::ReplaceFileAtomically(f.DayFile(), text));
    // The first entry is the access time, which is left alone; the second puts back the old
    // modification time. With the equal size checked next, neither value can tell the new file
    // from the old.
    const timespec times[2] = {{0, UTIME_OMIT}, old.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, f.DayFile().c_str(), times, 0), 0);
    ASSERT_EQ(std::filesystem::file_size(f.DayFile()), static_cast<uintmax_t>(old.st_size));

    EXPECT_TRUE(Pump([&] { return f.Find(after) >= 0; }, f.desk.get()));
    EXPECT_EQ(f.Find(before), -1);
}

TEST(AnnotationDesk, ADatabaseThatDoesNotParseIsShownAndNeverWrittenOver) {
    plat::gui::ScriptedDialogs script;
    Fixture f;
    std::string damaged = testsupport::ReadWholeFile(f.DayFile());
    // The entries ahead of the cut are still there to be read, which is why the list is expected
    // to show at least one although the file counts as broken.
    damaged.resize(damaged.size() - 20);  // cut off in the middle of its end
    ASSERT_TRUE(testsupport::WriteWholeFile(f.DayFile(), damaged));
    ASSERT_TRUE(Pump([&] { return f.desk->DatabaseBroken(); }, f.desk.get()));
    EXPECT_GE(f.list->ItemCount(), 1);
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_NE(script.Messages()[0].text.find("cannot be saved until the file is repaired"), std::string::npos);

    // The add is refused with a second box, and the text stays in the field, unlike after an
    // accepted Enter, so the user does not have to type it again.
    f.Type("Clerk", "kept in the fields");
    QCoreApplication::processEvents();
    ASSERT_EQ(script.Messages().size(), 2u);
    EXPECT_EQ(script.Messages()[1].caption, "Save Error");
    EXPECT_EQ(f.event->text(), "kept in the fields");
    // Byte for byte the damaged file: writing the entries that could be read would have lost
    // whatever else can still be repaired.
    EXPECT_EQ(testsupport::ReadWholeFile(f.DayFile()), damaged);
}

TEST(AnnotationList, TheSelectedRowIsWhiteOnCornflowerAndOthersKeepTheirColours) {
    plat::gui::ScriptedDialogs script;
    Fixture f;
    f.slider.SetPlayTime(Fixture::Start() + 3600);
    f.Type("Judge", "Court is in session");
    f.slider.SetPlayTime(Fixture::Start() + 3725);
    // The 300 extra characters make the text wider than its column, so the row also shows in the
    // screenshot how an overlong event is drawn.
    f.Type("Mr. Alvarez", "A very long statement that goes on well past the width of its cell, " + QString(300, 'x'));
    ASSERT_TRUE(Pump([&] { return f.list->ItemCount() == 4; }));
    // Row 2 is the Judge's entry, after the recorder's two; row 3 carries the later stamp.
    f.list->SelectRow(2, false);
    f.list->clearFocus();  // the colours hold without the focus too
    QCoreApplication::processEvents();
    const QImage shot = f.list->viewport()->grab().toImage();
    const auto colorIn = [&](int row) {
        const QRect r = f.list->visualRect(f.list->model()->index(row, 2));
        return shot.pixelColor(r.right() - 3, r.center().y());  // right of any text
    };
    EXPECT_EQ(colorIn(2), QColor(100, 149, 237));
    EXPECT_NE(colorIn(1), QColor(100, 149, 237));
    EXPECT_NE(colorIn(3), QColor(100, 149, 237));
    // The selected row's text is white.
    bool white = false;
    const QRect text = f.list->visualRect(f.list->model()->index(2, 1));
    // Looks for one purely white pixel in the speaker cell, keeping off its top and bottom edges,
    // and stops at the first. Smoothed glyph edges don't matter, as a single full pixel is enough.
    for (int x = text.left(); x < text.right() && !white; ++x) {
        for (int y = text.top() + 2; y < text.bottom() - 1 && !white; ++y) white = shot.pixelColor(x, y) == Qt::white;
    }
    EXPECT_TRUE(white);
    // 3725 seconds after 08:00 is 1 hour, 2 minutes and 5 seconds later.
    EXPECT_EQ(f.list->model()->index(3, 0).data().toString(), "09:02:05 AM");
    f.owner.grab().save(kittest::ScreenshotPath("pellucan-annotation-list.png"));
}

TEST(AnnotationList, SelectingWithContextKeepsFiveRowsAroundInView) {
    kittest::EnsureApplication();
    QWidget owner;
    owner.resize(677, 476);
    chxAnnotationsList list(&owner, 28, 223, 661, 438);
    list.Create();
    list.SetCellText([](int row, int column) { return std::to_string(row) + "/" + std::to_string(column); });
    list.SetItemCount(200);
    owner.show();
    // True only if the row's whole cell lies in the viewport; a row cut off at the edge does not
    // count.
    const auto visible = [&](int row) {
        return list.viewport()->rect().contains(list.visualRect(list.model()->index(row, 0)));
    };
    // Scrolling down, the rows after it are brought in last.
    list.SelectRow(100, true);
    EXPECT_TRUE(visible(100));
    EXPECT_TRUE(visible(105));
    EXPECT_EQ(list.GetSelectedRow(), 100);
    EXPECT_EQ(list.GetFocusedRow(), -1);  // selecting does not move the focus
    // Coming from below, rows 2 to 6 are the context after the row. Before it there is just row 0,
    // so the context has to stop at the list's start.
    list.SelectRow(1, true);
    EXPECT_TRUE(visible(6));
    EXPECT_TRUE(visible(1));
    // The same at the other end: 199 is the last row, so only the five before it can be brought
    // in.
    list.SelectRow(199, true);
    EXPECT_TRUE(visible(194) && visible(199));
    list.SelectRow(150, false);
    EXPECT_TRUE(visible(150));
    list.SelectRow(500, false);  // outside the list: nothing selected
    EXPECT_EQ(list.GetSelectedRow(), -1);
}

TEST(AnnotationList, ADoubleClickSeeksIntoTheRecordedDayAndARightClickOpensTheMenuAnywhere) {
    plat::gui::ScriptedDialogs script;
    Fixture f;
    // Blocks 08:00-09:00 and 10:00-12:00; entries at 09:30 (a gap) and 10:30.
    f.slider.ClearRanges();
    f.slider.AddRange(Fixture::Start(), Fixture::Start() + 3600, false);
    f.slider.AddRange(Fixture::Start() + 7200, Fixture::Start() + 14400, false);
    // 5400 seconds is 09:30 and 9000 is 10:30. The play time can stand in a gap, and the entry is
    // stamped there all the same.
    f.slider.SetPlayTime(Fixture::Start() + 5400);
    f.Type("A", "in the gap");
    f.slider.SetPlayTime(Fixture::Start() + 9000);
    f.Type("B", "in a block");
    ASSERT_TRUE(Pump([&] { return f.list->ItemCount() == 4; }));

    const auto doubleClick = [&](int row) {
        const QRect r = f.list->visualRect(f.list->model()->index(row, 1));
        QTest::mouseDClick(f.list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    };
    doubleClick(0);  // the recorder's entry lies before the day: its start
    doubleClick(f.Find("in the gap"));
    doubleClick(f.Find("in a block"));
    f.Focus(f.Find("in the gap"));
    f.desk->SeekToFocused();  // message 1049: clamped, not snapped
    // Each seek lands one second after its target. The recorder's entry is raised to the day's
    // start, 0 + 1; the one in the gap at 5400 snaps to the next block, 7200 + 1; the one at 9000
    // is in a block and stays, 9000 + 1. SeekToFocused leaves the gap entry at 5400 + 1 but
    // reports the same reason.
    const std::vector<std::pair<std::string, double>> expected = {
        {"DoubleClick", Fixture::Start() + 1},
        {"DoubleClick", Fixture::Start() + 7201},
        {"DoubleClick", Fixture::Start() + 9001},
        {"DoubleClick", Fixture::Start() + 5401}};
    EXPECT_EQ(f.seeks, expected);

    int menus = 0;
    f.desk->OnContextMenu([&] { ++menus; });
    const QPoint below(20, f.list->viewport()->height() - 5);  // under the last row
    // Makes sure the point really is on empty ground; with more rows it could fall on one, and the
    // test would no longer show that the menu opens anywhere.
    ASSERT_FALSE(f.list->indexAt(below).isValid());
    QContextMenuEvent right(QContextMenuEvent::Mouse, below, f.list->viewport()->mapToGlobal(below));
    QApplication::sendEvent(f.list->viewport(), &right);
    EXPECT_EQ(menus, 1);
}

TEST(AnnotationDesk, NothingIsSavedWithoutTheSessionsArchiveRoot) {
    plat::gui::ScriptedDialogs script;
    kittest::EnsureApplication();
    // Unlike the fixture's root this folder has neither Databases nor Recordings in it, so it is
    // not taken for an archive root.
    testsupport::TempDir empty;
    QWidget owner;
    TimeSliderModel slider;
    slider.AddRange(1.7e9, 1.7e9 + 60, false);
    // Only the owner is given; the desk has to open, load and refuse to save without its other
    // widgets.
    AnnotationDesk desk({&owner, nullptr, nullptr, nullptr, nullptr, nullptr}, &slider);
    desk.Open({empty.path(), kLocation, kYear, kMonth, kDay});
    // The first load is counted even though there was nothing to read, so waiting for it ends here
    // too.
    ASSERT_TRUE(Pump([&] { return desk.Reloads() == 1; }));
    EXPECT_EQ(desk.DatabasePath(), "");
    EXPECT_FALSE(desk.SaveSessionAnnotations());
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].caption, "Save Error");
    EXPECT_NE(script.Messages()[0].text.find("no archive root"), std::string::npos);
    // The refused save must not have created a folder or a file on its way.
    EXPECT_TRUE(std::filesystem::is_empty(empty.path()));
}

}  // namespace
