// The sealer's and the copy's dialogs and the Play button under real keys
// and clicks: this program runs itself under xvfb-run, and the inner run
// drives its own windows with xdotool while it pumps their events. Enter in
// the sealing dialogs checks and says what is wrong, never closing the
// dialog or losing what was typed; typed times are taken; a Play clicked as
// the window maps plays.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <filesystem>

#include "CommonLibrary/AutoloadFile.h"
#include "platform/gui/message_box.h"
#include "player/CopyDialog.h"
#include "player/PellucanMain.h"
#include "player/PlaybackFeeder.h"
#include "player/SealerState.h"
#include "player/kit/Win32_WindowlessTimeSlider.h"
#include "player/kit/tests/KitTestApp.h"
#include "player/tests/SealerFixture.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using namespace sealertest;

constexpr const char* kInner = "NOTHING_REPLACED_ON_X";

// xdotool with these arguments, the window's events pumped meanwhile.
bool Xdotool(const std::vector<std::string>& arguments) {
    plat::proc::ChildProcess x;
    if (!x.Start("/usr/bin/xdotool", arguments)) return false;
    if (!Pump([&] { return x.Wait(0); })) {
        x.Terminate(5000);
        return false;
    }
    return x.ExitCode() == 0;
}

bool ClickOn(QWidget* widget, QPoint at = {-1, -1}) {
    if (at.x() < 0) at = widget->rect().center();
    const QPoint global = widget->mapToGlobal(at);
    return Xdotool({"mousemove", "--sync", std::to_string(global.x()), std::to_string(global.y()), "click", "1"});
}

// Clicks into the field, selects what it holds and types text over it.
bool TypeInto(QLineEdit* field, const std::string& text) {
    return ClickOn(field) && Xdotool({"key", "--clearmodifiers", "ctrl+a"}) &&
           Xdotool({"type", "--delay", "15", text}) && Pump([&] { return field->text().toStdString() == text; });
}

bool PressEnter() { return Xdotool({"key", "--clearmodifiers", "Return"}); }

std::string TextOf(QDialog* dialog, const char* id) {
    if (auto* label = dialog->findChild<QLabel*>(id)) return label->text().toStdString();
    if (auto* edit = dialog->findChild<QLineEdit*>(id)) return edit->text().toStdString();
    return "(no control " + std::string(id) + ")";
}

TEST(NothingReplacedOrMisreported, KeysAndClicksOnAnXDisplay) {
    if (getenv(kInner)) GTEST_SKIP() << "the inner run";
    if (!std::filesystem::exists("/usr/bin/xvfb-run") || !std::filesystem::exists("/usr/bin/xdotool")) {
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    }
    setenv(kInner, "1", 1);
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    plat::proc::ChildProcess x;
    const bool started = kittest::StartUnderXvfb(x, self, {"--gtest_filter=NothingReplacedOrMisreportedOnX.*"});
    unsetenv(kInner);
    ASSERT_TRUE(started);
    ASSERT_TRUE(x.Wait(600000));
    EXPECT_EQ(x.ExitCode(), 0) << "the inner run's failures are on the test's output";
}

TEST(NothingReplacedOrMisreportedOnX, EnterInTheSealingDialogsChecksAndLosesNothing) {
    if (!getenv(kInner)) GTEST_SKIP() << "runs only inside NothingReplacedOrMisreported.KeysAndClicksOnAnXDisplay";
    const DayAndKey day;
    const testsupport::TempDir& dir = day.dir;
    const std::string& root = day.root;
    const std::string& keyFile = day.keyFile;
    const std::string missing = dir.file("usb/clerk.key");
    kittest::EnsureApplication();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");

    WithPellucan({"-sealingMode"}, [&](VindrelUserInterface& window) {
        window.SetAutoRefresh(false);
        window.SelectSession(root, kLocation, 2024, 4, 22);
        ASSERT_TRUE(Pump([&] { return window.Session().opened; }));
        window.TimeSliderControl()->SetSelectionStart(kT0 + 1.0);
        window.TimeSliderControl()->SetSelectionEnd(kT0 + 5.0);
        for (const char* id : {"134", "133"}) {
            SCOPED_TRACE(id);
            const bool seal = std::string(id) == "133";
            window.Sealer().keyFile = missing;
            bool scripted = false;
            auto driver = WhenDialogOpens(id, [&](QDialog* dialog) {
                ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
                auto* passphrase = dialog->findChild<QLineEdit*>("1012");
                auto* key = dialog->findChild<QLineEdit*>("1013");
                // The passphrase and Enter, with the key file on a stick
                // that is not plugged in: the dialog stays and says so.
                ASSERT_TRUE(TypeInto(passphrase, kPassphrase));
                ASSERT_TRUE(PressEnter());
                // The key event reaches the dialog when the X server delivers
                // it: wait for the check's outcome, not merely for no check.
                ASSERT_TRUE(Pump([&] {
                    const std::string outcome = TextOf(dialog, "1016");
                    return !dialog->isVisible() || (!outcome.empty() && outcome != "Validating passphrase ...");
                }));
                EXPECT_TRUE(dialog->isVisible()) << "Enter closed the dialog";
                EXPECT_EQ(TextOf(dialog, "1016"), "Bad key file!");
                EXPECT_NE(TextOf(dialog, "KeyReason").find("cannot be read"), std::string::npos)
                    << TextOf(dialog, "KeyReason");
                EXPECT_EQ(key->text().toStdString(), missing);
                EXPECT_EQ(passphrase->text().toStdString(), kPassphrase) << "what was typed is kept";
                if (seal) dialog->grab().save(kittest::ScreenshotPath("pellucan-dialog-133-after-enter.png"));
                // The key's real path, Enter in the passphrase field again.
                ASSERT_TRUE(TypeInto(key, keyFile));
                ASSERT_TRUE(ClickOn(passphrase));
                ASSERT_TRUE(PressEnter());
                ASSERT_TRUE(Pump([&] { return TextOf(dialog, "1016") == "Passphrase Ok!"; }))
                    << TextOf(dialog, "1016") << ": " << TextOf(dialog, "KeyReason");
                if (seal) {
                    // Typed times are taken; Enter checks them and the
                    // archive, and hands the focus to Confirm.
                    ASSERT_TRUE(TypeInto(dialog->findChild<QLineEdit*>("1019"), "6:05:32 PM"));
                    ASSERT_TRUE(TypeInto(dialog->findChild<QLineEdit*>("1020"), "18:05:34"));
                    ASSERT_TRUE(PressEnter());
                    ASSERT_TRUE(Pump([&] { return ButtonOf(dialog, "3")->hasFocus(); }));
                    EXPECT_TRUE(ButtonOf(dialog, "3")->isEnabled());
                    ASSERT_TRUE(PressEnter());
                    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
                    EXPECT_TRUE(dialog->isVisible()) << "Enter started the seal";
                    EXPECT_EQ(TextOf(dialog, "1020"), "6:05:34 PM");
                    dialog->grab().save(kittest::ScreenshotPath("pellucan-dialog-133-typed-times.png"));
                    scripted = true;
                    ASSERT_TRUE(ClickOn(ButtonOf(dialog, "3")));
                } else {
                    // Nothing chosen to unseal: Enter says so.
                    ASSERT_TRUE(PressEnter());
                    EXPECT_TRUE(dialog->isVisible());
                    EXPECT_NE(TextOf(dialog, "KeyReason").find("Select the range"), std::string::npos);
                    scripted = true;
                    ASSERT_TRUE(ClickOn(ButtonOf(dialog, "2")));
                }
            });
            window.RunCommand(seal ? 32789 : 32790);
            ASSERT_TRUE(Pump([&] { return scripted && !window.Sealer().dialogOpen; }));
            if (seal) {
                // The typed range is what the command seals.
                EXPECT_EQ(window.TimeSlider().GetSelectionStart(), kT0 + 2.0);
                EXPECT_EQ(window.TimeSlider().GetSelectionEnd(), kT0 + 4.0);
                ASSERT_TRUE(Pump([&] { return !window.SealerBusy(); }));
            }
        }
    });
}

TEST(NothingReplacedOrMisreportedOnX, TimesTypedIntoTheCopyDialogAreTaken) {
    if (!getenv(kInner)) GTEST_SKIP() << "runs only inside NothingReplacedOrMisreported.KeysAndClicksOnAnXDisplay";
    kittest::EnsureApplication();
    plat::gui::ScriptedDialogs scripted;
    CopyDialog::Setup setup;
    setup.utcOffsetSeconds = -4 * 3600;
    setup.selectionStart = 1713792319.0;  // 9:25:19 AM local
    setup.selectionEnd = setup.selectionStart + 1800;
    CopyDialog dialog(nullptr, setup);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(TypeInto(dialog.findChild<QLineEdit*>("1019"), "9:26:05 AM"));
    ASSERT_TRUE(TypeInto(dialog.findChild<QLineEdit*>("1020"), "9:31"));
    // Enter in a time field adds the segment; it never presses Cancel.
    ASSERT_TRUE(PressEnter());
    ASSERT_TRUE(Pump([&] { return !dialog.Segments().empty(); })) << "the typed segment was not added";
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.Segments()[0], (CopySegment{setup.selectionStart + 46, setup.selectionStart + 341}));
    auto* list = dialog.findChild<QListWidget*>("1004");
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text().toStdString(), "09:26:05 to 09:31:00");
    dialog.grab().save(kittest::ScreenshotPath("pellucan-copy-typed-times.png"));
    EXPECT_TRUE(scripted.Messages().empty());
}

TEST(NothingReplacedOrMisreportedOnX, APlayClickAsTheWindowMapsPlays) {
    if (!getenv(kInner)) GTEST_SKIP() << "runs only inside NothingReplacedOrMisreported.KeysAndClicksOnAnXDisplay";
    const DayAndKey day;
    const std::string& root = day.root;
    WriteAutoloadFile(root);
    kittest::EnsureApplication();
    WithPellucan({"-autoload"}, [&](VindrelUserInterface& window) {
        // The Play button, as soon as the X server shows the window.
        const QPoint play = window.mapToGlobal(QPoint(80, 188));
        ASSERT_TRUE(Xdotool({"search", "--sync", "--onlyvisible", "--name", "^Vindrel$"}));
        ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(play.x()), std::to_string(play.y()), "click", "1"}));
        EXPECT_TRUE(Pump([&] { return window.Feeder()->GetState() == PlaybackFeeder::State::Playing; }))
            << "the click was dropped: nothing plays";
        window.grab().save(kittest::ScreenshotPath("pellucan-play-clicked-as-it-maps.png"));
    });
}

}  // namespace
