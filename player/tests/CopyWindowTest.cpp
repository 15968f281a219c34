// The copy and export commands in the running player, offscreen: the copy
// dialog worked on a recorded day (segments, options, the name dialog) with
// the copy opened at the end, and "Export To" with the mix-down program and
// stand-ins for it, the window answering while it runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "platform/gui/message_box.h"
#include "platform/messages/message_target.h"
#include "platform/fs/path.h"
#include "player/AnnotationDesk.h"
#include "player/CopyDialog.h"
#include "player/TimeOfDayField.h"
#include "player/CopyingThread.h"
#include "player/PellucanMain.h"
#include "player/PlayerMenus.h"
#include "player/VindrelUserInterface.h"
#include "player/kit/Win32_WindowlessTimeSlider.h"
#include "player/kit/tests/KitTestApp.h"
#include "player/tests/CopyTestDay.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

using namespace copytest;
namespace fs = std::filesystem;

// The test body runs on the GUI thread, so queued events wait until it hands control back. Each
// try delivers them first and then asks done(), which therefore sees what they changed. A false
// result means the condition did not come true in time.
bool Pump(const std::function<bool()>& done) {
    return testsupport::WaitUntil([&] {
        QCoreApplication::processEvents();
        return done();
    });
}

// Finds a child widget by its object name, which is the control's number in decimal, such as
// "1027". The result is null when no child has both that name and type T, and callers use it
// unchecked.
template <class T>
T* Control(QWidget* dialog, int id) {
    return dialog->findChild<T*>(QString::number(id));
}

void SetTimes(CopyDialog* dialog, const CopySegment& segment) { dialog->SetTimes(segment.start, segment.end); }

// Puts ";" after each entry, the last one included, so a single string comparison checks texts,
// order and count.
std::string Listed(QListWidget* list) {
    std::string all;
    for (int i = 0; i < list->count(); ++i) all += list->item(i)->text().toStdString() + ";";
    return all;
}

// The caption must match whole, the text just in part. It searches everything recorded so far, so
// a hit alone does not tell that the latest step caused the message.
bool ShownWith(const plat::gui::ScriptedDialogs& scripted, const std::string& part, const std::string& caption) {
    for (const auto& shown : scripted.Messages())
        if (shown.text.find(part) != std::string::npos && shown.caption == caption) return true;
    return false;
}

std::string AllShown(const plat::gui::ScriptedDialogs& scripted) {
    std::string all;
    for (const auto& shown : scripted.Messages()) all += "[" + shown.caption + "] " + shown.text + "\n";
    return all;
}

// Gives each test its own recorded day and a folder with the mix-down program, and runs the player
// around the test's body. Tests that need just the dialog leave WithDay out and build a CopyDialog
// themselves.
class CopyWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Expected texts such as "18:05:30" are kT0 in UTC; without this they would depend on the
        // time zone of the machine.
        setenv("TZ", "UTC", 1);
        tzset();
        root_ = dir_.file("Archive");
        ASSERT_TRUE(WriteCopyDay(root_));
        programs_ = dir_.file("programs");
        fs::create_directories(programs_);
        // The link carries the same file name that WriteStandIn gives its scripts, so a test
        // changes programs by changing the folder.
        fs::create_symlink(testsupport::BuildTreeFile(DRENNICK_PATH), programs_ + "/Drennick");
        kittest::EnsureApplication();
    }

    // Runs the player with the day open; body gets the window.
    void WithDay(const std::function<void(VindrelUserInterface&)>& body, std::string rootPath = "") {
        // A default argument cannot refer to a member, so an empty path stands for root_.
        if (rootPath.empty()) rootPath = root_;
        bool ran = false;
        PellucanOptions options;
        // Called from within RunPellucan, so the whole body runs inside that call and its captures
        // stay valid. The flag `ran` shows afterwards that the callback was reached at all;
        // otherwise a test could pass without having checked anything.
        options.started = [&](VindrelUserInterface& window) {
            ran = true;
            window.SetSuiteProgramFolder(programs_);
            window.SelectSession(rootPath, kLocation, kYear, kMonth, kDay);
            // An opened session is not enough: the annotations must have been loaded at least once
            // too, so that the body does not start on a half-filled window.
            const bool opened = Pump([&] { return window.Session().opened && window.Annotations() &&
                                                  window.Annotations()->Reloads() > 0; });
            EXPECT_TRUE(opened) << "the day did not open";
            if (opened) body(window);
            // Also reached after a failed ASSERT in the body, because that returns from the body's
            // lambda alone.
            window.Shutdown();
        };
        EXPECT_EQ(RunPellucan({}, options), 0);
        EXPECT_TRUE(ran);
    }

    testsupport::TempDir dir_;
    std::string root_, programs_;
};

// Goes the whole way of a copy: a time selection, the dialog, the name dialog, the copy itself and
// its re-opening in the player. In the end the copy is read from disk as well, independently of
// the window.
TEST_F(CopyWindow, TheDialogCopiesTwoSegmentsAndThePlayerOpensTheCopy) {
    const std::string saveIn = dir_.file("Copies") + "/";
    fs::create_directories(saveIn);
    const std::string destination = saveIn + "Case 12";
    WithDay([&](VindrelUserInterface& window) {
        plat::gui::ScriptedDialogs scripted;
        // Set the wrong way round on purpose: the start gets kT0 + 2 and the end kT0, and the
        // dialog has to put them in order.
        window.TimeSliderControl()->SetSelectionStart(kSegmentA.end);
        window.TimeSliderControl()->SetSelectionEnd(kSegmentA.start);
        bool driven = false;
        // RunCommand below does not return while the modal dialog is open. The timer therefore has
        // to be queued first; it fires in the dialog's own event loop and works the controls from
        // there.
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<CopyDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            driven = true;
            // The selection, earlier end first.
            EXPECT_EQ(dialog->StartTime(), kSegmentA.start);
            EXPECT_EQ(dialog->EndTime(), kSegmentA.end);
            auto* list = Control<QListWidget>(dialog, 1004);
            auto* add = Control<QPushButton>(dialog, 1045);
            Control<QLineEdit>(dialog, 1027)->setText(QString::fromStdString(saveIn));
            // B first: the list is in time order whatever the order added.
            SetTimes(dialog, kSegmentB);
            add->click();
            SetTimes(dialog, kSegmentA);
            add->click();
            // A runs from kT0 (18:05:30) to kT0 + 2, B from kT0 + 3 to kT0 + 22, so one free
            // second lies between them and both are accepted.
            EXPECT_EQ(Listed(list), "18:05:30 to 18:05:32;18:05:33 to 18:05:52;");
            // One touching B is refused with the message.
            dialog->SetTimes(kSegmentB.end, kSegmentB.end + 5);
            add->click();
            EXPECT_TRUE(ShownWith(scripted, "Time segments cannot overlap!", "Invalid Time Segment"))
                << AllShown(scripted);
            EXPECT_EQ(list->count(), 2);
            // Mixing is offered only with audio only (the program is there),
            // and it turns the re-opening off; unchecked again it gives it back.
            auto* autoLoad = Control<QCheckBox>(dialog, 1032);
            auto* audioOnly = Control<QCheckBox>(dialog, 1033);
            auto* mix = Control<QCheckBox>(dialog, 1034);
            EXPECT_FALSE(mix->isEnabled());
            audioOnly->setChecked(true);
            EXPECT_TRUE(mix->isEnabled());
            autoLoad->setChecked(true);
            mix->setChecked(true);
            EXPECT_FALSE(autoLoad->isChecked());
            EXPECT_FALSE(autoLoad->isEnabled());
            audioOnly->setChecked(false);
            EXPECT_FALSE(mix->isChecked());
            EXPECT_FALSE(mix->isEnabled());
            EXPECT_TRUE(autoLoad->isEnabled());
            // Set again because the rest of the test waits for the player to open the copy.
            autoLoad->setChecked(true);
            dialog->grab().save(kittest::ScreenshotPath("pellucan-dialog-137.png"));

            // The name dialog: an unsafe name is refused there, then a good one.
            QTimer::singleShot(0, [&] {
                auto* names = dynamic_cast<CopyNameDialog*>(QApplication::activeModalWidget());
                ASSERT_NE(names, nullptr);
                auto* edit = Control<QLineEdit>(names, 1005);
                edit->setText("../Case 12");
                Control<QPushButton>(names, 1)->click();
                // Still visible means the refusal did not close the dialog, and the second name
                // can go into the same field.
                EXPECT_TRUE(names->isVisible());
                EXPECT_TRUE(ShownWith(scripted, "cannot be the name of a folder", "Enter copy name"))
                    << AllShown(scripted);
                edit->setText("Case 12");
                names->grab().save(kittest::ScreenshotPath("pellucan-dialog-138.png"));
                Control<QPushButton>(names, 1)->click();
            });
            Control<QPushButton>(dialog, 1025)->click();
        });
        // Returns when the dialog has closed; 1 says that the copy was started, not that it has
        // ended.
        EXPECT_EQ(window.RunCommand(32797), 1);
        ASSERT_TRUE(driven);
        // The refused name would have led to a folder beside Copies instead of one inside it.
        EXPECT_FALSE(fs::exists(saveIn + "../Case 12"));

        // The copy runs beside the window; at its end the player opens it.
        ASSERT_TRUE(Pump([&] { return window.CopiesEnded() == 1; })) << "the copy did not end";
        ASSERT_NE(window.LastCopyOutcome(), nullptr);
        EXPECT_TRUE(window.LastCopyOutcome()->succeeded);
        // A separate wait, since the session is opened only after the copy has ended. Until then
        // the window may still hold the source, so the root is compared as well.
        ASSERT_TRUE(Pump([&] { return window.Session().opened && window.Session().archiveRoot == destination; }))
            << "the copy was not opened; open: " << window.Session().archiveRoot;
        EXPECT_EQ(window.Session().request.location, kLocation);
        EXPECT_EQ(window.Session().channelCount, 4);
        PlayerProgressDialog* progress = window.ProgressDialog();
        ASSERT_NE(progress, nullptr);
        EXPECT_EQ(progress->Step()->text().toStdString(), "Done");
        std::string lines;
        for (int i = 0; i < progress->Lines()->count(); ++i) lines += progress->Lines()->item(i)->text().toStdString() + "\n";
        EXPECT_NE(lines.find("Loading new session for verification ..."), std::string::npos) << lines;
        EXPECT_EQ(progress->Lines()->item(progress->Lines()->count() - 1)->text(), "Done");
        EXPECT_EQ(progress->Button()->text(), "OK");
        progress->grab().save(kittest::ScreenshotPath("pellucan-copy-progress.png"));

        // Both segments' annotations and their markers.
        const auto entries = CopyEntries(destination);
        // Three entries of the day lie inside the segments: kT0 + 1 in A, kT0 + 10 and kT0 + 21 in
        // B. Those at kT0 - 5 and kT0 + 30 lie in neither. That leaves four of the seven for
        // markers, two of them the "Copy Started" entries counted next.
        EXPECT_EQ(entries.size(), 7u);
        EXPECT_EQ(std::count(entries.begin(), entries.end(), std::make_pair(std::string("Session Copy"),
                                                                             std::string("Copy Started"))),
                  2);
        // The copy's audio inside segment A decodes to the source's.
        ChannelSamples source, copy;
        ASSERT_TRUE(DecodeSession(root_, kSegmentA.start, 2.0, &source));
        ASSERT_TRUE(DecodeSession(destination, kSegmentA.start, 2.0, &copy));
        int64_t compared = 0;
        // Compares kT0 + 0.5 to kT0 + 1.9; the audio next to the two cuts is left out and nothing
        // is claimed about it.
        EXPECT_EQ(CompareDecoded(source, copy, kSegmentA.start + 0.5, kSegmentA.end - 0.1, &compared), "");
        // Needed because the comparison also gives "" when no sample of the source lay in the
        // range.
        EXPECT_GT(compared, 0);
    });
}

// Runs Copy() on a dialog of its own for each row of a table, without a player window. The
// dialog's result tells whether a copy would start; no copy is made here.
TEST_F(CopyWindow, TheDialogRefusesDestinationsInTheSessionAndAsksAboutAFullOne) {
    fs::create_directories(dir_.file("Full/Case 1"));
    testsupport::WriteWholeFile(dir_.file("Full/Case 1/earlier.txt"), "x");
    plat::gui::ScriptedDialogs scripted;
    CopyDialog::Setup setup;
    setup.selectionStart = kSegmentA.start;
    setup.selectionEnd = kSegmentA.end;
    setup.sessionRoot = root_;
    // One destination and what should come of it. An answer of 0 means that no question is
    // expected, and an empty message that no message may appear.
    struct Case {
        const char* what;
        std::string saveIn, name;
        int answer;  // to a question
        bool started;
        std::string message;
    };
    const Case cases[] = {
        {"no segment", dir_.path() + "/", "x", 0, false, "A time segment must be added"},
        {"the session root", dir_.path() + "/", "Archive", 0, false, "is, lies inside or holds"},
        {"inside it", root_ + "/", "Copy", 0, false, "is, lies inside or holds"},
        {"a full folder, declined", dir_.file("Full") + "/", "Case 1", plat::gui::kIdNo, false, "already holds files"},
        {"a full folder, accepted", dir_.file("Full") + "/", "Case 1", plat::gui::kIdYes, true, "already holds files"},
        {"in a missing folder", dir_.file("Missing") + "/", "Case 1", 0, false, "does not exist"},
        {"a new folder", dir_.path(), "Case 2", 0, true, ""},
        {"an empty name", dir_.path(), "", 0, false, ""},
    };
    for (const Case& c : cases) {
        // A fresh dialog for each case, so neither segments nor a result carry over from the case
        // before.
        CopyDialog dialog(nullptr, setup);
        if (std::string(c.what) != "no segment") dialog.AddSegment();
        Control<QLineEdit>(&dialog, 1027)->setText(QString::fromStdString(c.saveIn));
        // Queued just for the cases that raise a question, so that no answer is left over for a
        // later one.
        if (c.answer) scripted.Answer(c.answer);
        bool named = false;
        QTimer::singleShot(0, [&] {
            auto* names = dynamic_cast<CopyNameDialog*>(QApplication::activeModalWidget());
            // Without a segment Copy() returns before it asks for a name. The timer then fires
            // later, finds no name dialog and leaves `named` false.
            if (!names) return;
            named = true;
            Control<QLineEdit>(names, 1005)->setText(QString::fromStdString(c.name));
            Control<QPushButton>(names, 1)->click();
        });
        // The recorded messages pile up over all cases, so each case looks at the growth of the
        // count.
        const size_t shownBefore = scripted.Messages().size();
        dialog.Copy();
        // Handles the pending events once. In the case without a segment this lets the unused
        // timer fire while `c` and `named`, which it refers to, still exist.
        Pump([&] { return true; });
        EXPECT_EQ(dialog.result() == CopyDialog::kStartCopy, c.started) << c.what;
        if (!c.message.empty()) {
            // An ASSERT, since back() on an empty list would be undefined.
            ASSERT_GT(scripted.Messages().size(), shownBefore) << c.what;
            EXPECT_NE(scripted.Messages().back().text.find(c.message), std::string::npos)
                << c.what << ": " << scripted.Messages().back().text;
        } else {
            EXPECT_EQ(scripted.Messages().size(), shownBefore) << c.what << ": " << AllShown(scripted);
        }
        if (c.started) {
            // Some cases give the folder with a closing "/" and some without, so the expected path
            // is joined rather than concatenated.
            EXPECT_EQ(dialog.Destination(), plat::path::Join(c.saveIn, c.name)) << c.what;
        }
        EXPECT_EQ(named, std::string(c.what) != "no segment") << c.what;
    }
}

// Covers the change between the UTC times of a segment and the local date and time in the pickers,
// and the refusals that need no window.
TEST_F(CopyWindow, ThePickersHoldTheLocalDateAndTimeAndMixingNeedsTheProgram) {
    plat::gui::ScriptedDialogs scripted;
    const double midnight = 1713830400.0;  // 2024-04-23 00:00:00 UTC
    CopyDialog::Setup setup;
    // The process runs in UTC, so the shift of four hours comes from this field alone. Local
    // midnight is then 04:00 UTC, which is why 4 * 3600 is added below.
    setup.utcOffsetSeconds = -4 * 3600;
    // 23:50 to 00:10 local, across the local midnight.
    setup.selectionStart = midnight + 4 * 3600 - 600;
    setup.selectionEnd = midnight + 4 * 3600 + 600;
    CopyDialog dialog(nullptr, setup);
    auto* start = Control<TimeOfDayField>(&dialog, 1019);
    auto* end = Control<TimeOfDayField>(&dialog, 1020);
    EXPECT_EQ(start->Held().toString("yyyy-MM-dd hh:mm:ss").toStdString(), "2024-04-22 23:50:00");
    // The picker keeps the date along with the time. By time of day alone 00:10 would come before
    // 23:50 and the segment would look reversed.
    EXPECT_EQ(end->Held().toString("yyyy-MM-dd hh:mm:ss").toStdString(), "2024-04-23 00:10:00");
    EXPECT_EQ(end->text().toStdString(), "4/23/2024  12:10:00 AM");
    dialog.AddSegment();
    ASSERT_EQ(dialog.Segments().size(), 1u);
    // The times come back from the pickers as exactly the UTC seconds that went in.
    EXPECT_EQ(dialog.Segments()[0], (CopySegment{setup.selectionStart, setup.selectionEnd}));
    EXPECT_EQ(Listed(Control<QListWidget>(&dialog, 1004)), "23:50:00 to 00:10:00;");
    // Removing needs a selected entry.
    dialog.RemoveSegment();
    EXPECT_EQ(dialog.Segments().size(), 1u);
    Control<QListWidget>(&dialog, 1004)->setCurrentRow(0);
    dialog.RemoveSegment();
    EXPECT_TRUE(dialog.Segments().empty());
    // Equal and reversed times are refused with their messages.
    dialog.SetTimes(setup.selectionStart, setup.selectionStart);
    dialog.AddSegment();
    dialog.SetTimes(setup.selectionEnd, setup.selectionStart);
    dialog.AddSegment();
    // Exactly two, so adding the valid segment and removing without a selection raised no message
    // either.
    ASSERT_EQ(scripted.Messages().size(), 2u);
    EXPECT_EQ(scripted.Messages()[0].text, "Start time cannot match end time!");
    EXPECT_EQ(scripted.Messages()[1].text, "Start time cannot be after end time!");
    EXPECT_EQ(scripted.Messages()[1].caption, "Invalid Time Segment");
    // Without the mix-down program, audio only offers no mixing.
    Control<QCheckBox>(&dialog, 1033)->setChecked(true);
    EXPECT_FALSE(Control<QCheckBox>(&dialog, 1034)->isEnabled());
    EXPECT_FALSE(dialog.Options().mixDown);
    EXPECT_TRUE(dialog.Options().audioOnly);
}

// Takes "Export To" through a cancelled picker, an absent program, two failing ones, a slow one
// and the real one. All share one window, so the commands must become usable again after each end.
TEST_F(CopyWindow, ExportToReportsEachEndOfTheMixDownProgramAndTheWindowAnswersMeanwhile) {
    const std::string output = dir_.file("Out");
    fs::create_directories(output);
    WithDay([&](VindrelUserInterface& window) {
        plat::gui::ScriptedDialogs scripted;
        // One export from start to end. The folder answer is queued before the command, because
        // the picker opens while the command runs; nullopt stands for cancelling it. The result is
        // false when the export does not end in time.
        const auto exportWith = [&](const std::string& programs, std::optional<std::string> folder) {
            window.SetSuiteProgramFolder(programs);
            scripted.ChooseFolder(std::move(folder));
            window.RunCommand(32826);
            return Pump([&] { return !window.ExportRunning(); });
        };
        // The common beginning of the result messages, with the date as month/day/year.
        const std::string exported = std::string("Job 'Court 4' on '04/22/2024'");

        // The picker cancelled: nothing runs, nothing is said.
        ASSERT_TRUE(exportWith(programs_, std::nullopt));
        EXPECT_TRUE(scripted.Messages().empty()) << AllShown(scripted);
        EXPECT_EQ(scripted.FolderTitles().back(), "Please, select a folder");

        // No program: said so.
        ASSERT_TRUE(exportWith(dir_.file("nothing"), output));
        EXPECT_TRUE(ShownWith(scripted, "was not found: nothing was exported", "Export")) << AllShown(scripted);

        // The program's failures, with their meaning.
        struct Case {
            const char* body;
            const char* meaning;
        };
        for (const Case& c : {Case{"exit 1", "the mixed file could not be written"},
                              Case{"exit 255", "the session could not be opened"}}) {
            // A folder for each exit status. Its name contains a space, as in "standin-exit 1", so
            // the program must also be found and started under such a path.
            const std::string standIn = dir_.file(std::string("standin-") + c.body);
            ASSERT_TRUE(WriteStandIn(standIn, c.body));
            ASSERT_TRUE(exportWith(standIn, output));
            EXPECT_TRUE(ShownWith(scripted, exported + " could not be exported to folder '" + output + "': " + c.meaning,
                                  "Export Error"))
                << AllShown(scripted);
        }

        // A program that runs until told: the window answers a posted
        // message meanwhile, with Copy and Export off.
        const std::string slow = dir_.file("slow");
        const std::string go = dir_.file("go");
        // Looks for the file `go` every 0.05 s and then checks its arguments: archive root,
        // location with its space as one argument, date as 20240422 and output folder. A wrong one
        // ends in status 3, and the success message expected below would not come.
        ASSERT_TRUE(WriteStandIn(slow, "while [ ! -e '" + go + "' ]; do sleep 0.05; done\n[ \"$1\" = '" + root_ +
                                           "' ] && [ \"$2\" = 'Court 4' ] && [ \"$3\" = '20240422' ] && [ \"$4\" = '" +
                                           output + "' ] || exit 3\nexit 0"));
        // Done by hand instead of through exportWith, which would wait for an end that comes only
        // after `go` is written.
        window.SetSuiteProgramFolder(slow);
        scripted.ChooseFolder(output);
        window.RunCommand(32826);
        ASSERT_TRUE(window.ExportRunning());
        bool answered = false;
        constexpr uint32_t kProbe = 0x7F01;
        window.Target().On(kProbe, [&](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) {
            answered = true;
            return intptr_t{1};
        });
        // A posted message is handled when the event loop gets to it, so an answer shows that the
        // export does not block the loop.
        plat::msg::PostMessage(window.MessageTarget(), kProbe, 0, 0);
        ASSERT_TRUE(Pump([&] { return answered; }));
        // The script cannot have ended yet, as `go` does not exist; the answer really came during
        // the export.
        EXPECT_TRUE(window.ExportRunning());
        EXPECT_FALSE(FindMenuItem(window.MainMenu(), 32826)->isEnabled());
        EXPECT_FALSE(FindMenuItem(window.MainMenu(), 32797)->isEnabled());
        const size_t shown = scripted.Messages().size();
        // The command is called directly, past the disabled menu entry, and has to refuse by
        // itself with 0.
        EXPECT_EQ(window.RunCommand(32797), 0) << "a copy started during the export";
        // Creating the file, even an empty one, lets the script go on.
        testsupport::WriteWholeFile(go, "");
        ASSERT_TRUE(Pump([&] { return !window.ExportRunning(); }));
        EXPECT_TRUE(ShownWith(scripted, exported + ", has been exported successfully to folder '" + output + "'", "Info"))
            << AllShown(scripted);
        EXPECT_GT(scripted.Messages().size(), shown);
        EXPECT_TRUE(FindMenuItem(window.MainMenu(), 32826)->isEnabled());

        // The real program mixes the day into the folder.
        const std::string real = dir_.file("Real");
        fs::create_directories(real);
        ASSERT_TRUE(exportWith(programs_, real));
        std::vector<std::string> mp3s;
        // Collects the names the program chose itself; the message check below needs the single
        // one it wrote.
        for (const auto& e : fs::directory_iterator(real))
            if (e.path().extension() == ".mp3") mp3s.push_back(e.path().filename().string());
        ASSERT_EQ(mp3s.size(), 1u);
        // The message names the file the program wrote.
        EXPECT_EQ(scripted.Messages().back().text,
                  exported + ", has been exported successfully to folder '" + real + "' as '" + mp3s[0] + "'");
        EXPECT_EQ(scripted.Messages().back().caption, "Info");
    }, dir_.file("Elsewhere") + ";" + dir_.path());
}

// Works dialog 137 through the copy command: the segments added, options
// set by the caller, the name given. The command's result.
intptr_t CopyThroughTheDialog(VindrelUserInterface& window, const std::string& saveIn, const std::string& name,
                              const std::vector<CopySegment>& segments,
                              const std::function<void(CopyDialog*)>& options) {
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CopyDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        Control<QLineEdit>(dialog, 1027)->setText(QString::fromStdString(saveIn));
        for (const CopySegment& s : segments) {
            SetTimes(dialog, s);
            dialog->AddSegment();
        }
        // Called after the segments are in and before the click that closes the choice, so the
        // caller can set any control of the dialog.
        options(dialog);
        // Queued before the click on 1025, which blocks in the name dialog.
        QTimer::singleShot(0, [&] {
            auto* names = dynamic_cast<CopyNameDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(names, nullptr);
            Control<QLineEdit>(names, 1005)->setText(QString::fromStdString(name));
            Control<QPushButton>(names, 1)->click();
        });
        Control<QPushButton>(dialog, 1025)->click();
    });
    return window.RunCommand(32797);
}

// Holds a first copy open with a slow mix-down to try a second one, and afterwards provokes a
// failure with a file that is in the way of a folder.
TEST_F(CopyWindow, OneCopyAtATimeAndAFailedCopyIsNamedAndNeverOpened) {
    const std::string saveIn = dir_.file("Copies") + "/";
    fs::create_directories(saveIn);
    // The mix-down runs until told to end.
    const std::string go = dir_.file("go");
    // Written to a folder of its own, so the link to the real program in programs_ is left alone.
    ASSERT_TRUE(WriteStandIn(programs_ + "-slow", "while [ ! -e '" + go + "' ]; do sleep 0.05; done\nexit 0"));
    // A file where the copy's recordings folder goes.
    fs::create_directories(saveIn + "Blocked");
    // A plain file under this name keeps a folder of the same name from being created, which makes
    // the copy fail in a predictable way.
    testsupport::WriteWholeFile(saveIn + "Blocked/Recordings", "x");
    WithDay([&](VindrelUserInterface& window) {
        plat::gui::ScriptedDialogs scripted;
        window.SetSuiteProgramFolder(programs_ + "-slow");
        ASSERT_EQ(CopyThroughTheDialog(window, saveIn, "Mixed", {kSegmentA},
                                       [](CopyDialog* d) {
                                           // Audio only comes first, because the mixing box is
                                           // enabled only while it is checked.
                                           Control<QCheckBox>(d, 1033)->setChecked(true);
                                           Control<QCheckBox>(d, 1034)->setChecked(true);
                                       }),
                  1);
        // Certain at this point: the mix-down waits for `go`, which is written further down.
        ASSERT_TRUE(window.Operation().Running());
        // A second copy waits for the first: refused, said why.
        EXPECT_EQ(window.RunCommand(32797), 0);
        EXPECT_TRUE(ShownWith(scripted, "Please wait until the running copy has finished.", "Copy"))
            << AllShown(scripted);
        testsupport::WriteWholeFile(go, "");
        // Waits for Running() to turn false as well, since the next copy would be refused while
        // the first still counts as running.
        ASSERT_TRUE(Pump([&] { return window.CopiesEnded() == 1 && !window.Operation().Running(); }));
        EXPECT_TRUE(window.LastCopyOutcome()->succeeded);

        // A copy that cannot make its folders fails, says what failed, and
        // is not opened although asked to be.
        const std::string opened = window.Session().archiveRoot;
        // "Blocked" already holds a file, so the dialog asks before it uses the folder; the answer
        // must be ready by then.
        scripted.Answer(plat::gui::kIdYes);  // copy into the folder that holds something
        // Re-opening is asked for on purpose: when the session stays as it was, the failure is the
        // reason and not an unchecked box.
        ASSERT_EQ(CopyThroughTheDialog(window, saveIn, "Blocked", {kSegmentA},
                                       [](CopyDialog* d) { Control<QCheckBox>(d, 1032)->setChecked(true); }),
                  1);
        // The count goes up for a failed copy too, so it reaches 2 here.
        ASSERT_TRUE(Pump([&] { return window.CopiesEnded() == 2 && !window.Operation().Running(); }));
        const CopyOutcome* outcome = window.LastCopyOutcome();
        EXPECT_FALSE(outcome->succeeded);
        ASSERT_FALSE(outcome->failures.empty());
        PlayerProgressDialog* progress = window.ProgressDialog();
        ASSERT_NE(progress, nullptr);
        std::string lines;
        for (int i = 0; i < progress->Lines()->count(); ++i) lines += progress->Lines()->item(i)->text().toStdString() + "\n";
        EXPECT_NE(lines.find("The copy is not complete. What failed:"), std::string::npos) << lines;
        // The report has to name the path that could not be made, not just say that something
        // failed.
        EXPECT_NE(lines.find(saveIn + "Blocked/Recordings"), std::string::npos) << lines;
        EXPECT_NE(lines.find("The copy is not complete: it is not opened."), std::string::npos) << lines;
        // This line appears when a finished copy is opened, as the first test shows; here the
        // attempt must not even begin.
        EXPECT_EQ(lines.find("Loading new session"), std::string::npos) << lines;
        EXPECT_EQ(window.Session().archiveRoot, opened);
    });
}

}  // namespace
