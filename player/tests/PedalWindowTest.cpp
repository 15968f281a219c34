// The foot pedal in the running player: reports written into the test
// device reach the window's jog through the reader thread, drive the
// feeder, and the reader is gone once the window has closed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <cstdlib>

#include "platform/input/tests/fake_hidraw.h"
#include "player/PellucanMain.h"
#include "player/PlaybackFeeder.h"
#include "player/PlayerMessages.h"
#include "player/VindrelUserInterface.h"
#include "player/kit/Win32_WindowlessButton.h"
#include "player/kit/tests/KitTestApp.h"
#include "player/tests/PlayerDay.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

constexpr double kT0 = 1713809130.0;  // 2024-04-22 18:05:30 UTC

// Pedal reports come in on a reader thread and are acted on by the GUI thread, so each poll must
// let that thread handle its events before the condition is looked at.
bool Pump(const std::function<bool()>& done) {
    return testsupport::WaitUntil([&] {
        QCoreApplication::processEvents();
        return done();
    });
}

// A control that is not found, or is of another type, counts as not pressed.
bool Pressed(VindrelUserInterface& window, int id) {
    auto* button = dynamic_cast<Win32_WindowlessButton*>(window.FindControl(id));
    return button && button->IsPressed();
}

// One window goes through three pedals in turn, and each step starts where the one before left the
// slider and the feeder. Every report is followed by a wait for its visible effect before the next
// is sent, so the order of the steps matters.
TEST(PellucanPedal, ReportsFromTheDevicePlayWindAndSeekTheOpenDay) {
    setenv("TZ", "UTC", 1);
    tzset();
    testsupport::TempDir dir;
    playertest::DaySpec day;
    day.root = dir.file("Archive");
    day.starts = {kT0, kT0 + 30.0};
    day.seconds = 12.0;
    day.tones = {440.0, 1000.0};
    day.withVideo = false;
    ASSERT_TRUE(playertest::WriteDay(day));
    ASSERT_TRUE(playertest::WriteDatabase(day.root, day.location, 2024, 4, 22, {}));
    inputtest::FakeHidraw fake;
    ASSERT_TRUE(fake.Add("hidraw0", inputtest::kPedalDescriptor, "0003:000005F3:000000FF", true));
    kittest::EnsureApplication();

    bool ran = false;
    PellucanOptions options;
    options.configure = [&](VindrelUserInterface& window) { window.UsePedalFolders(fake.folders); };
    options.started = [&](VindrelUserInterface& window) {
        ran = true;
        window.SelectSession(day.root, day.location, 2024, 4, 22);
        ASSERT_TRUE(Pump([&] { return window.Session().opened; })) << "the day did not open";
        // The device is found in the background, so the first report is written only once the
        // window says that it is reading.
        ASSERT_TRUE(Pump([&] { return window.PedalReading(); })) << "the test device was not found";
        const int writer = open(fake.Node("hidraw0").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        // The middle byte holds the state of all pedals at once: 0x01 left, 0x02 centre, 0x04
        // right. Sending 0x00 therefore releases whichever was held. A short write counts as a
        // failure.
        const auto send = [&](uint8_t state) {
            const uint8_t report[3] = {1, state, 0};
            return write(writer, report, 3) == 3;
        };
        // Whole seconds from the day's start, rounded to the nearest: 4.6 s gives 5.
        const auto at = [&] { return std::lround(window.TimeSlider().PlayTime() - kT0); };
        PlaybackFeeder* feeder = window.Feeder();

        // The left pedal (fast forward in the first layout) held: the slider
        // moves at once, then on; the button shows it held; the release
        // holds the feeder there.
        ASSERT_TRUE(send(0x01));
        ASSERT_TRUE(Pump([&] { return at() >= 5; }));
        EXPECT_TRUE(Pressed(window, player_id::kAdvance));
        ASSERT_TRUE(Pump([&] { return at() >= 10; }));
        ASSERT_TRUE(send(0x00));
        // The release has been handled once the button is up. Reading the slider sooner could
        // catch a position that the jog still moves on from.
        ASSERT_TRUE(Pump([&] { return !Pressed(window, player_id::kAdvance); }));
        const double released = window.TimeSlider().PlayTime();
        ASSERT_TRUE(Pump([&] { return feeder->GetState() == PlaybackFeeder::State::Held; }));
        // The seek lands on a whole second, so a slider at 10.4 s is compared as 10.
        EXPECT_NEAR(window.Timeline().PlayTime(), std::trunc(released), 0.01);

        // The centre pedal plays; its release stops the configured seconds
        // before the point it was let go.
        ASSERT_TRUE(send(0x02));
        ASSERT_TRUE(Pump([&] { return feeder->GetState() == PlaybackFeeder::State::Playing; }));
        // Taken while still playing, so play may run on a little until the release is handled. The
        // bounds below allow for it: with 10 s here and a rewind of 7 s, the stop must lie between
        // 1 s and 4 s.
        const double before = window.TimeSlider().PlayTime();
        ASSERT_TRUE(send(0x00));
        ASSERT_TRUE(Pump([&] { return feeder->GetState() == PlaybackFeeder::State::Idle; }));
        const double stopped = window.Timeline().PlayTime();
        EXPECT_LE(stopped, before - window.RewindOnPlaySeconds() + 1.0);
        EXPECT_GE(stopped, before - window.RewindOnPlaySeconds() - 2.0);

        // The right pedal rewinds: at the day's start it stays there.
        ASSERT_TRUE(send(0x04));
        ASSERT_TRUE(Pump([&] { return at() <= 0; }));
        // The wait also accepts a position before the start; this check then fails if the slider
        // went below zero.
        EXPECT_EQ(at(), 0);
        ASSERT_TRUE(send(0x00));
        ASSERT_TRUE(Pump([&] { return !Pressed(window, player_id::kRewind); }));
        close(writer);
        window.Shutdown();
        // No wait is needed here: when Shutdown returns, the pedal is no longer read and no thread
        // of the window is left running.
        EXPECT_FALSE(window.PedalReading());
        EXPECT_EQ(window.RunningThreads(), 0);
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
    EXPECT_TRUE(ran);
}

// OK in the configuration dialog reaches the open day's live refresh: off
// stops it (and joins it), on starts it again.
TEST(PellucanConfiguration, OkStopsAndStartsTheOpenDaysLiveRefresh) {
    setenv("TZ", "UTC", 1);
    tzset();
    testsupport::TempDir dir;
    playertest::DaySpec day;
    day.root = dir.file("Archive");
    day.starts = {kT0};
    day.tones = {440.0};
    day.withVideo = false;
    ASSERT_TRUE(playertest::WriteDay(day));
    ASSERT_TRUE(playertest::WriteDatabase(day.root, day.location, 2024, 4, 22, {}));
    kittest::EnsureApplication();
    // Must be called before the dialog is run, since RunConfigurationDialog returns only after the
    // dialog has been answered. The flag is captured by value because the timer fires after this
    // call has returned.
    const auto answer = [](bool refresh) {
        QTimer::singleShot(0, [refresh] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (dialog == nullptr || dialog->objectName() != "129") {
                ADD_FAILURE() << "the Configuration dialog is not the modal window";
                // Closing whatever modal window stands there lets its loop end, so the test fails
                // instead of hanging.
                if (dialog) dialog->close();
                return;
            }
            dialog->findChild<QCheckBox*>("1042")->setChecked(refresh);
            dialog->findChild<QPushButton*>("1")->click();
        });
    };
    bool ran = false;
    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        ran = true;
        window.SelectSession(day.root, day.location, 2024, 4, 22);
        ASSERT_TRUE(Pump([&] { return window.Session().opened; }));
        // Shows that the refresh runs before it is switched off; otherwise the zero awaited below
        // could be a count that never started.
        ASSERT_TRUE(Pump([&] { return window.Feeder()->RefreshPasses() >= 1; }));
        answer(false);
        ASSERT_EQ(window.RunConfigurationDialog(), 1);
        // The count drops back to 0 when the refresh stops, so the later wait for at least 1 can
        // be met only by a pass made after it was switched on again.
        ASSERT_TRUE(Pump([&] { return window.Feeder()->RefreshPasses() == 0; }));
        EXPECT_FALSE(window.CurrentConfiguration().autoRefresh);
        answer(true);
        ASSERT_EQ(window.RunConfigurationDialog(), 1);
        ASSERT_TRUE(Pump([&] { return window.Feeder()->RefreshPasses() >= 1; }));
        window.Shutdown();
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
    EXPECT_TRUE(ran);
}

}  // namespace
