// The player's annotations over a real day database in a temporary archive
// root, with the recorder's writer program as a second process: typing,
// the watch, edit and delete, the reports, printing, a damaged database.
// Widgets are offscreen; dialogs and pickers are scripted.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "CommonLibrary/WallClockTime.h"
#include "CommonLibrary/audioVideo/annotations/ChxSession.h"
#include "platform/gui/message_box.h"
#include "platform/proc/process.h"
#include "player/AnnotationDesk.h"
#include "player/AnnotationDetailsDialog.h"
#include "player/PlayerMenus.h"
#include "player/kit/TimeSliderModel.h"
#include "player/kit/Win32_WindowlessTextDisplay.h"
#include "player/kit/chxAnnotationsList.h"
#include "player/kit/tests/KitTestApp.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

using player::ChxAnnotation;
using player::ChxSession;

constexpr const char* kLocation = "Hearing7";
// The writer program's day.
constexpr int kYear = 2024, kMonth = 3, kDay = 1;

bool Pump(const std::function<bool()>& done, AnnotationDesk* desk = nullptr) {
    return testsupport::WaitUntil([&] {
        QCoreApplication::processEvents();
        if (desk) desk->OnTick();
        return done();
    });
}

// Types text key by key, as a keyboard does, whatever its characters.
void Keys(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Runs the recorder's writer: count entries of user into the day file.
bool RunWriter(plat::proc::ChildProcess& child, const std::string& folder, const std::string& user, int count) {
    return child.Start(testsupport::BuildTreeFile(RECORDER_WRITER), {folder, kLocation, user, std::to_string(count)});
}

// An archive root with the day's database (two recorder entries), the
// player's widgets and a slider over 08:00 to 12:00 UTC of that day.
struct Fixture {
    Fixture() {
        kittest::EnsureApplication();
        std::filesystem::create_directories(databases);
        std::filesystem::create_directories(root.path() + "/Recordings");
        plat::proc::ChildProcess writer;
        EXPECT_TRUE(RunWriter(writer, databases, "Recorder", 2));
        EXPECT_TRUE(writer.Wait(30000));
        EXPECT_EQ(writer.ExitCode(), 0);

        owner.resize(677, 476);
        list = new chxAnnotationsList(&owner, 28, 223, 661, 438);
        list->Create();
        speaker = new QLineEdit(&owner);
        speaker->setGeometry(152, 440, 182, 26);
        event = new QLineEdit(&owner);
        event->setGeometry(334, 440, 327, 26);
        menu = BuildPlayerMenu(PlayerMenu::Annotation, &owner, [](int) {});
        slider.AddRange(Start(), Start() + 4 * 3600, false);
        slider.SetPlayTime(Start() + 600);
        desk = std::make_unique<AnnotationDesk>(AnnotationDesk::Widgets{&owner, list, speaker, event, &entryTime, menu},
                                                &slider);
        desk->OnSeek([this](const std::string& reason, double t) { seeks.emplace_back(reason, t); });
        owner.show();
        desk->Open({root.path(), kLocation, kYear, kMonth, kDay});
        EXPECT_TRUE(Pump([&] { return desk->Reloads() >= 1; }));
    }
    static double Start() { return WallClockTime(kYear, kMonth, kDay, 8, 0, 0, 0, 0).ToDouble(); }
    std::string DayFile() const { return ChxSession::BuildFilePath(databases, kLocation, kYear, kMonth, kDay); }
    // The day file as a fresh reader sees it.
    std::unique_ptr<ChxSession> Stored() const {
        auto s = std::make_unique<ChxSession>();
        ChxSession::LoadFromFolder(databases, kLocation, kYear, kMonth, kDay, s.get());
        return s;
    }
    int CountStored(const std::function<bool(const ChxAnnotation&)>& match) const {
        auto s = Stored();
        int n = 0;
        for (int i = 0; i < s->GetAnnotationCount(); ++i) n += match(*s->GetAnnotation(i));
        return n;
    }
    // Types an annotation as a user would: allow edits first.
    void Type(const QString& who, const QString& what) {
        if (!desk->EditsAllowed()) desk->RunCommand(AnnotationDesk::kAllowEdits);
        QTest::keyClicks(speaker, who);
        QTest::keyClick(speaker, Qt::Key_Tab);
        QTest::keyClicks(event, what);
        QTest::keyClick(event, Qt::Key_Return);
    }
    void Focus(int row) { list->setCurrentIndex(list->model()->index(row, 0)); }
    int Find(const std::string& text) const {
        for (int i = 0; i < desk->Session().GetAnnotationCount(); ++i) {
            if (desk->Session().GetAnnotation(i)->event == text) return i;
        }
        return -1;
    }

    testsupport::TempDir root;
    std::string databases = root.path() + "/Databases";
    QWidget owner;
    chxAnnotationsList* list = nullptr;
    QLineEdit* speaker = nullptr;
    QLineEdit* event = nullptr;
    QMenu* menu = nullptr;
    Win32_WindowlessTextDisplay entryTime{nullptr, 28, 440, 124, 26, 300};
    TimeSliderModel slider;
    std::unique_ptr<AnnotationDesk> desk;
    std::vector<std::pair<std::string, double>> seeks;
};

TEST(AnnotationDesk, ATypedAnnotationLandsWhileTheRecorderAddsAHundredAndNoneIsLost) {
    plat::gui::ScriptedDialogs script;
    Fixture f;
    EXPECT_EQ(f.list->ItemCount(), 2);

    plat::proc::ChildProcess recorder;
    ASSERT_TRUE(RunWriter(recorder, f.databases, "alpha", 100));
    f.desk->RunCommand(AnnotationDesk::kAllowEdits);
    // The stamp is the slider's time at the first character of the speaker.
    const double stamped = f.slider.PlayTime();
    QTest::keyClicks(f.speaker, "J");
    EXPECT_EQ(f.entryTime.GetText(), "08:10:00 AM");
    f.slider.SetPlayTime(stamped + 75);
    QTest::keyClicks(f.speaker, "udge <i>Ng</i>");  // "<" and ">" are kept as text
    QTest::keyClick(f.speaker, Qt::Key_Tab);
    EXPECT_TRUE(f.event->hasFocus());
    QTest::keyClicks(f.event, "Objection & <b>sustained</b>");
    QTest::keyClick(f.event, Qt::Key_Return);
    ASSERT_TRUE(Pump([&] { return f.entryTime.GetText() == "--:--:--"; }, f.desk.get()));
    EXPECT_TRUE(f.speaker->text().isEmpty());
    EXPECT_TRUE(f.event->text().isEmpty());

    ASSERT_TRUE(recorder.Wait(60000));
    ASSERT_EQ(recorder.ExitCode(), 0);
    // Nothing lost on either side, and the list follows the file by a tick.
    EXPECT_EQ(f.CountStored([](const ChxAnnotation& a) { return a.user == "alpha"; }), 100);
    EXPECT_EQ(f.CountStored([&](const ChxAnnotation& a) {
        return a.labeldata == "Judge <i>Ng</i>" && a.event == "Objection & <b>sustained</b>" &&
               a.UtcSeconds() == stamped && a.displaytime == "08:10:00 AM" && a.displaytimemilitary == "08:10:00" &&
               a.displaydate == "03/01/2024" && a.labeltitle == "Speaker" && a.user.empty();
    }), 1);
    const int stored = f.Stored()->GetAnnotationCount();
    EXPECT_GE(stored, 101);
    ASSERT_TRUE(Pump([&] { return f.list->ItemCount() == stored && !f.desk->ReloadRunning(); }, f.desk.get()));
    const QModelIndex newest = f.list->model()->index(stored - 1, 2);
    EXPECT_EQ(newest.data().toString().toStdString(), f.Stored()->GetAnnotation(stored - 1)->event);
    EXPECT_TRUE(script.Messages().empty());
}

struct EntryCase {
    const char* what;
    const char* speakerKeys;
    const char* eventKeys;
    bool escapeFirst;
    const char* speakerAfter;  // before Enter
    bool added;
};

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
        EXPECT_EQ(f.desk->EntryTime() > 0, *c.speakerKeys != 0);
        f.event->setFocus();
        QTest::keyClicks(f.event, QString::fromUtf8(c.eventKeys));
        if (c.escapeFirst) {
            QTest::keyClick(f.event, Qt::Key_Escape);
            EXPECT_EQ(f.desk->EntryTime(), 0.0);
            EXPECT_EQ(f.entryTime.GetText(), "--:--:--");
            EXPECT_TRUE(f.event->text().isEmpty());
        }
        QTest::keyClick(f.event, Qt::Key_Return);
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
    ChxAnnotation* copy = new ChxAnnotation("Session Copy", "Speaker", "Session Copy", "Copy Started", "", "", "",
                                            kLocation, Fixture::Start() + 5, 0);
    f.desk->Session().AddAnnotation(copy);
    ASSERT_TRUE(f.desk->SaveSessionAnnotations());
    const std::string before = testsupport::ReadWholeFile(f.DayFile());

    for (int row = 0; row < f.desk->Session().GetAnnotationCount(); ++row) {
        if (!f.desk->Session().GetAnnotation(row)->IsSystemEntry()) continue;
        SCOPED_TRACE(row);
        f.Focus(row);
        f.desk->RunCommand(AnnotationDesk::kDeleteAnnotation);
        QTimer::singleShot(0, [] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->done(1);
        });
        f.desk->RunCommand(AnnotationDesk::kEditAnnotation);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(testsupport::ReadWholeFile(f.DayFile()), before);
    EXPECT_EQ(f.desk->Session().GetAnnotationCount(), 4);

    // The user's own entry is edited through dialog 144, then deleted.
    f.Focus(f.Find("mine"));
    QTimer::singleShot(0, [] {
        auto* dialog = dynamic_cast<AnnotationDetailsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->TextEdit()->setText("mine, corrected");
        dialog->grab().save(kittest::ScreenshotPath("pellucan-dialog-144.png"));
        dialog->findChild<QPushButton*>("1")->click();
    });
    f.desk->RunCommand(AnnotationDesk::kEditAnnotation);
    EXPECT_EQ(f.CountStored([](const ChxAnnotation& a) { return a.event == "mine, corrected"; }), 1);
    f.Focus(f.Find("mine, corrected"));
    f.desk->RunCommand(AnnotationDesk::kDeleteAnnotation);
    EXPECT_EQ(f.CountStored([](const ChxAnnotation& a) { return a.labeldata == "Clerk"; }), 0);
    EXPECT_EQ(f.CountStored([](const ChxAnnotation& a) { return a.IsSystemEntry(); }), 3);
    EXPECT_TRUE(script.Messages().empty());
}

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
        EXPECT_EQ(text.find("<html>") == 0, c.html);
        if (c.html) {
            EXPECT_NE(text.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
            EXPECT_EQ(text.find("<script>"), std::string::npos);
        } else {
            EXPECT_EQ(text.find("Time\tSpeaker\tEvent") != std::string::npos, c.timeColumn);
            EXPECT_NE(text.find("Speaker\tEvent"), std::string::npos);
            EXPECT_NE(text.find("Clerk"), std::string::npos);
        }
    }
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
    EXPECT_EQ(script.Messages().size(), 1u);
    plat::proc::ChildProcess text, picture;
    ASSERT_TRUE(text.Start("/usr/bin/pdftotext", {"-layout", out.file("print.pdf"), out.file("print.txt")}));
    ASSERT_TRUE(text.Wait(30000));
    const std::string printed = testsupport::ReadWholeFile(out.file("print.txt"));
    EXPECT_NE(printed.find("<b>not bold</b> & <i>not italic</i>"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Witness"), std::string::npos);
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
    EXPECT_EQ(f.list->GetSelectedRow(), 11);

    f.desk->RunCommand(AnnotationDesk::kFollowPlay);
    f.list->SelectRow(3, false);
    addByRecorder(14);
    ASSERT_TRUE(Pump([&] { return f.list->ItemCount() == 14; }, f.desk.get()));
    EXPECT_EQ(f.list->GetSelectedRow(), 3);
    EXPECT_TRUE(FindMenuItem(f.menu, AnnotationDesk::kFollowPlay)->isChecked());
}

TEST(AnnotationDesk, ADatabaseThatDoesNotParseIsShownAndNeverWrittenOver) {
    plat::gui::ScriptedDialogs script;
    Fixture f;
    std::string damaged = testsupport::ReadWholeFile(f.DayFile());
    damaged.resize(damaged.size() - 20);  // cut off in the middle of its end
    ASSERT_TRUE(testsupport::WriteWholeFile(f.DayFile(), damaged));
    ASSERT_TRUE(Pump([&] { return f.desk->DatabaseBroken(); }, f.desk.get()));
    EXPECT_GE(f.list->ItemCount(), 1);
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_NE(script.Messages()[0].text.find("cannot be saved until the file is repaired"), std::string::npos);

    f.Type("Clerk", "kept in the fields");
    QCoreApplication::processEvents();
    ASSERT_EQ(script.Messages().size(), 2u);
    EXPECT_EQ(script.Messages()[1].caption, "Save Error");
    EXPECT_EQ(f.event->text(), "kept in the fields");
    EXPECT_EQ(testsupport::ReadWholeFile(f.DayFile()), damaged);
}

TEST(AnnotationDesk, NothingIsSavedWithoutTheSessionsArchiveRoot) {
    plat::gui::ScriptedDialogs script;
    kittest::EnsureApplication();
    testsupport::TempDir empty;
    QWidget owner;
    TimeSliderModel slider;
    slider.AddRange(1.7e9, 1.7e9 + 60, false);
    AnnotationDesk desk({&owner, nullptr, nullptr, nullptr, nullptr, nullptr}, &slider);
    desk.Open({empty.path(), kLocation, kYear, kMonth, kDay});
    ASSERT_TRUE(Pump([&] { return desk.Reloads() == 1; }));
    EXPECT_EQ(desk.DatabasePath(), "");
    EXPECT_FALSE(desk.SaveSessionAnnotations());
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].caption, "Save Error");
    EXPECT_NE(script.Messages()[0].text.find("no archive root"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(empty.path()));
}

}  // namespace
