// The startup manager's window offscreen, with the message boxes and the
// folder picker scripted: a program folder of stub recorder and player
// programs that record their arguments beside the real mix-down program,
// and a root of jobs the engine recorded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <fstream>

#include "CommonLibrary/AutoloadFile.h"
#include "CommonLibrary/RecorderInstances.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "platform/fs/fs.h"
#include "platform/gui/message_box.h"
#include "platform/messages/tests/spin_events.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "utilities/hestler/HestlerLaunch.h"
#include "utilities/hestler/JobDialogs.h"
#include "utilities/hestler/LaunchTypeSelectDialog.h"
#include "utilities/hestler/RootFolderDialogs.h"

namespace {

namespace fs = std::filesystem;

// How far the lightest or darkest pixel of a row lies from the row's most
// common shade (its background), in grey levels: what its text stands out by.
int RowContrast(QTreeWidget* view, int row) {
    // The rectangle is in viewport coordinates, so the grab is taken from the viewport and not
    // from the view, whose header and frame would shift it.
    const QRect rect = view->visualItemRect(view->topLevelItem(row));
    const QImage image = view->viewport()->grab(rect).toImage();
    // Keyed by shade and sorted, so the first key is the darkest shade of the row and the last key
    // the lightest.
    std::map<int, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[qGray(image.pixel(x, y))];
    // An empty image yields 0, which fails the contrast checks instead of reading the first entry
    // of an empty map.
    if (counts.empty()) return 0;
    // The background is the shade with the highest count; on a tie the darker one stays, as only a
    // greater count replaces it. The shade looked up is already a key, so the lookup adds no entry
    // during the loop.
    int background = counts.begin()->first;
    for (const auto& [shade, count] : counts)
        if (count > counts[background]) background = shade;
    // Both ends are measured because text may be darker or lighter than its background: with a
    // background of 60, a darkest pixel of 40 and white text at 255, the result is max(20, 195) =
    // 195.
    return std::max(std::abs(counts.begin()->first - background), std::abs(counts.rbegin()->first - background));
}
using plat::gui::ScriptedDialogs;
using testsupport::SpinEventsUntil;

// The tests expect this day as 01/05/2024 in messages and as 20240105 in the autoload record, so a
// change here must be followed there.
constexpr double kDayOne = 1704448800.0;  // 2024-01-05 10:00 UTC

// Writes a shell stub that puts its arguments, one a line, into a file named after itself plus
// ".args". The list is written under a temporary name and then renamed, so whoever sees the
// ".args" file can read it whole. Started without arguments, the stub still leaves an empty file.
void WriteArgvRecorder(const std::string& path) {
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                           "mv \"$0.args.tmp\" \"$0.args\"\n";
    // The stream creates the file without execute permission. It is a temporary, closed at the end
    // of its statement, so the script is complete by now.
    chmod(path.c_str(), 0755);
}

// Runs the window inside the test process: one QApplication serves a whole suite, while each test
// gets its own folder, home and program folder. Tests open the window with Open(), wait with
// Idle() until its start-up step is over, then send menu commands and press buttons in the dialogs
// that follow. Apart from the mix-down program, the programs started are stubs, judged by the
// argument files they leave.
class HestlerWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Must come before the QApplication is built, since its constructor picks the platform
        // plugin.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps references to argc and argv for as long as it lives, so they are
        // static and not locals of this function.
        static int argc = 1;
        static char name[] = "hestler_window_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    // The derived fixture inherits this pair as a suite of its own: googletest finishes one suite
    // before the next, so one application is deleted before another is built.
    static void TearDownTestSuite() { delete app_; }

    void SetUp() override {
        // The default root folder follows the home folder, so the tests find it as "Recorded
        // Content" in the test's own folder and leave the user's home alone.
        setenv("HOME", dir_.path().c_str(), 1);
        places_.programFolder = dir_.path() + "/programs";
        fs::create_directories(places_.programFolder);
        WriteArgvRecorder(places_.programFolder + "/Ostravel");
        WriteArgvRecorder(places_.programFolder + "/Pellucan");
        WriteArgvRecorder(places_.programFolder + "/Lumbrot");
        fs::create_symlink(testsupport::BuildTreeFile(DRENNICK_PROGRAM), places_.programFolder + "/Drennick");
        places_.graphicsFolder = testsupport::BuildTreeFile(GRAPHICS_FOLDER);
        // Only the path is set. The file does not exist until MakeRoot() or the dialog writes it,
        // and a dialog opened without it behaves as on a first start.
        places_.settingsFile = dir_.path() + "/settings/HestlerSettings.xml";
        places_.autoloadFile = dir_.path() + "/settings/vindrel_autoload.xml";
        fs::create_directories(dir_.path() + "/settings");
        root_ = dir_.path() + "/root";
    }

    // Saves a picture of the widget in the build tree. No test reads it back, and a later shot of
    // the same name replaces it.
    static void Shot(QWidget* widget, const std::string& name) {
        const std::string folder = testsupport::BuildTreeFile(SCREENSHOT_FOLDER);
        fs::create_directories(folder);
        widget->grab().save(QString::fromStdString(folder + "/" + name + ".png"));
    }

    // A settings file naming the root, a job with a recorded day and a day
    // whose only file holds no audio, an empty job and a refused folder.
    void MakeRoot() {
        {
            // The inner block destroys the recording object before the rest of the root is laid
            // out, so no dialog meets it still open.
            mediatest::EngineRecording recording(root_ + "/hearing/Recordings", "hearing", 2, false);
            ASSERT_TRUE(recording.Start(kDayOne));
            ASSERT_TRUE(recording.Append(2.0));
            ASSERT_TRUE(recording.Stop());
        }
        // A second day, 1 March 2024, of the same job. It sorts after the recorded one, so it is
        // row 1 of the day list.
        const std::string silent = root_ + "/hearing/Recordings/000/20240301";
        fs::create_directories(silent);
        // Plain text under a channel file's name: the day is listed with 0.000 hours, and
        // exporting it must end in the session error.
        std::ofstream(silent + "/hearing~65e1a000~0~0~102~0.mp3") << "no frames in here";
        // A job without a Recordings folder is still listed, and comes before "hearing": row 0 is
        // "empty" and row 1 "hearing" in the job lists.
        fs::create_directories(root_ + "/empty");
        // This folder is not taken as a job, which is why the tests count two jobs and not three.
        fs::create_directories(root_ + "/a~b/Recordings");
        // With a root named here the window starts without asking for a folder, so tests that call
        // MakeRoot() begin with no message recorded.
        std::ofstream(places_.settingsFile)
            << "<HestlerSettings>\n    <rootDataFolder>" << root_ << "</rootDataFolder>\n</HestlerSettings>\n";
    }

    // Builds and shows the window. The caller owns it and must let it go before the fixture ends,
    // because its finished signal writes to a fixture member.
    std::unique_ptr<LaunchTypeSelectDialog> Open() {
        auto dialog = std::make_unique<LaunchTypeSelectDialog>(places_);
        // A fixed today makes the day in the autoload record predictable: recording gives 20240229
        // whenever the test is run.
        dialog->SetToday([](int* y, int* m, int* d) {
            *y = 2024;
            *m = 2;
            *d = 29;
        });
        // Connected before the window is shown, so an end at any later moment is noticed, whether
        // accepted or rejected.
        QObject::connect(dialog.get(), &QDialog::finished, [this] { finished_ = true; });
        dialog->show();
        return dialog;
    }

    template <class D>
    static D* Find(const char* id) {
        // Looks for a visible dialog by object name. Hidden ones are passed over, so a null result
        // also tells that a dialog has closed.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == id) {
                // The cast is unchecked: the object name alone decides, and the caller has to ask
                // for the class that belongs to it.
                return static_cast<D*>(d);
            }
        }
        return nullptr;
    }
    template <class D>
    static D* WaitFor(const char* id) {
        // Turns the event loop until the dialog appears. The result is null when the time runs
        // out, so callers test it before use.
        D* found = nullptr;
        SpinEventsUntil([&] { return (found = Find<D>(id)) != nullptr; });
        return found;
    }
    static void Click(QWidget* dialog, const char* id) {
        auto* button = dialog->findChild<QPushButton*>(id);
        // A failed ASSERT returns from this helper only, not from the test that called it.
        ASSERT_NE(button, nullptr) << id;
        // Runs the button's handlers before returning, so a message box raised directly by the
        // press is already recorded on the next line of a test.
        button->click();
    }
    // As a click on the row does.
    static void SelectRow(QWidget* dialog, const char* list, int row) {
        auto* view = dialog->findChild<QTreeWidget*>(list);
        ASSERT_NE(view, nullptr);
        ASSERT_LT(row, view->topLevelItemCount());
        // Making the item current also selects it in these lists; the next line checks that
        // exactly one row ended up selected.
        view->setCurrentItem(view->topLevelItem(row));
        ASSERT_EQ(view->selectedItems().size(), 1);
    }
    static bool Idle(LaunchTypeSelectDialog& d) {
        // Needed before the first command, because the window refuses Review while a step is
        // running.
        return SpinEventsUntil([&] { return !d.IsBusy(); });
    }
    bool WaitForArgs(const std::string& program) {
        // The file's existence is enough, since the stub renames it into place complete. One left
        // by an earlier run would satisfy the wait at once, so a test that waits twice for the
        // same program removes it in between.
        return SpinEventsUntil([&] { return plat::fs::Exists(places_.programFolder + "/" + program + ".args"); });
    }
    std::string Args(const std::string& program) {
        return testsupport::ReadWholeFile(places_.programFolder + "/" + program + ".args");
    }

    static inline QApplication* app_ = nullptr;
    testsupport::TempDir dir_;
    HestlerPlaces places_;
    std::string root_;
    // Stands for the end of the program. It is not cleared by Open(), so a test that opens several
    // windows resets it itself.
    bool finished_ = false;
};

TEST_F(HestlerWindowTest, AFirstStartAsksForTheDefaultFolderAndWritesTheSettings) {
    const std::string fallback = dir_.path() + "/Recorded Content";
    {
        ScriptedDialogs script;
        // Answers are queued before the window opens, because the question comes up during
        // start-up while the test is only turning the event loop.
        script.Answer(plat::gui::kIdYes);
        auto dialog = Open();
        // Waits for the question and also for the step behind it, as the folder and the settings
        // file are checked right after.
        ASSERT_TRUE(SpinEventsUntil([&] { return !script.Messages().empty() && !dialog->IsBusy(); }));
        EXPECT_NE(script.Messages()[0].text.find("one-time choice"), std::string::npos);
        EXPECT_EQ(dialog->RootDataFolder(), fallback);
        EXPECT_TRUE(plat::fs::IsDirectory(fallback));
        EXPECT_NE(testsupport::ReadWholeFile(places_.settingsFile).find("<rootDataFolder>" + fallback),
                  std::string::npos);
        Shot(dialog.get(), "hestler_main");
    }
    // No, then Cancel in the folder dialog: the same default.
    fs::remove(places_.settingsFile);
    // With both the settings file and the folder gone, the next window is a first start again and
    // has to create the default itself.
    fs::remove_all(fallback);
    ScriptedDialogs script;
    script.Answer(plat::gui::kIdNo);
    auto dialog = Open();
    auto* choose = WaitFor<SelectRootFolderDialog>("129");
    ASSERT_NE(choose, nullptr);
    Shot(choose, "hestler_select_root_folder");
    // Cancel in this dialog does not leave the program without a root: the settings file is still
    // written, with the default.
    Click(choose, "1014");
    ASSERT_TRUE(SpinEventsUntil([&] { return plat::fs::Exists(places_.settingsFile) && !dialog->IsBusy(); }));
    EXPECT_EQ(dialog->RootDataFolder(), fallback);
}

TEST_F(HestlerWindowTest, TheRootFolderDialogTakesEscapeAsOkAndEnterAsItStands) {
    ScriptedDialogs script;
    {
        SelectRootFolderDialog d("", nullptr);
        d.show();
        // Escape on an empty folder asks; No keeps the dialog open.
        script.Answer(plat::gui::kIdNo);
        // The key is delivered synchronously, so the box has been raised and answered by the time
        // the message count is read.
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_EQ(script.Messages().size(), 1u);
        EXPECT_TRUE(d.isVisible());
        script.Answer(plat::gui::kIdYes);
        QTest::keyClick(&d, Qt::Key_Escape);
        // Escape would reject a plain QDialog; here, after Yes, it accepts and the empty folder
        // becomes the default.
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.Folder(), dir_.path() + "/Recorded Content");
    }
    {
        SelectRootFolderDialog d("/srv/old", nullptr);
        d.show();
        d.findChild<QLineEdit*>("1000")->clear();
        // Unlike Escape, Enter takes the emptied edit as it is, without a question and without
        // falling back to the old folder.
        QTest::keyClick(d.findChild<QLineEdit*>("1000"), Qt::Key_Return);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.Folder(), "");
        // Still the two questions from the Escape presses above, so Enter raised none.
        EXPECT_EQ(script.Messages().size(), 2u);
    }
    {
        // Browse takes the picked folder into the edit.
        script.ChooseFolder(dir_.path());
        SelectRootFolderDialog d("", nullptr);
        d.show();
        // The picker is scripted, so the call returns at once with the queued folder.
        d.OnBrowse();
        EXPECT_EQ(d.findChild<QLineEdit*>("1000")->text().toStdString(), dir_.path());
    }
}

TEST_F(HestlerWindowTest, ReviewListsTheJobsAndExportsADayJudgedByTheMixDownExitCode) {
    MakeRoot();
    ScriptedDialogs script;
    auto dialog = Open();
    ASSERT_TRUE(Idle(*dialog));
    // The jobs are "empty" and "hearing"; the folder with a tilde in its name is left out.
    ASSERT_EQ(dialog->Jobs().size(), 2u);
    const std::string out = dir_.path() + "/out";
    fs::create_directories(out);

    // Goes through Review, the job "hearing" and Export To for one day. Row 0 is the recorded day
    // and row 1 the one without audio; a folder of nullopt cancels the picker. An ASSERT inside
    // ends the lambda only, so each call is followed by a check for a fatal failure.
    auto exportDay = [&](int row, std::optional<std::string> folder) {
        dialog->OnCommand(LaunchTypeSelectDialog::kReviewSession);
        auto* list = WaitFor<SessionListDialog>("135");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->windowTitle().toStdString(), "Sessions found in \"" + root_ + "\"");
        auto* view = list->findChild<QTreeWidget*>("1011");
        ASSERT_EQ(view->topLevelItemCount(), 2);
        EXPECT_EQ(view->topLevelItem(0)->text(0).toStdString(), "empty");
        EXPECT_EQ(view->topLevelItem(0)->text(1).toStdString(), "0.000");
        EXPECT_EQ(view->topLevelItem(1)->text(0).toStdString(), "hearing");
        if (row == 0) Shot(list, "hestler_session_list");
        SelectRow(list, "1011", 1);
        // This button leads to the day list in its export form; OK on the same list opens it for
        // playback.
        Click(list, "3");
        auto* days = WaitFor<DateSelectByListDialog>("132");
        ASSERT_NE(days, nullptr);
        EXPECT_EQ(days->windowTitle().toStdString(), DateSelectByListDialog::kExportTitle);
        auto* dayView = days->findChild<QTreeWidget*>("1006");
        ASSERT_EQ(dayView->topLevelItemCount(), 2);
        // The list pads the day with a space, where the messages pad it with a zero.
        EXPECT_EQ(dayView->topLevelItem(1)->text(0).toStdString(), "03/ 1/2024");
        EXPECT_EQ(dayView->topLevelItem(1)->text(1).toStdString(), "0.000 Hours recorded");
        if (row == 0) Shot(days, "hestler_date_select");
        // Queued before OK is pressed, because the folder picker opens as a result of that press.
        script.ChooseFolder(folder);
        SelectRow(days, "1006", row);
        Click(days, "1");
    };

    // A cancelled folder choice runs nothing.
    exportDay(0, std::nullopt);
    ASSERT_FALSE(HasFatalFailure());
    // Nothing is expected to happen, so there is no condition to wait for; a few rounds of events
    // give a wrongly started export the chance to show itself.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->IsBusy());
    EXPECT_TRUE(script.Messages().empty());
    EXPECT_EQ(script.FolderTitles(), std::vector<std::string>{"Please, select a folder"});

    // A day with audio: one MP3 in the folder and the success text.
    exportDay(0, out);
    ASSERT_FALSE(HasFatalFailure());
    // A longer limit than usual, as the real mix-down program has to run.
    ASSERT_TRUE(SpinEventsUntil([&] { return !script.Messages().empty(); }, 120000));
    const std::string dayText = "01/05/2024";
    EXPECT_NE(script.Messages()[0].text.find("has been exported successfully to folder '" + out + "'"),
              std::string::npos)
        << script.Messages()[0].text;
    EXPECT_EQ(script.Messages()[0].caption, LaunchTypeSelectDialog::kTitle);
    int mp3 = 0;
    // The comparison counts as 0 or 1, so other files in the folder do not raise the count.
    for (const auto& entry : fs::directory_iterator(out)) mp3 += entry.path().extension() == ".mp3";
    EXPECT_EQ(mp3, 1);

    // A day without audio: the session error, not the success text.
    exportDay(1, out);
    ASSERT_FALSE(HasFatalFailure());
    // Messages add up over the test, so the second one belongs to this export.
    ASSERT_TRUE(SpinEventsUntil([&] { return script.Messages().size() == 2; }, 120000));
    EXPECT_NE(script.Messages()[1].text.find("session could not be opened"), std::string::npos)
        << script.Messages()[1].text;
    EXPECT_FALSE(finished_);
}

class NothingReplacedOrMisreported : public HestlerWindowTest {
protected:
    // Review > Export To... of the recorded day into folder, as a user does
    // it; the message it ends with.
    std::string ExportDay(LaunchTypeSelectDialog& dialog, ScriptedDialogs& script, const std::string& folder) {
        // Counted beforehand so that the wait below ends on this export's message and not on an
        // earlier one.
        const size_t shown = script.Messages().size();
        dialog.OnCommand(LaunchTypeSelectDialog::kReviewSession);
        auto* list = WaitFor<SessionListDialog>("135");
        // ASSERT macros need a void function, so a missing step is returned as text and turns up
        // in the caller's comparison.
        if (!list) return "no job list";
        SelectRow(list, "1011", 1);
        Click(list, "3");
        auto* days = WaitFor<DateSelectByListDialog>("132");
        if (!days) return "no day list";
        script.ChooseFolder(folder);
        SelectRow(days, "1006", 0);
        Click(days, "1");
        if (!SpinEventsUntil([&] { return script.Messages().size() > shown; }, 120000)) return "no message";
        return script.Messages().back().text;
    }
};

// Hestler's Export To after another export of the day into the same folder
// (the player's, or its own): the mix-down writes beside the first file and
// the message names the file written. Each end of the mix-down program gets
// the text of what happened: exit 2 is a mix written with something left
// out, not a failure.
TEST_F(NothingReplacedOrMisreported, HestlerSaysWhatTheMixDownDidAndNamesTheFileItWrote) {
    MakeRoot();
    ScriptedDialogs script;
    auto dialog = Open();
    ASSERT_TRUE(Idle(*dialog));
    const std::string out = dir_.path() + "/out";
    fs::create_directories(out);
    const std::string job = "Job 'hearing' on '01/05/2024'";

    const std::string first = ExportDay(*dialog, script, out);
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(out)) files.push_back(e.path().filename().string());
    // Read before the second export, while the folder holds one file, so its name is certain to be
    // that of the first export.
    ASSERT_EQ(files.size(), 1u) << first;
    EXPECT_EQ(first, job + ", has been exported successfully to folder '" + out + "' as '" + files[0] + "'");
    const std::string firstBytes = testsupport::ReadWholeFile(out + "/" + files[0]);
    const std::string again = ExportDay(*dialog, script, out);
    const fs::path taken(files[0]);
    // The number goes between stem and extension: "x.mp3" is followed by "x (2).mp3".
    const std::string second = taken.stem().string() + " (2)" + taken.extension().string();
    EXPECT_EQ(again, job + ", has been exported successfully to folder '" + out + "' as '" + second + "'");
    EXPECT_EQ(testsupport::ReadWholeFile(out + "/" + files[0]), firstBytes) << "the first export was changed";
    EXPECT_TRUE(plat::fs::Exists(out + "/" + second));

    // The other ends, from stand-ins of the program.
    struct Case {
        // The body of a shell script put in place of the mix-down program. The first prints a path
        // without writing a file, so "part.mp3" in the message can only come from the printed
        // line. The last ends itself by signal 15, which is reported as 128 + 15 = 143.
        const char* script;
        std::string text;
    } cases[] = {
        {"echo \"Drennick: the mix is in $4/part.mp3\"; exit 2",
         job + " has been exported to folder '" + out + "' as 'part.mp3', but not whole: channel files of the day, or "
               "parts of them, were left out of the mix (the mix-down program named them)."},
        {"exit 255",
         job + " could not be exported to folder '" + out +
             "': the session could not be opened or holds no recording."},
        {"exit 1", job + " could not be exported to folder '" + out + "': the mixed file could not be written."},
        {"kill -TERM $$", job + " could not be exported to folder '" + out + "': the mix-down program ended with code "
                                "143."},
    };
    const std::string standIn = places_.programFolder + "/Drennick";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        fs::remove(standIn);
        std::ofstream(standIn) << "#!/bin/sh\n" << c.script << "\n";
        ASSERT_EQ(chmod(standIn.c_str(), 0755), 0);
        EXPECT_EQ(ExportDay(*dialog, script, out), c.text);
        EXPECT_EQ(script.Messages().back().caption, LaunchTypeSelectDialog::kTitle);
    }
    EXPECT_FALSE(finished_);
}

// The first row of each list is selected, as it looks: OK pressed at once
// takes it. A list with nothing to choose says so and stays open.
TEST_F(HestlerWindowTest, ReviewWithOkPressedAtOnceTakesTheFirstRowOfEachList) {
    MakeRoot();
    ScriptedDialogs script;
    auto dialog = Open();
    ASSERT_TRUE(Idle(*dialog));

    dialog->OnCommand(LaunchTypeSelectDialog::kReviewSession);
    auto* list = WaitFor<SessionListDialog>("135");
    ASSERT_NE(list, nullptr);
    auto* view = list->findChild<QTreeWidget*>("1011");
    ASSERT_EQ(view->selectedItems().size(), 1);
    // Nothing has been clicked yet, so this is the selection the dialog made itself.
    EXPECT_EQ(view->selectedItems()[0], view->topLevelItem(0));
    Shot(list, "hestler_session_list_first_selected");
    // The selected row's text can be read: it stands out from its background.
    EXPECT_GT(RowContrast(view, 0), 100);
    Click(list, "1");
    // The first job, "empty", has no recorded day.
    auto* days = WaitFor<DateSelectByListDialog>("132");
    ASSERT_NE(days, nullptr);
    EXPECT_EQ(days->windowTitle().toStdString(), DateSelectByListDialog::kPlaybackTitle);
    EXPECT_EQ(days->findChild<QTreeWidget*>("1006")->topLevelItemCount(), 0);
    // There is no row to take, so OK raises a box and leaves the list open.
    Click(days, "1");
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].text, DateSelectByListDialog::kNoneText);
    EXPECT_TRUE(days->isVisible());
    Click(days, "2");
    // The old day list has to be gone before the next one is awaited, or WaitFor() could return it
    // again.
    ASSERT_TRUE(SpinEventsUntil([&] { return Find<DateSelectByListDialog>("132") == nullptr; }));

    dialog->OnCommand(LaunchTypeSelectDialog::kReviewSession);
    list = WaitFor<SessionListDialog>("135");
    ASSERT_NE(list, nullptr);
    SelectRow(list, "1011", 1);
    Click(list, "1");
    days = WaitFor<DateSelectByListDialog>("132");
    ASSERT_NE(days, nullptr);
    auto* dayView = days->findChild<QTreeWidget*>("1006");
    ASSERT_EQ(dayView->selectedItems().size(), 1);
    EXPECT_EQ(dayView->selectedItems()[0], dayView->topLevelItem(0));
    Shot(days, "hestler_date_first_selected");
    EXPECT_GT(RowContrast(dayView, 0), 100);
    // With the day deselected, OK says what to choose.
    dayView->clearSelection();
    Click(days, "1");
    ASSERT_EQ(script.Messages().size(), 2u);
    EXPECT_EQ(script.Messages()[1].text, DateSelectByListDialog::kChooseText);
    SelectRow(days, "1006", 0);
    Click(days, "1");
    ASSERT_TRUE(WaitForArgs("Pellucan"));
    autoloadfile::Record record;
    std::string reason;
    ASSERT_TRUE(autoloadfile::Read(places_.autoloadFile, &record, &reason)) << reason;
    EXPECT_EQ(record.location, "hearing");
    // Packs the date into one number: 2024 * 10000 + 1 * 100 + 5 = 20240105.
    EXPECT_EQ(record.year * 10000 + record.month * 100 + record.day, 20240105);
    EXPECT_TRUE(SpinEventsUntil([&] { return finished_; }));
}

TEST_F(HestlerWindowTest, TheWindowAnswersWhileTheMixDownRuns) {
    MakeRoot();
    // A mix-down program that ends only when the test says so.
    const std::string gate = dir_.path() + "/gate";
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    // Removes the link itself; the built program behind it stays as it is.
    fs::remove(places_.programFolder + "/Drennick");
    std::ofstream(places_.programFolder + "/Drennick") << "#!/bin/sh\nread answer < '" << gate
                                                       << "'\nexit \"$answer\"\n";
    chmod((places_.programFolder + "/Drennick").c_str(), 0755);
    ScriptedDialogs script;
    auto dialog = Open();
    ASSERT_TRUE(Idle(*dialog));
    dialog->OnCommand(LaunchTypeSelectDialog::kReviewSession);
    auto* list = WaitFor<SessionListDialog>("135");
    ASSERT_NE(list, nullptr);
    SelectRow(list, "1011", 1);
    Click(list, "3");
    auto* days = WaitFor<DateSelectByListDialog>("132");
    ASSERT_NE(days, nullptr);
    script.ChooseFolder(dir_.path());
    SelectRow(days, "1006", 0);
    Click(days, "1");
    // Checked straight after the press: the window counts as busy at once, without a turn of the
    // event loop.
    ASSERT_TRUE(dialog->IsBusy());
    // The event loop turns: a timer fires, the window paints, and Review is
    // refused while the step runs.
    bool fired = false;
    QTimer::singleShot(10, [&] { fired = true; });
    // The timer can only fire if the event loop keeps turning while the program is being waited
    // for.
    ASSERT_TRUE(SpinEventsUntil([&] { return fired; }));
    EXPECT_FALSE(dialog->grab().isNull());
    dialog->OnCommand(LaunchTypeSelectDialog::kReviewSession);
    // Gives the job list time to appear if the command had been accepted.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(Find<SessionListDialog>("135"), nullptr);
    EXPECT_TRUE(dialog->IsBusy());
    // A write error (exit code 1) is named.
    const int writer = open(gate.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "1\n", 2), 2);
    close(writer);
    ASSERT_TRUE(SpinEventsUntil([&] { return !script.Messages().empty(); }));
    EXPECT_NE(script.Messages()[0].text.find("could not be written"), std::string::npos) << script.Messages()[0].text;
    EXPECT_FALSE(dialog->IsBusy());
}

TEST_F(HestlerWindowTest, RecordStartsTheRecorderThenThePlayerAndEndsTheProgram) {
    MakeRoot();
    ScriptedDialogs script;
    auto dialog = Open();
    ASSERT_TRUE(Idle(*dialog));
    dialog->OnCommand(LaunchTypeSelectDialog::kRecordSession);
    auto* pick = WaitFor<OpenSessionForRecordingDialog>("143");
    ASSERT_NE(pick, nullptr);
    Shot(pick, "hestler_open_for_recording");
    // Without a selection it insists.
    Click(pick, "1");
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].text, OpenSessionForRecordingDialog::kNoSelectionText);
    SelectRow(pick, "1011", 1);
    Click(pick, "1");
    ASSERT_TRUE(WaitForArgs("Pellucan") && WaitForArgs("Ostravel"));
    // The recorder gets the job's path with a tilde before the job name, while the autoload record
    // below holds the plain path.
    EXPECT_EQ(Args("Ostravel"), root_ + "/~hearing\n");
    EXPECT_EQ(Args("Pellucan"), "-autoload\n");
    autoloadfile::Record record;
    std::string reason;
    ASSERT_TRUE(autoloadfile::Read(places_.autoloadFile, &record, &reason)) << reason;
    EXPECT_EQ(record.rootPath, root_ + "/hearing");
    EXPECT_EQ(record.location, "hearing");
    // The day set by SetToday() in Open(), not the day of the job's existing recording.
    EXPECT_EQ(record.year * 10000 + record.month * 100 + record.day, 20240229);
    EXPECT_TRUE(SpinEventsUntil([&] { return finished_; }));
    // The one message is the demand for a selection; a successful start says nothing.
    EXPECT_EQ(script.Messages().size(), 1u);
}

// A recorder runs (it holds an instance slot of the settings folder, the
// recorder's own mechanism): Record is refused with the reason, nothing is
// started, and the program stays open; once the recorder has ended, Record
// starts the recorder and the player and the program ends.
TEST_F(NothingReplacedOrMisreported, HestlerRefusingARecorderStaysOpenAndSaysWhy) {
    MakeRoot();
    // Taken before the window opens and held by this process, so the refusal is tested without a
    // real recorder.
    RecorderInstanceSlot running;
    std::string error;
    ASSERT_EQ(running.Take(&error), RecorderInstanceSlot::Outcome::kTaken) << error;
    ScriptedDialogs script;
    auto dialog = Open();
    ASSERT_TRUE(Idle(*dialog));
    // Used twice with the same steps, so the only difference between refusal and start is the
    // slot. Row 0 is the job "empty".
    auto record = [&] {
        dialog->OnCommand(LaunchTypeSelectDialog::kRecordSession);
        auto* pick = WaitFor<OpenSessionForRecordingDialog>("143");
        ASSERT_NE(pick, nullptr);
        SelectRow(pick, "1011", 0);
        Click(pick, "1");
    };
    record();
    ASSERT_TRUE(SpinEventsUntil([&] { return !script.Messages().empty() && !dialog->IsBusy(); }));
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].text, hestlerlaunch::kRecorderRunningText);
    // The end would have come with the box (accept() within the same handler).
    EXPECT_FALSE(finished_);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(plat::fs::Exists(places_.programFolder + "/Ostravel.args"));
    EXPECT_FALSE(plat::fs::Exists(places_.programFolder + "/Pellucan.args"));
    // The record for the player is not written either, so a refused attempt leaves nothing behind
    // for a later start to read.
    EXPECT_FALSE(plat::fs::Exists(places_.autoloadFile));

    running.Release();
    record();
    ASSERT_TRUE(WaitForArgs("Ostravel") && WaitForArgs("Pellucan"));
    EXPECT_TRUE(SpinEventsUntil([&] { return finished_; }));
    // Still the single refusal from the first attempt.
    EXPECT_EQ(script.Messages().size(), 1u);
}

TEST_F(HestlerWindowTest, CreateNewCleansTheDescriptionAndStopsTypingAt35) {
    MakeRoot();
    struct Case {
        const char* typed;
        const char* job;
    };
    // Letters become lower case and each character that is not allowed becomes one underscore: in
    // "Q&A: Smith/Jones" the colon and the space give two in a row. An empty description becomes
    // "unlabeled".
    for (const Case& c : {Case{"Q&A: Smith/Jones", "q_a__smith_jones"}, Case{"", "unlabeled"}}) {
        // Both leftovers of the previous case would make the waits below succeed before this case
        // has started anything.
        fs::remove(places_.programFolder + "/Ostravel.args");
        finished_ = false;
        ScriptedDialogs script;
        auto dialog = Open();
        ASSERT_TRUE(Idle(*dialog));
        dialog->OnCommand(LaunchTypeSelectDialog::kRecordSession);
        auto* pick = WaitFor<OpenSessionForRecordingDialog>("143");
        ASSERT_NE(pick, nullptr);
        Click(pick, "3");
        auto* entry = WaitFor<JobDescriptionDialog>("130");
        ASSERT_NE(entry, nullptr);
        auto* edit = entry->findChild<QLineEdit*>("1002");
        // 26 letters and 10 digits are 36 key presses, one more than the edit takes, so the last
        // digit is dropped.
        QTest::keyClicks(edit, "abcdefghijklmnopqrstuvwxyz0123456789");
        EXPECT_EQ(edit->text().size(), 35);
        edit->setText(c.typed);
        if (*c.typed) Shot(entry, "hestler_job_description");
        Click(entry, "1");
        ASSERT_TRUE(WaitForArgs("Ostravel")) << c.typed;
        EXPECT_EQ(Args("Ostravel"), root_ + "/~" + c.job + "\n");
        EXPECT_TRUE(SpinEventsUntil([&] { return finished_; }));
    }
}

// Options > Hotkeys... starts the hotkey editor without a file (it asks for
// the job); the window stays, and the editor is reaped once it ends.
TEST_F(HestlerWindowTest, HotkeysStartsTheEditorWhichAsksForTheJob) {
    MakeRoot();
    ScriptedDialogs script;
    auto dialog = Open();
    ASSERT_TRUE(Idle(*dialog));
    auto* menu = dialog->findChild<QMenuBar*>();
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    QMenu* options = menu->actions()[0]->menu();
    for (QAction* action : options->actions()) entries << action->text();
    EXPECT_EQ(entries, (QStringList{"&Settings", "&Hotkeys...", "E&xit"}));
    options->popup(dialog->mapToGlobal(QPoint(0, menu->height())));
    Shot(options, "hestler_options_menu");
    options->hide();
    dialog->OnCommand(LaunchTypeSelectDialog::kHotkeys);
    ASSERT_TRUE(WaitForArgs("Lumbrot"));
    // The stub writes an empty list when started without arguments, so this shows that no job file
    // was passed.
    EXPECT_EQ(Args("Lumbrot"), "");
    // The count falls only after the window has noticed the end of the program, which needs the
    // event loop to turn.
    EXPECT_TRUE(SpinEventsUntil([&] { return dialog->StartedProgramCount() == 0; })) << "the ended editor is reaped";
    EXPECT_TRUE(script.Messages().empty());
    EXPECT_FALSE(finished_);
    // A missing editor is said.
    fs::remove(places_.programFolder + "/Lumbrot");
    dialog->OnCommand(LaunchTypeSelectDialog::kHotkeys);
    // The failed start is reported within the command itself, so no wait is needed.
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_NE(script.Messages()[0].text.find("Lumbrot could not be started"), std::string::npos)
        << script.Messages()[0].text;
}

TEST_F(HestlerWindowTest, SettingsChangeTheRootRescanAndSave) {
    MakeRoot();
    ScriptedDialogs script;
    auto dialog = Open();
    ASSERT_TRUE(Idle(*dialog));
    ASSERT_EQ(dialog->Jobs().size(), 2u);
    const std::string other = dir_.path() + "/other";
    // A folder without recordings is enough to be found as a job after the change of root.
    fs::create_directories(other + "/deposition");

    dialog->OnCommand(LaunchTypeSelectDialog::kSettings);
    auto* settings = WaitFor<SettingsDialog>("137");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->findChild<QLineEdit*>("1000")->text().toStdString(), root_);
    Shot(settings, "hestler_settings");
    Click(settings, "1012");
    auto* choose = WaitFor<SelectRootFolderDialog>("129");
    ASSERT_NE(choose, nullptr);
    choose->findChild<QLineEdit*>("1000")->setText(QString::fromStdString(other));
    // In this dialog the button accepts the typed folder, as Escape does; elsewhere the same
    // number is Cancel.
    Click(choose, "2");
    ASSERT_TRUE(SpinEventsUntil([&] { return settings->findChild<QLineEdit*>("1000")->text().toStdString() == other; }));
    // Until this OK the new folder stands only in the settings dialog's edit; now it becomes the
    // root and is scanned.
    Click(settings, "1");
    ASSERT_TRUE(SpinEventsUntil([&] { return dialog->RootDataFolder() == other && !dialog->IsBusy(); }));
    // The two jobs of the old root are gone: the new scan replaces the list and does not add to
    // it.
    ASSERT_EQ(dialog->Jobs().size(), 1u);
    EXPECT_EQ(dialog->Jobs()[0].description, "deposition");
    // The closing bracket is part of the search, so a longer path that merely begins with this one
    // would not match.
    EXPECT_NE(testsupport::ReadWholeFile(places_.settingsFile).find("<rootDataFolder>" + other + "<"),
              std::string::npos);
    EXPECT_FALSE(finished_);
}

}  // namespace
