// The record sealer's dialogs worked as a user works them: the sealing
// dialog validates a key made by tamberlo-sealkey off the GUI thread, takes
// the archiver location and the range, and the sealing worker seals the
// range while the progress dialog shows its lines and the reload; the
// slider then shows the range sealed; the unsealing dialog brings it back. Wrong passphrases, refused key files,
// a slow key's cancelled validation and the archiver rule's table.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <map>

#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "platform/fs/fs.h"
#include "platform/gui/message_box.h"
#include "player/PellucanMain.h"
#include "player/PlaybackFeeder.h"
#include "player/PlayerMenus.h"
#include "player/SealerState.h"
#include "player/SealingDialogs.h"
#include "player/SealingRanges.h"
#include "player/kit/Win32_WindowlessTimeSlider.h"
#include "player/kit/tests/KitTestApp.h"
#include "player/tests/SealerFixture.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/tests/SealingDay.h"
#include "sealing/tests/SealingTestSupport.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using namespace sealertest;

std::string TextOf(QWidget* dialog, const char* id) {
    if (auto* label = dialog->findChild<QLabel*>(id)) return label->text().toStdString();
    if (auto* edit = dialog->findChild<QLineEdit*>(id)) return edit->text().toStdString();
    ADD_FAILURE() << "no text control " << id;
    return {};
}

std::vector<std::string> LinesOf(QListWidget* list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
    return lines;
}

// The files under folder whose names end in suffix.
int CountFiles(const std::string& folder, const std::string& suffix) {
    int count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            ++count;
    }
    return count;
}

// Each channel folder's MP3 bytes, file after file in time order.
std::map<std::string, std::string> ChannelBytes(const std::string& recordings) {
    std::map<std::string, std::vector<std::pair<double, std::string>>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(recordings)) {
        if (entry.path().extension() != ".mp3") continue;
        KelVorakMp3CompressedAudioFile file(entry.path().string(), true);
        files[entry.path().parent_path().string()].emplace_back(file.getStartTime(), entry.path().string());
    }
    std::map<std::string, std::string> bytes;
    for (auto& [folder, list] : files) {
        std::sort(list.begin(), list.end());
        for (const auto& [start, path] : list) bytes[folder] += testsupport::ReadWholeFile(path);
    }
    return bytes;
}

void TypePassphrase(QDialog* dialog, const std::string& passphrase) {
    auto* field = dialog->findChild<QLineEdit*>("1012");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    QTest::keyClicks(field, QString::fromStdString(passphrase));
}

TEST(SealerTexts, SealedRangesReadInTheSessionsLocalTimeOnTheTwelveHourClock) {
    const double midnight = 1713744000.0;  // 2024-04-22 00:00:00 UTC
    struct Case {
        double start, end;
        int32_t offset;
        bool withRange;
        const char* text;
    } cases[] = {
        {midnight + 300, midnight + 45000, 0, false, "12:05:00 AM to 12:30:00 PM"},
        {midnight + 300, midnight + 45000, 0, true, "Range 12:05:00 AM to 12:30:00 PM"},
        {midnight + 13 * 3600 + 7 * 60 + 9, midnight + 23 * 3600 + 59 * 60 + 59, 0, false,
         "1:07:09 PM to 11:59:59 PM"},
        // Zones off whole hours keep their half and quarter hours.
        {midnight, midnight + 3600, 5 * 3600 + 1800, false, "5:30:00 AM to 6:30:00 AM"},
        {midnight, midnight + 60, 5 * 3600 + 2700, true, "Range 5:45:00 AM to 5:46:00 AM"},
        {midnight + 3600, midnight + 7200, -(3 * 3600 + 1800), false, "9:30:00 PM to 10:30:00 PM"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatSealedRange(c.start, c.end, c.offset, c.withRange), c.text);
    }
}

TEST(SealerArchiveRule, LocationsAreAcceptedOnlyAsAnArchiveRootApartFromTheSession) {
    testsupport::TempDir dir;
    const std::string session = dir.file("Day");  // the open session's root
    const std::string recordings = session + "/Recordings";
    std::filesystem::create_directories(recordings);
    std::filesystem::create_directories(session + "/Databases");
    const auto archiveAt = [](const std::string& path) {
        std::filesystem::create_directories(path + "/Recordings");
        std::filesystem::create_directories(path + "/Databases");
        return path;
    };
    const std::string archive = archiveAt(dir.file("Archive"));
    const std::string lowerCase = dir.file("Lower");
    std::filesystem::create_directories(lowerCase + "/recordings");
    std::filesystem::create_directories(lowerCase + "/databases");
    const std::string databasesOnly = dir.file("DatabasesOnly");
    std::filesystem::create_directories(databasesOnly + "/Databases");
    const std::string fileNotFolder = dir.file("FileAsRecordings");
    std::filesystem::create_directories(fileNotFolder + "/Databases");
    ASSERT_TRUE(testsupport::WriteWholeFile(fileNotFolder + "/Recordings", "not a folder"));
    const std::string inside = archiveAt(session + "/Recordings/Inner");
    // A folder holding the session's root, laid out as an archive itself.
    const std::string holding = dir.path();
    archiveAt(holding);

    struct Case {
        std::string what, location;
        bool accepted;
        bool archiveText;  // refused with the archive message (else the session's rule)
    } cases[] = {
        {"empty: no archive copy", "", true, false},
        {"an archive root", archive, true, false},
        {"names matched ignoring case", lowerCase, true, false},
        {"Databases only", databasesOnly, false, true},
        {"a file named Recordings", fileNotFolder, false, true},
        {"a folder that does not exist", dir.file("Nowhere"), false, true},
        {"the session's root", session, false, false},
        {"a folder inside the session", inside, false, false},
        {"a folder holding the session", holding, false, false},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(CheckArchiverLocation(c.location, recordings, &message), c.accepted) << c.what;
        if (c.accepted) continue;
        if (c.archiveText) {
            EXPECT_EQ(message, kNotAnArchiveText) << c.what;
        } else {
            EXPECT_NE(message.find("session"), std::string::npos) << c.what << ": " << message;
        }
    }
}

// The user's road: a day open in the sealer, the range marked, the key
// chosen and validated, Seal, Confirm; a live refresh resets the slider's
// marks meanwhile, yet the range the dialog confirmed is what is sealed.
TEST(PellucanSealer, TheDialogSealsTheConfirmedRangeWithAValidatedKeyAndTheSessionIsOpenedAgain) {
    setenv("TZ", "UTC", 1);
    tzset();
    testsupport::TempDir dir;
    const std::string root = dir.file("Archive");
    WriteSealerDay(root);
    const std::string keyFile = dir.file("clerk.key");
    MakeKeyFile(keyFile);
    const std::string archive = dir.file("Vault");
    std::filesystem::create_directories(archive + "/Recordings");
    std::filesystem::create_directories(archive + "/Databases");
    kittest::EnsureApplication();
    const double rangeStart = kT0 + 3.0, rangeEnd = kSecond + 3.0;
    const auto original = ChannelBytes(root + "/Recordings");
    ASSERT_EQ(original.size(), 2u);

    bool ran = false;
    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        ran = true;
        ShutsDownOnReturn closes{window};
        // The live refresh starts once the dialog is open: a pass between
        // marking the range and the dialog's opening would reset the marks
        // the dialog takes.
        window.SetAutoRefresh(false);
        window.SelectSession(root, kLocation, 2024, 4, 22);
        ASSERT_TRUE(Pump([&] { return window.Session().opened; })) << "the day did not open";
        ASSERT_NE(window.TimeSliderControl(), nullptr);
        window.TimeSliderControl()->SetSelectionStart(rangeStart);
        window.TimeSliderControl()->SetSelectionEnd(rangeEnd);

        plat::gui::ScriptedDialogs scripted;
        scripted.ChooseFile(plat::gui::ScriptedDialogs::ChosenFile{keyFile, 1});
        scripted.ChooseFolder(archive);
        bool confirmed = false;
        auto driver = WhenDialogOpens("133", [&](QDialog* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Record Sealing");
            EXPECT_FALSE(ButtonOf(dialog, "1010")->isEnabled()) << "Seal starts off";
            EXPECT_FALSE(ButtonOf(dialog, "3")->isEnabled()) << "Confirm starts off";
            EXPECT_TRUE(dialog->findChild<QListWidget*>("1004")->count() == 0) << "nothing sealed yet";
            Click(dialog, "1007");
            EXPECT_EQ(TextOf(dialog, "1013"), keyFile);
            Click(dialog, "1009");
            EXPECT_EQ(scripted.FolderTitles().back(), "Please, select a folder");
            EXPECT_EQ(TextOf(dialog, "1014"), archive);
            TypePassphrase(dialog, kPassphrase);
            Click(dialog, "1008");
            EXPECT_EQ(TextOf(dialog, "1016"), "Validating passphrase ...");
            EXPECT_TRUE(dialog->findChild<QLineEdit*>("1012")->isReadOnly()) << "the passphrase cannot change meanwhile";
            ASSERT_TRUE(Pump([&] { return TextOf(dialog, "1016") != "Validating passphrase ..."; }));
            EXPECT_EQ(TextOf(dialog, "1016"), "Passphrase Ok!") << TextOf(dialog, "KeyReason");
            EXPECT_EQ(TextOf(dialog, "1012"), "") << "a good passphrase leaves the field";
            EXPECT_NE(window.Sealer().userKey, nullptr);
            Click(dialog, "1010");
            ASSERT_TRUE(Pump([&] { return ButtonOf(dialog, "3")->isEnabled(); })) << "the archive was refused";
            // The live refresh resets the slider's marks while the dialog is
            // open; what the dialog shows and confirms stays.
            ASSERT_TRUE(window.Feeder()->Post(feeder_msg::kLiveRefresh, 1));
            ASSERT_TRUE(Pump([&] { return window.Feeder()->RefreshPasses() >= 2; }));
            ASSERT_TRUE(Pump([&] { return window.TimeSlider().GetSelectionStart() != rangeStart; }))
                << "the refresh did not reach the slider";
            dialog->grab().save(kittest::ScreenshotPath("pellucan-dialog-133.png"));
            confirmed = true;
            Click(dialog, "3");
        });
        EXPECT_EQ(window.RunCommand(32789), 0);
        ASSERT_TRUE(Pump([&] { return confirmed && window.ProgressDialog() != nullptr; }));
        PlayerProgressDialog* progress = window.ProgressDialog();
        EXPECT_TRUE(window.SealerBusy());
        // One operation at a time: the operations are off until the session
        // is shown again, and a second seal is ignored.
        for (int id : {32789, 32790, 32793, 32797}) {
            QAction* item = FindMenuItem(window.MainMenu(), id);
            ASSERT_NE(item, nullptr) << id;
            EXPECT_FALSE(item->isEnabled()) << id;
        }
        EXPECT_EQ(window.RunCommand(32789), 0);
        ASSERT_TRUE(Pump([&] { return progress->Lines()->count() > 0 && progress->Lines()->item(progress->Lines()->count() - 1)->text() == "Reload Complete!"; }))
            << "the reload did not complete";
        const std::vector<std::string> lines = LinesOf(progress->Lines());
        const std::vector<std::string> expected = {
            "Starting sealing process ...", "Creating working directory ...", "Processing video files ...",
            "Processing audio files ...", "Creating transaction finalization file ...",
            "Reading back transaction finalization file ...",
            "Moving, copying, and deleting to complete sealing transaction ...",
            "Removing transaction finalization file ...", "Removing working directory ...",
            "Reloading session ...", "Reload Complete!"};
        size_t at = 0;
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find("FAILED"), std::string::npos) << line;
            if (at < expected.size() && line == expected[at]) ++at;
        }
        EXPECT_EQ(at, expected.size()) << "missing or out of order: " << (at < expected.size() ? expected[at] : "");
        EXPECT_EQ(lines.back(), "Reload Complete!");
        EXPECT_EQ(progress->Step()->text(), "Reload Complete");
        EXPECT_EQ(progress->Button()->text(), "OK");
        EXPECT_TRUE(progress->Button()->isEnabled());
        progress->grab().save(kittest::ScreenshotPath("pellucan-dialog-135.png"));
        EXPECT_FALSE(window.SealerBusy());
        EXPECT_TRUE(FindMenuItem(window.MainMenu(), 32789)->isEnabled());

        // The slider shows the confirmed range sealed (red) in both
        // recordings it covers, with plain recording before and after it,
        // and the files in it are sealed on disk.
        std::vector<TimeBlock> sealed, plain;
        for (const TimeBlock& b : window.Session().blocks) (b.sealed ? sealed : plain).push_back(b);
        ASSERT_EQ(sealed.size(), 2u) << "the range's part of each recording is sealed";
        EXPECT_NEAR(sealed.front().start, rangeStart, 0.3);
        EXPECT_NEAR(sealed.back().end, rangeEnd, 0.3);
        ASSERT_EQ(plain.size(), 2u);
        EXPECT_LT(plain.front().start, rangeStart);
        EXPECT_GT(plain.back().end, rangeEnd);
        int sealedRanges = 0;
        for (const TimeSegment& r : window.TimeSlider().Ranges()) sealedRanges += r.getKind() ? 1 : 0;
        EXPECT_EQ(sealedRanges, 2);
        EXPECT_GE(CountFiles(root + "/Recordings", ".sealedAudio"), 2);
        EXPECT_GE(CountFiles(root + "/Recordings", ".sealedVideo"), 1);
        EXPECT_FALSE(plat::fs::Exists(root + "/Recordings/SealingWorkInProgress"));
        window.grab().save(kittest::ScreenshotPath("pellucan-sealed-day.png"));

        // The unsealing dialog offers the sealed ranges in time order; each
        // chosen and confirmed is unsealed, and the day's channels are back,
        // byte for byte.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE("unsealing round " + std::to_string(round));
            PlayerProgressDialog* before = window.ProgressDialog();
            bool unsealConfirmed = false;
            auto unsealer = WhenDialogOpens("134", [&](QDialog* dialog) {
                EXPECT_EQ(dialog->windowTitle(), "Record Unsealing");
                auto* list = dialog->findChild<QListWidget*>("1004");
                ASSERT_EQ(list->count(), 2 - round);
                if (round == 0) {
                    // The video's cuts fall on frames at or outside the
                    // range, so a block may start a little earlier.
                    const std::string first = list->item(0)->text().toStdString();
                    const std::string second = list->item(1)->text().toStdString();
                    EXPECT_TRUE(first.rfind("Range 6:05:3", 0) == 0 && first.find(" PM to 6:05:3") != std::string::npos)
                        << first;
                    EXPECT_TRUE(second.rfind("Range 6:05:", 0) == 0 && second.find(" PM to 6:05:5") != std::string::npos)
                        << second;
                }
                EXPECT_EQ(TextOf(dialog, "1013"), keyFile) << "the key file is remembered";
                EXPECT_EQ(TextOf(dialog, "1015"), archive) << "the archiver location is remembered";
                EXPECT_FALSE(ButtonOf(dialog, "1011")->isEnabled());
                TypePassphrase(dialog, kPassphrase);
                Click(dialog, "1008");
                ASSERT_TRUE(Pump([&] { return TextOf(dialog, "1016") == "Passphrase Ok!"; }));
                Click(dialog, "1011");
                for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
                EXPECT_FALSE(ButtonOf(dialog, "1014")->isEnabled()) << "Unseal without a chosen range";
                list->setCurrentRow(0);
                Click(dialog, "1011");
                ASSERT_TRUE(Pump([&] { return ButtonOf(dialog, "1014")->isEnabled(); }));
                if (round == 0) dialog->grab().save(kittest::ScreenshotPath("pellucan-dialog-134.png"));
                unsealConfirmed = true;
                Click(dialog, "1014");
            });
            window.RunCommand(32790);
            ASSERT_TRUE(Pump([&] { return unsealConfirmed && window.ProgressDialog() != before && !window.SealerBusy(); }));
            const std::vector<std::string> unsealLines = LinesOf(window.ProgressDialog()->Lines());
            for (const std::string& line : unsealLines) EXPECT_EQ(line.find("FAILED"), std::string::npos) << line;
            EXPECT_EQ(unsealLines.back(), "Reload Complete!");
        }
        EXPECT_EQ(CountFiles(root + "/Recordings", ".sealedAudio"), 0);
        EXPECT_EQ(CountFiles(root + "/Recordings", ".sealedVideo"), 0);
        EXPECT_TRUE(ChannelBytes(root + "/Recordings") == original) << "the channels are not back byte for byte";
        for (const TimeBlock& b : window.Session().blocks) EXPECT_FALSE(b.sealed);
        window.Shutdown();
    };
    EXPECT_EQ(RunPellucan({"-sealingMode"}, options), 0);
    EXPECT_TRUE(ran);
}

// What Validate says of keys it does not take, and a slow key's derivation
// cancelled: the dialog answers at once and the late result is dropped.
TEST(PellucanSealer, ValidateRefusesBadKeysAndPassphrasesAndASlowDerivationCanBeCancelled) {
    setenv("TZ", "UTC", 1);
    tzset();
    testsupport::TempDir dir;
    const std::string keyFile = dir.file("clerk.key");
    MakeKeyFile(keyFile);
    const std::string notAKey = dir.file("notes.txt");
    ASSERT_TRUE(testsupport::WriteWholeFile(notAKey, "minutes of the hearing"));
    const std::string slowKey = dir.file("slow.key");
    WriteSlowKeyFile(slowKey, 10'000'000);
    kittest::EnsureApplication();

    bool ran = false;
    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        ShutsDownOnReturn closes{window};
        ran = true;
        bool scripted = false;
        auto driver = WhenDialogOpens("133", [&](QDialog* dialog) {
            auto* keyField = dialog->findChild<QLineEdit*>("1013");
            const auto validate = [&](const std::string& file, const std::string& passphrase) {
                keyField->setText(QString::fromStdString(file));
                TypePassphrase(dialog, passphrase);
                Click(dialog, "1008");
                Pump([&] { return TextOf(dialog, "1016") != "Validating passphrase ..."; });
            };
            struct Case {
                const char* what;
                std::string file, passphrase;
                const char* reasonHolds;
                const char* heading;
            } cases[] = {
                {"a wrong passphrase", keyFile, "not the passphrase", "passphrase", "Bad passphrase!"},
                {"not a key file", notAKey, kPassphrase, "not a user key file", "Bad key file!"},
                {"no such file", dir.file("missing.key"), kPassphrase, "cannot be read", "Bad key file!"},
                {"a passphrase longer than the field", keyFile, std::string(256, 'p'), "longer than 255",
                 "Bad passphrase!"},
            };
            // A good key first: a bad one after it leaves no key behind.
            validate(keyFile, kPassphrase);
            EXPECT_EQ(TextOf(dialog, "1016"), "Passphrase Ok!");
            EXPECT_TRUE(ButtonOf(dialog, "1010")->isEnabled());
            for (const Case& c : cases) {
                validate(c.file, c.passphrase);
                EXPECT_EQ(TextOf(dialog, "1016"), c.heading) << c.what;
                EXPECT_NE(TextOf(dialog, "KeyReason").find(c.reasonHolds), std::string::npos)
                    << c.what << ": " << TextOf(dialog, "KeyReason");
                EXPECT_FALSE(ButtonOf(dialog, "1010")->isEnabled()) << c.what;
                // What was typed stays, selected: typing replaces it.
                EXPECT_EQ(TextOf(dialog, "1012"), c.passphrase) << c.what;
                EXPECT_EQ(window.Sealer().userKey, nullptr) << c.what << ": a failed key is not kept";
            }
            dialog->grab().save(kittest::ScreenshotPath("pellucan-dialog-133-bad-passphrase.png"));

            // Ten million rounds: the button turns into Cancel, which gives
            // the dialog back at once.
            keyField->setText(QString::fromStdString(slowKey));
            TypePassphrase(dialog, kPassphrase);
            Click(dialog, "1008");
            EXPECT_EQ(TextOf(dialog, "1016"), "Validating passphrase ...");
            EXPECT_EQ(ButtonOf(dialog, "1008")->text(), "Cancel");
            Click(dialog, "1008");
            EXPECT_EQ(TextOf(dialog, "1016"), "Validation cancelled.");
            EXPECT_EQ(ButtonOf(dialog, "1008")->text(), "Validate");
            EXPECT_FALSE(ButtonOf(dialog, "1010")->isEnabled());
            // The cancelled derivation hears the stop long before its ten
            // million rounds are done.
            EXPECT_TRUE(Pump([&] { return !window.Sealer().validator->Busy(); }))
                << "the cancelled derivation ran on";
            // A good key validates beside it.
            validate(keyFile, kPassphrase);
            EXPECT_EQ(TextOf(dialog, "1016"), "Passphrase Ok!");
            scripted = true;
            Click(dialog, "2");
        });
        EXPECT_EQ(window.RunCommand(32789), 0);
        ASSERT_TRUE(Pump([&] { return scripted && !window.SealerBusy(); }));
        // Cancel keeps the validated key; the slow one's late result was
        // dropped.
        EXPECT_NE(window.Sealer().userKey, nullptr);
        window.Shutdown();
        ASSERT_TRUE(Pump([&] { return window.IsShutDown(); }));
        EXPECT_FALSE(window.Sealer().validator->Busy());
        EXPECT_NE(window.Sealer().userKey, nullptr) << "the cancelled validation replaced the key";
    };
    EXPECT_EQ(RunPellucan({"-sealingMode"}, options), 0);
    EXPECT_TRUE(ran);
}

// Opens the day in the window and marks the range of the recordings.
void OpenDayWithRange(VindrelUserInterface& window, const std::string& root, double start, double end) {
    // No live refresh: a pass would reset the marks before the dialog takes them.
    window.SetAutoRefresh(false);
    window.SelectSession(root, kLocation, 2024, 4, 22);
    ASSERT_TRUE(Pump([&] { return window.Session().opened; })) << "the day did not open";
    window.TimeSliderControl()->SetSelectionStart(start);
    window.TimeSliderControl()->SetSelectionEnd(end);
}

// Another program sealing the same recordings holds their lock: this
// sealer's seal is refused with the lock's message, nothing on disk
// changes, and the session is opened again. A working directory left by an
// interrupted operation refuses Seal before its dialog and offers recovery.
TEST(PellucanSealer, AnotherProgramsOperationAndAnInterruptedOneRefuseTheSeal) {
    setenv("TZ", "UTC", 1);
    tzset();
    testsupport::TempDir dir;
    const std::string root = dir.file("Archive");
    WriteSealerDay(root);
    const std::string recordings = root + "/Recordings";
    const std::string keyFile = dir.file("clerk.key");
    MakeKeyFile(keyFile);
    kittest::EnsureApplication();

    bool ran = false;
    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        ShutsDownOnReturn closes{window};
        ran = true;
        OpenDayWithRange(window, root, kT0 + 3.0, kSecond + 3.0);
        const auto before = sealingtest::Checksums(recordings);
        {
            sealingtest::LockHolder other(recordings);
            ASSERT_TRUE(other.held());
            window.Sealer().keyFile = keyFile;
            auto driver = WhenDialogOpens("133", [&](QDialog* dialog) { EXPECT_TRUE(ValidateSealAndConfirm(dialog)); });
            window.RunCommand(32789);
            ASSERT_TRUE(Pump([&] { return window.ProgressDialog() != nullptr && !window.SealerBusy(); }));
            const std::vector<std::string> lines = LinesOf(window.ProgressDialog()->Lines());
            bool refused = false, failed = false;
            for (const std::string& line : lines) {
                refused = refused || line.rfind("Error!  ", 0) == 0;
                failed = failed || line == "FAILED!";
            }
            EXPECT_TRUE(refused && failed) << lines.front();
            EXPECT_EQ(lines.back(), "Reload Complete!");
            EXPECT_EQ(sealingtest::Checksums(recordings), before) << "a refused seal changed the recordings";
            EXPECT_TRUE(window.Session().opened);
        }

        // An interrupted operation's working directory: Seal asks to recover
        // first and opens no dialog.
        std::filesystem::create_directories(recordings + "/SealingWorkInProgress");
        plat::gui::ScriptedDialogs scripted;
        scripted.Answer(plat::gui::kIdNo);
        bool dialogOpened = false;
        auto watch = WhenDialogOpens("133", [&](QDialog* dialog) {
            dialogOpened = true;
            Click(dialog, "2");
        });
        window.RunCommand(32789);
        ASSERT_TRUE(Pump([&] { return !scripted.Messages().empty() && !window.SealerBusy(); }));
        EXPECT_NE(scripted.Messages()[0].text.find("interrupted"), std::string::npos) << scripted.Messages()[0].text;
        EXPECT_EQ(scripted.Messages()[0].buttons, plat::gui::Buttons::YesNo);
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        EXPECT_FALSE(dialogOpened);
        window.Shutdown();
    };
    EXPECT_EQ(RunPellucan({"-sealingMode"}, options), 0);
    EXPECT_TRUE(ran);
}

}  // namespace
