// The record sealer before it seals without an archive: a session whose
// recordings an archive root of the player's root path also keeps is sealed
// with an empty Archiver Location only once the user has said so; and the
// sealing dialogs keep every field in its place across Validate, so a click
// aimed at a field lands on it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <filesystem>
#include <map>

#include "platform/fs/fs.h"
#include "platform/gui/message_box.h"
#include "player/PellucanMain.h"
#include "player/SealerState.h"
#include "player/SealingWorker.h"
#include "player/kit/Win32_WindowlessTimeSlider.h"
#include "player/kit/tests/KitTestApp.h"
#include "player/tests/SealerFixture.h"
#include "sealing/tests/SealingDay.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using namespace sealertest;

// Copies the rows out as plain strings, so they can be searched with the standard algorithms and
// printed on failure.
std::vector<std::string> LinesOf(QListWidget* list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
    return lines;
}

// Searches subfolders too. The length is compared first because the sizes are unsigned: for a name
// shorter than the suffix the subtraction would wrap around. Each match adds 1 as a converted
// bool.
int CountFiles(const std::string& folder, const std::string& suffix) {
    int count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        count += name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    }
    return count;
}

// Runs the same sealing twice in one window, answered no and then yes, with a second archive root
// holding a copy of the session. Checksums taken around each round show which files the answer
// allowed to change.
TEST(SealingLeavesNothingPlain, AnEmptyArchiverLocationAsksBeforeSealingASessionAnArchiveAlsoKeeps) {
    // Fixes the local time zone, so that the day the window opens does not depend on the machine
    // running the test.
    setenv("TZ", "UTC", 1);
    tzset();
    testsupport::TempDir dir;
    const std::string root = dir.file("Archive");
    WriteSealerDay(root);
    // The vault keeps the session as well, and the player's root path
    // names both.
    const std::string vault = dir.file("Vault");
    ASSERT_TRUE(sealingtest::CopyTree(root, vault));
    // The session's own root comes first in the semicolon-separated list; the check of
    // recordingsPath below relies on the session being opened from there and not from the vault.
    const std::string rootPath = root + ";" + vault;
    const std::string keyFile = dir.file("clerk.key");
    MakeKeyFile(keyFile);
    kittest::EnsureApplication();

    SessionRequest alone;
    alone.rootPath = root;
    alone.location = kLocation;
    alone.year = 2024;
    alone.month = 4;
    alone.day = 22;
    EXPECT_TRUE(ArchiveRootsHoldingSession(alone, root + "/Recordings", "").empty()) << "the session's own root";
    SessionRequest both = alone;
    both.rootPath = rootPath;
    // Only the other root is reported, even though both hold the session.
    EXPECT_EQ(ArchiveRootsHoldingSession(both, root + "/Recordings", ""), std::vector<std::string>{vault});

    // Set inside the callback and checked at the end. Without it the test would pass if the
    // callback were never called and RunPellucan still returned 0.
    bool ran = false;
    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        // A failing ASSERT returns from this lambda at once and skips the Shutdown at its end, so
        // the closing is tied to the scope.
        ShutsDownOnReturn closes{window};
        ran = true;
        window.SetAutoRefresh(false);
        window.Sealer().keyFile = keyFile;
        // The empty location is what brings up the question.
        window.Sealer().archiveLocation.clear();
        // Taken once, ahead of both rounds, so the vault is held to its original state after the
        // second as well.
        const auto vaultBefore = sealingtest::Checksums(vault + "/Recordings");
        // No has to come first: it leaves the recordings as they were, so the yes round still
        // starts from an unsealed session.
        for (const int answer : {plat::gui::kIdNo, plat::gui::kIdYes}) {
            SCOPED_TRACE(answer == plat::gui::kIdNo ? "answered no" : "answered yes");
            window.SelectSession(rootPath, kLocation, 2024, 4, 22);
            // Opening runs on while events are processed, so the selection may be set only after
            // the session is open and the sealer idle.
            ASSERT_TRUE(Pump([&] { return window.Session().opened && !window.SealerBusy(); }));
            ASSERT_EQ(window.Session().recordingsPath, root + "/Recordings");
            window.TimeSliderControl()->SetSelectionStart(kT0 + 2.0);
            window.TimeSliderControl()->SetSelectionEnd(kT0 + 4.0);
            const auto before = sealingtest::Checksums(root + "/Recordings");
            plat::gui::ScriptedDialogs scripted;
            // Queued before the command, since the question appears while the command is being
            // carried out.
            scripted.Answer(answer);
            // The second round starts with the first round's progress dialog still known to the
            // window. Waiting for a different pointer keeps the wait below from ending before the
            // new sealing has begun.
            PlayerProgressDialog* previous = window.ProgressDialog();
            // Set up before RunCommand, so that it is already waiting when the dialog opens. It
            // first checks that the cleared location reached the dialog's field.
            auto driver = WhenDialogOpens("133", [&](QDialog* dialog) {
                EXPECT_EQ(dialog->findChild<QLineEdit*>("1014")->text().toStdString(), "");
                EXPECT_TRUE(ValidateSealAndConfirm(dialog));
            });
            window.RunCommand(32789);
            ASSERT_TRUE(Pump([&] { return window.ProgressDialog() != previous && !window.SealerBusy(); }));
            // Exactly one box in either round: no second question after a yes, and no error box
            // after a no.
            ASSERT_EQ(scripted.Messages().size(), 1u);
            const std::string question = scripted.Messages()[0].text;
            EXPECT_NE(question.find("The Archiver Location is empty"), std::string::npos) << question;
            EXPECT_NE(question.find(vault), std::string::npos) << question;
            EXPECT_EQ(scripted.Messages()[0].buttons, plat::gui::Buttons::YesNo);
            const std::vector<std::string> lines = LinesOf(window.ProgressDialog()->Lines());
            if (answer == plat::gui::kIdNo) {
                EXPECT_NE(std::find(lines.begin(), lines.end(), "Sealing cancelled: nothing was changed."), lines.end());
                EXPECT_EQ(sealingtest::Checksums(root + "/Recordings"), before);
            } else {
                for (const std::string& line : lines) EXPECT_EQ(line.find("FAILED"), std::string::npos) << line;
                EXPECT_GE(CountFiles(root + "/Recordings", ".sealedAudio"), 2);
            }
            // The vault is never touched without an archiver location.
            EXPECT_EQ(sealingtest::Checksums(vault + "/Recordings"), vaultBefore);
        }
        window.Shutdown();
    };
    EXPECT_EQ(RunPellucan({"-sealingMode"}, options), 0);
    EXPECT_TRUE(ran);
}

// Where each field of the dialog lies, in the dialog's coordinates.
std::map<std::string, QRect> FieldPlaces(QDialog* dialog) {
    // Keyed by object name, so two maps are equal only if the same fields are visible at the same
    // places and sizes. A field that Validate hides drops out of the map and fails the comparison
    // too.
    std::map<std::string, QRect> places;
    for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        const std::string id = widget->objectName().toStdString();
        // 1016 and KeyReason show the outcome of Validate and may change with it. Names starting
        // with qt_ belong to widgets Qt creates inside its own controls.
        if (id.empty() || id == "1016" || id == "KeyReason" || id.rfind("qt_", 0) == 0 || !widget->isVisible())
            continue;
        // Mapped to the dialog rather than to the direct parent, so a field also counts as moved
        // when the container around it moves.
        places[id] = QRect(widget->mapTo(dialog, QPoint(0, 0)), widget->size());
    }
    return places;
}

// Each dialog is measured once after opening, and both later measurements are compared with that
// first one, so a shift cannot creep in over two steps.
TEST(PellucanSealer, TheSealingDialogsKeepEveryFieldInPlaceAcrossAFailedAndAGoodValidate) {
    setenv("TZ", "UTC", 1);
    tzset();
    testsupport::TempDir dir;
    const std::string keyFile = dir.file("clerk.key");
    MakeKeyFile(keyFile);
    kittest::EnsureApplication();

    bool ran = false;
    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        ShutsDownOnReturn closes{window};
        ran = true;
        window.Sealer().keyFile = keyFile;
        for (const char* id : {"133", "134"}) {
            SCOPED_TRACE(id);
            // Becomes true only at the end of the dialog's script. An ASSERT that fails earlier
            // leaves it false, and the Pump after RunCommand then fails as well.
            bool done = false;
            auto driver = WhenDialogOpens(id, [&](QDialog* dialog) {
                auto* status = dialog->findChild<QLabel*>("1016");
                // Accepts either verdict, so a wrong one is reported by the text comparison that
                // follows instead of as a timeout.
                const auto validate = [&](const std::string& passphrase) {
                    QTest::keyClicks(dialog->findChild<QLineEdit*>("1012"), QString::fromStdString(passphrase));
                    Click(dialog, "1008");
                    return Pump([&] { return status->text() == "Passphrase Ok!" || status->text() == "Bad passphrase!"; });
                };
                // Lets pending layout work finish before measuring; positions read too early could
                // differ from the settled ones without any Validate.
                for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
                const auto opened = FieldPlaces(dialog);
                // Guards the comparisons below, which two empty maps would pass.
                ASSERT_GE(opened.size(), 8u);
                ASSERT_TRUE(validate("not the passphrase"));
                EXPECT_EQ(status->text().toStdString(), "Bad passphrase!");
                EXPECT_FALSE(dialog->findChild<QLabel*>("KeyReason")->text().isEmpty());
                for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
                EXPECT_EQ(FieldPlaces(dialog), opened) << "a field moved after a failed Validate";
                dialog->grab().save(kittest::ScreenshotPath(std::string("pellucan-dialog-") + id +
                                                            "-failed-validate.png"));
                ASSERT_TRUE(validate(kPassphrase));
                EXPECT_EQ(status->text().toStdString(), "Passphrase Ok!");
                for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
                EXPECT_EQ(FieldPlaces(dialog), opened) << "a field moved after a good Validate";
                dialog->grab().save(kittest::ScreenshotPath(std::string("pellucan-dialog-") + id +
                                                            "-good-validate.png"));
                done = true;
                Click(dialog, "2");
            });
            // Wrapped in a string because comparing the two char pointers would compare addresses,
            // not text.
            window.RunCommand(std::string(id) == "133" ? 32789 : 32790);
            ASSERT_TRUE(Pump([&] { return done && !window.SealerBusy(); }));
        }
        window.Shutdown();
    };
    EXPECT_EQ(RunPellucan({"-sealingMode"}, options), 0);
    EXPECT_TRUE(ran);
}

}  // namespace
