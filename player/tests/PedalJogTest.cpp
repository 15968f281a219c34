// The foot pedal in the player: its bits by orientation, play with the
// rewind on release, the jog's steps over a real time slider, and the whole
// path from the test device's reports through the GUI thread's messages.
#include "player/PedalJog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cmath>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/input/foot_pedal.h"
#include "platform/input/tests/fake_hidraw.h"
#include "platform/messages/qt_target.h"
#include "player/kit/TimeSliderModel.h"
#include "player/tests/BrowseFixture.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/thread_count.h"

namespace {

using browsetest::Pump;
constexpr double kStart = 1709629200.0;  // the first recorded block's start

// The player's side as a recording double over a real time slider with two
// recorded blocks of 100 s, 100 s apart.
class Target : public PedalTarget {
public:
    Target() {
        slider.AddRange(kStart, kStart + 100, false);
        slider.AddRange(kStart + 200, kStart + 300, false);
        slider.SetPlayTime(kStart + 50);
    }
    void Play() override { calls.push_back("play"); }
    void Pause() override { calls.push_back("pause"); }
    void SeekTo(double seconds) override { calls.push_back("seek " + std::to_string(std::lround(seconds - kStart))); }
    TimeSliderModel& Slider() override { return slider; }
    bool SetWindingPressed(Winding which, bool pressed) override {
        pressedFlags[which == Winding::Forward] = pressed;
        calls.push_back(std::string(pressed ? "press " : "release ") + (which == Winding::Forward ? "ff" : "rw"));
        return true;
    }
    bool WindingPressed(Winding which) const override { return pressedFlags[which == Winding::Forward]; }
    long At() const { return std::lround(slider.PlayTime() - kStart); }

    TimeSliderModel slider;
    std::vector<std::string> calls;
    bool pressedFlags[2] = {false, false};
};

TEST(PedalJogTest, OrientationsMapLeftCentreAndRightAsTheirTextsSay) {
    using P = PedalJog;
    const P::Pedal expected[3][3] = {
        {P::kFastForward, P::kPlay, P::kRewind},
        {P::kRewind, P::kPlay, P::kFastForward},
        {P::kRewind, P::kFastForward, P::kPlay},
    };
    for (int o = 0; o < 3; ++o) {
        for (int bit = 0; bit < 3; ++bit) EXPECT_EQ(P::PedalOf(bit, o), expected[o][bit]) << o << " " << bit;
    }
    // An orientation out of range is the first layout.
    EXPECT_EQ(P::PedalOf(0, 7), P::kFastForward);
}

TEST(PedalJogTest, PlayPedalPlaysAndItsReleaseStopsTheConfiguredSecondsEarlier) {
    Target target;
    PedalJog jog(&target);
    jog.SetRewindOnPlaySeconds(7);
    jog.HandlePedalState(0x02);
    target.slider.SetPlayTime(kStart + 80);  // played meanwhile
    jog.HandlePedalState(0x02 | 0x08);        // an unchanged pedal byte (higher bits ignored)
    jog.HandlePedalState(0x00);
    EXPECT_EQ(target.calls, (std::vector<std::string>{"play", "seek 73", "pause"}));
}

TEST(PedalJogTest, FastForwardMovesAtOnceThenEveryStepSnapsOverGapsAndItsReleaseSeeksThere) {
    Target target;
    PedalJog jog(&target);
    jog.SetDurations(5, 15);
    target.slider.SetPlayTime(kStart + 80);
    jog.HandlePedalState(0x01);
    EXPECT_EQ(target.calls, (std::vector<std::string>{"pause", "press ff"}));
    EXPECT_TRUE(jog.JogPending());
    ASSERT_TRUE(Pump([&] { return target.At() == 85; }));
    ASSERT_TRUE(Pump([&] { return target.At() >= 95; }));
    // 100 + 5 lies in the gap: the step goes to the next block's start.
    ASSERT_TRUE(Pump([&] { return target.At() >= 200; }));
    EXPECT_EQ((target.At() - 200) % 5, 0);
    jog.HandlePedalState(0x00);
    const long released = target.At();
    EXPECT_EQ(target.calls.back(), "seek " + std::to_string(released));
    // A late tick finds no pedal held: the slider stays and the jog ends.
    jog.handleJogTimer();
    EXPECT_EQ(target.At(), released);
    EXPECT_FALSE(jog.JogPending());
}

TEST(PedalJogTest, RewindAtTheStartStaysClampedAndStepsUntilRelease) {
    Target target;
    PedalJog jog(&target);
    jog.SetDurations(5, 30);
    target.slider.SetPlayTime(kStart + 20);
    jog.HandlePedalState(0x04);
    ASSERT_TRUE(Pump([&] { return target.At() == 0; }));
    for (int i = 0; i < 3; ++i) {
        jog.handleJogTimer();
        EXPECT_EQ(target.At(), 0);
        EXPECT_TRUE(jog.JogPending());
    }
    jog.HandlePedalState(0x00);
    EXPECT_EQ(target.calls.back(), "seek 0");
    ASSERT_TRUE(Pump([&] { return !jog.JogPending(); }));
}

TEST(PedalJogTest, TwoPedalsChangingAtOnceAreBothActedOnAndOrientationOneSwapsTheWinding) {
    Target target;
    PedalJog jog(&target);
    jog.HandlePedalState(0x03);  // play and fast forward together
    EXPECT_EQ(target.calls, (std::vector<std::string>{"play", "pause", "press ff"}));
    jog.HandlePedalState(0x00);
    EXPECT_FALSE(target.pressedFlags[1]);

    Target swapped;
    PedalJog other(&swapped);
    other.SetOrientation(1);
    other.HandlePedalState(0x01);  // the left pedal rewinds under orientation 1
    EXPECT_EQ(swapped.calls, (std::vector<std::string>{"pause", "press rw"}));
    other.HandlePedalState(0x00);
    other.HandlePedalState(0x04);  // the right pedal winds forward
    EXPECT_EQ(swapped.calls.back(), "press ff");
    other.HandlePedalState(0x00);
}

TEST(PedalJogTest, ReportsFromTheTestDeviceDriveTheJogOnTheGuiThread) {
    inputtest::FakeHidraw fake;
    ASSERT_TRUE(fake.Add("hidraw0", inputtest::kPedalDescriptor, "0003:000005F3:000000FF", true));
    const plat::input::HidrawFolders& folders = fake.folders;

    Target target;
    PedalJog jog(&target);
    jog.SetDurations(5, 5);
    constexpr uint32_t kPedalMessage = 0x0400 + 300;
    std::vector<uint8_t> seen;
    plat::msg::QtTarget window;
    window.On(kPedalMessage, [&](plat::msg::WParam state, plat::msg::LParam, plat::msg::Payload&) {
        seen.push_back(static_cast<uint8_t>(state));
        jog.HandlePedalState(static_cast<uint8_t>(state));
        return intptr_t{0};
    });
    {
        plat::input::FootPedal pedal;
        const plat::msg::TargetId id = window.Id();
        ASSERT_TRUE(pedal.Start({}, folders, [id](uint8_t state) {
            plat::msg::PostMessage(id, kPedalMessage, state, 0);
        }));
        ASSERT_TRUE(Pump([&] { return !pedal.OpenDevice().empty(); }));
        const int writer = open((folders.devices + "/hidraw0").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        const std::vector<uint8_t> table = {0x02, 0x00, 0x01, 0x00, 0x04, 0x00};
        for (size_t i = 0; i < table.size(); ++i) {
            const uint8_t report[3] = {1, table[i], 0};
            ASSERT_EQ(write(writer, report, 3), 3);
            ASSERT_TRUE(Pump([&] { return seen.size() == i + 1; }));
            if (table[i] == 0x01) {
                ASSERT_TRUE(Pump([&] { return target.At() >= 55; }));
            }
        }
        EXPECT_EQ(seen, table);
        EXPECT_EQ(target.calls.front(), "play");
        EXPECT_NE(std::find(target.calls.begin(), target.calls.end(), "press ff"), target.calls.end());
        EXPECT_EQ(target.calls.back().rfind("seek ", 0), 0u);
        // The reader ends promptly at close, and no thread of it is left.
        const int threadsRunning = testsupport::ThreadCount();
        pedal.Stop();
        EXPECT_EQ(testsupport::ThreadCount(), threadsRunning - 1);
        close(writer);
    }
}

}  // namespace
