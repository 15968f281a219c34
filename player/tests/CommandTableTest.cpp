// The main window's command table, offscreen: menu commands and window
// messages go in through the window's own dispatch, and what reaches the
// feeder (read in order from a queue standing in for it), the controls, the
// menus and the texts comes out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/bus/tests/private_session_bus.h"
#include "platform/gui/message_box.h"
#include "platform/messages/queue_target.h"
#include "player/PellucanMain.h"
#include "player/PlayerAboutDialog.h"
#include "player/PlayerHelpWindow.h"
#include "player/PlayerMenus.h"
#include "player/PlayerProgressDialog.h"
#include "player/PlayerMessages.h"
#include "player/VindrelUserInterface.h"
#include "player/kit/kit_messages.h"
#include "player/kit/tests/KitTestApp.h"
#include "platform/sync/event.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

using testsupport::WaitUntil;

// Closes the window when a started callback ends, also through a failed
// assertion, so the program's loop always ends.
struct ExitAtEnd {
    // Declared first in a callback, the guard is destroyed last, after the locals that follow it.
    VindrelUserInterface& window;
    ~ExitAtEnd() { window.Exit(); }
};

// The events are served before each check, so even a condition that already holds gets one round
// of events first.
bool Pump(const std::function<bool()>& done) {
    return WaitUntil([&] {
        QCoreApplication::processEvents();
        return done();
    });
}

// 10:00:00 to 10:10:00 and 10:20:00 to 10:30:00 UTC of one day.
constexpr double kDay = 1765706400.0;  // 2025-12-14 10:00:00 UTC
// Two blocks of 600 seconds with a 600-second gap between them: recorded from 0 to 600 and from
// 1200 to 1800 seconds after kDay. Cases that land between 600 and 1200 test the gap.
constexpr double kFirstEnd = kDay + 600, kSecondStart = kDay + 1200, kSecondEnd = kDay + 1800;

// A message to the feeder reduced to what the cases compare, its id and its wParam. The lParam is
// not kept, so a difference there would not fail a case.
struct Request {
    uint32_t id;
    int64_t second;  // the seeks' wParam, 0 for the others
    bool operator==(const Request&) const = default;
};
// Lets gtest print a request readably when two lists differ. It stands in the same namespace as
// Request so that gtest's printer finds it.
std::ostream& operator<<(std::ostream& out, const Request& r) { return out << "{" << r.id << ", " << r.second << "}"; }

// A window with a session of two recorded blocks whose feeder is a queue.
struct Fixture {
    // The window is borrowed and outlives the fixture. The queue belongs to the fixture, so each
    // case reads from a queue of its own.
    VindrelUserInterface& window;
    plat::msg::QueueTarget feeder;

    // One window serves all the cases, so the old ranges are cleared before the two blocks are
    // added; without that they would pile up from case to case. The play time of 10:05:00 is the
    // time t0 stands for.
    explicit Fixture(VindrelUserInterface& w) : window(w) {
        window.UseFeederTarget(feeder.Id());
        window.TimeSlider().ClearRanges();
        window.TimeSlider().AddRange(kDay, kFirstEnd, false);
        window.TimeSlider().AddRange(kSecondStart, kSecondEnd, false);
        window.TimeSlider().SetPlayTime(kDay + 300);
        window.SetSessionOpen(true);
    }
    // Calls the window's dispatch directly, so the handler has run when this returns. The result
    // is the message's return value, which the cases compare with 1 or 0; the handled flag is not
    // passed on.
    intptr_t Send(uint32_t message, plat::msg::WParam w = 0, plat::msg::LParam l = 0) {
        bool handled = false;
        return Win32_BasicWindow::WindowProcedure(&window, message, w, l, &handled);
    }
    // Empties the queue and returns the requests in the order they came. A second call therefore
    // gives only what arrived since the first, which the loop below uses to drop the requests of
    // its own setup.
    std::vector<Request> Requests() {
        QCoreApplication::processEvents();  // what the window posted to itself
        std::vector<Request> out;
        feeder.Dispatch([&](plat::msg::Message& m) {
            out.push_back({m.id, static_cast<int64_t>(static_cast<intptr_t>(m.wParam))});
        });
        return out;
    }
    // Playing means that the Play button is both pressed and latched. A missing control, or one of
    // another type, counts as not playing.
    bool Playing() const {
        auto* play = dynamic_cast<Win32_WindowlessPushButton*>(window.FindControl(player_id::kPlay));
        return play && play->IsPressed() && play->IsLatched();
    }
    std::string SpeedText() const { return window.SpeedText()->GetText(); }
};

constexpr uint32_t kPause = player_msg::kFeederPause, kPlay = player_msg::kFeederPlay,
                   kSeekPlay = player_msg::kFeederSeekAndPlay;
// The play time each case starts from, in whole seconds as the seek requests carry it. A
// five-second rewind is thus expected as t0 - 5.
const int64_t t0 = static_cast<int64_t>(kDay) + 300;

// One row of the table: act drives the window, requests is the exact ordered list the feeder must
// then have received, and check looks at the state left behind. An empty list means that nothing
// may reach the feeder; check may be null.
struct Case {
    const char* what;
    std::function<void(Fixture&)> act;
    std::vector<Request> requests;
    std::function<void(Fixture&)> check;
};

// The rows run one after another in a single window, so whatever a row leaves behind meets the
// next one. The loop at the end resets the session, the play time, the pause and the step
// durations; a row that changes anything else puts it back itself.
TEST(PellucanCommands, EachCommandAndMessageOfTheTableHasItsEffect) {
    kittest::EnsureApplication();
    const std::vector<Case> cases = {
        {"Play latches the button, asks for normal play after a scan and plays",
         [](Fixture& f) { EXPECT_EQ(f.Send(player_msg::kPlay, 101), 1); }, {{kPlay, 0}},
         [](Fixture& f) {
             EXPECT_TRUE(f.Playing());
             EXPECT_EQ(f.window.JogState(), 300);
         }},
        {"the Play button's release pauses", [](Fixture& f) {
             f.Send(player_msg::kPlay, 101);
             EXPECT_EQ(f.Send(player_msg::kPause, 101), 1);
         },
         {{kPlay, 0}, {kPause, 0}}, [](Fixture& f) { EXPECT_FALSE(f.Playing()); }},
        {"Fast-forward seeks its duration later and plays", [](Fixture& f) {
             // Sets the advance step that the next message uses, so the seek goes to t0 + 30.
             f.window.RunCommand(32784);  // advance 30 s
             EXPECT_EQ(f.Send(player_msg::kAdvance, 102), 1);
         },
         {{kSeekPlay, t0 + 30}}, [](Fixture& f) { EXPECT_EQ(f.window.AdvanceStepSeconds(), 30); }},
        {"Rewind seeks its duration earlier", [](Fixture& f) { f.Send(player_msg::kRewind, 100); },
         {{kSeekPlay, t0 - 5}}, nullptr},
        {"a rewind into the gap starts three seconds before the earlier block ends",
         [](Fixture& f) {
             // Ten seconds into the second block, less 60, is kDay + 1150. That lies in the gap,
             // so playback starts at kDay + 597 instead, three seconds before the first block ends
             // at kDay + 600.
             f.window.TimeSlider().SetPlayTime(kSecondStart + 10);
             f.window.RunCommand(32779);  // rewind 1 minute
             f.Send(player_msg::kRewind, 100);
         },
         {{kSeekPlay, static_cast<int64_t>(kFirstEnd) - 3}}, nullptr},
        {"a click on the time line plays there, held inside the recorded day",
         [](Fixture& f) {
             // The first click is inside a recorded block and is used as it is. The second lies
             // 5000 seconds past the end and is held at kDay + 1800, the end of the last block.
             EXPECT_EQ(f.Send(player_msg::kSliderSeek, 106, static_cast<plat::msg::LParam>(kDay + 42)), 1);
             f.Send(player_msg::kSliderSeek, 106, static_cast<plat::msg::LParam>(kSecondEnd + 5000));
         },
         {{kSeekPlay, static_cast<int64_t>(kDay) + 42}, {kSeekPlay, static_cast<int64_t>(kSecondEnd)}}, nullptr},
        {"message 1280 seeks and plays", [](Fixture& f) { f.Send(player_msg::kSeekTo, 106, kDay + 7); },
         {{kSeekPlay, static_cast<int64_t>(kDay) + 7}}, nullptr},
        {"the live button plays from three seconds before the last recorded second",
         [](Fixture& f) { EXPECT_EQ(f.Send(player_msg::kConfidenceMonitor, 118), 1); },
         {{kSeekPlay, static_cast<int64_t>(kSecondEnd) - 3}}, nullptr},
        {"three two-second steps while paused move the slider 6 s; Play starts there",
         [](Fixture& f) {
             // Paused steps move only the slider and leave a seek pending; the feeder hears
             // nothing until Play. Play then sends the seek first and the play request after it,
             // and the pending seek is gone.
             for (int i = 0; i < 3; ++i) f.Send(player_msg::kStepSecondsLater, 106);
             EXPECT_DOUBLE_EQ(f.window.TimeSlider().PlayTime(), kDay + 306);
             EXPECT_TRUE(f.window.SeekPending());
             f.Send(player_msg::kPlay, 101);
         },
         {{kSeekPlay, t0 + 6}, {kPlay, 0}}, [](Fixture& f) { EXPECT_FALSE(f.window.SeekPending()); }},
        {"three up-arrow keys in the slider's seconds field move it 6 s; Play starts there",
         [](Fixture& f) {
             f.Send(kit::kKeyDown, 37);  // the left arrow selects the seconds field
             for (int i = 0; i < 3; ++i) f.Send(kit::kKeyDown, 38);
             // Delivers whatever the key presses posted, so the time is read after all three steps
             // have taken effect.
             QCoreApplication::processEvents();
             EXPECT_DOUBLE_EQ(f.window.TimeSlider().PlayTime(), kDay + 306);
             f.Send(player_msg::kPlay, 101);
             f.Send(kit::kKeyDown, 27);  // Escape leaves the entry
         },
         {{kSeekPlay, t0 + 6}, {kPlay, 0}}, nullptr},
        {"an earlier step into the gap stops at the end of the block before it",
         [](Fixture& f) {
             // kSecondStart + 30 less a minute is kDay + 1170, inside the gap, so the slider stops
             // at kDay + 600. As the window is paused, no request goes out.
             f.window.TimeSlider().SetPlayTime(kSecondStart + 30);
             f.Send(player_msg::kStepMinuteEarlier, 106);
         },
         {}, [](Fixture& f) { EXPECT_DOUBLE_EQ(f.window.TimeSlider().PlayTime(), kFirstEnd); }},
        {"an hour step is held at the end of the day",
         [](Fixture& f) { f.Send(player_msg::kStepHourLater, 106); }, {},
         [](Fixture& f) { EXPECT_DOUBLE_EQ(f.window.TimeSlider().PlayTime(), kSecondEnd); }},
        {"while playing a step scans until the arrow is released, then plays on",
         [](Fixture& f) {
             // While playing, the step message sends no seek: it switches the jog state from 300
             // to 200 with a step of two seconds. The key's release returns it to 300 and sends
             // the second play request of the expected list.
             f.Send(player_msg::kPlay, 101);
             f.Send(player_msg::kStepSecondsEarlier, 106);
             EXPECT_EQ(f.window.JogState(), 200);
             EXPECT_EQ(f.window.RewindStepSeconds(), 2);
             f.Send(kit::kKeyUp, 38);  // the up arrow's release
         },
         {{kPlay, 0}, {kPlay, 0}}, [](Fixture& f) { EXPECT_EQ(f.window.JogState(), 300); }},
        {"a typed time while playing seeks there and plays on",
         [](Fixture& f) {
             // The two messages enclose the change of time: the first comes before the slider
             // moves, the second after it. Only the second leads to the seek, so the request
             // carries the new time, kDay + 100.
             f.Send(player_msg::kPlay, 101);
             EXPECT_EQ(f.Send(player_msg::kTypedTimeCommitting, 106), 1);
             f.window.TimeSlider().SetPlayTime(kDay + 100);
             EXPECT_EQ(f.Send(player_msg::kTypedTimeCommitted, 106), 1);
         },
         {{kPlay, 0}, {kSeekPlay, static_cast<int64_t>(kDay) + 100}, {kPlay, 0}}, nullptr},
        {"a typed time while paused only waits for Play",
         [](Fixture& f) {
             f.Send(player_msg::kTypedTimeCommitting, 106);
             f.Send(player_msg::kTypedTimeCommitted, 106);
         },
         {}, [](Fixture& f) { EXPECT_FALSE(f.window.SeekPending()); }},
        {"any other key waits for Play at the slider's time",
         [](Fixture& f) { EXPECT_EQ(f.Send(kit::kKeyDown, '7'), 0); }, {},
         [](Fixture& f) { EXPECT_TRUE(f.window.SeekPending()); }},
        {"speed position 1 shows and plays as 2, and pauses",
         [](Fixture& f) {
             f.Send(player_msg::kPlay, 101);
             EXPECT_EQ(f.Send(player_msg::kSpeedChange, 1), 0);
         },
         {{kPlay, 0}, {kPause, 0}},
         [](Fixture& f) {
             // Position 1 gives the same result as position 2 in the next row. Elsewhere a
             // position is worth ten percent with its sign turned, so 2 gives -20 percent and
             // 0.8x.
             EXPECT_EQ(f.SpeedText(), "0.8x");
             EXPECT_EQ(f.window.SpeedPercent(), -20);
             EXPECT_FALSE(f.Playing());
         }},
        {"speed position 2", [](Fixture& f) { f.Send(player_msg::kSpeedChange, 2); }, {{kPause, 0}},
         [](Fixture& f) {
             EXPECT_EQ(f.SpeedText(), "0.8x");
             EXPECT_EQ(f.window.SpeedPercent(), -20);
         }},
        {"speed position -8",
         [](Fixture& f) { f.Send(player_msg::kSpeedChange, static_cast<plat::msg::WParam>(intptr_t{-8})); },
         {{kPause, 0}},
         [](Fixture& f) {
             // Negative positions speed up: -8 gives +80 percent, shown as 1.8x. The position
             // travels in an unsigned wParam, so the sender widens it through intptr_t to keep its
             // sign.
             EXPECT_EQ(f.SpeedText(), "1.8x");
             EXPECT_EQ(f.window.SpeedPercent(), 80);
         }},
        {"speed position 7", [](Fixture& f) { f.Send(player_msg::kSpeedChange, 7); }, {{kPause, 0}},
         [](Fixture& f) {
             EXPECT_EQ(f.SpeedText(), "0.3x");
             EXPECT_EQ(f.window.SpeedPercent(), -70);
         }},
        {"speed position 0", [](Fixture& f) { f.Send(player_msg::kSpeedChange, 0); }, {{kPause, 0}},
         [](Fixture& f) { EXPECT_EQ(f.SpeedText(), "1.0x"); }},
        {"the speed button pauses and shows the popup",
         [](Fixture& f) {
             f.Send(player_msg::kPlay, 101);
             EXPECT_EQ(f.Send(player_msg::kSpeedButton, 112), 1);
         },
         {{kPlay, 0}, {kPause, 0}},
         [](Fixture& f) {
             EXPECT_TRUE(f.window.SpeedPopup()->isVisible());
             // The popup belongs to the window and not to the case, so it is hidden again before
             // the next row.
             f.window.SpeedPopup()->hide();
         }},
        {"hot key 10 plays when paused; the speed hot keys move the popup",
         [](Fixture& f) {
             // Hot key 16 lowers the popup's position by one and 17 raises it by one. From 0 the
             // three presses give -1, -2 and -1, which is 1.1x. Each of them sends a pause, hence
             // three pauses after the one play.
             f.Send(kit::kHotKey, 10);
             f.Send(kit::kHotKey, 16);
             f.Send(kit::kHotKey, 16);
             f.Send(kit::kHotKey, 17);
         },
         {{kPlay, 0}, {kPause, 0}, {kPause, 0}, {kPause, 0}},
         [](Fixture& f) {
             EXPECT_EQ(f.window.SpeedPopup()->GetPosition(), -1);
             EXPECT_EQ(f.SpeedText(), "1.1x");
             // Back to normal speed, because the loop does not reset the popup between rows.
             f.window.SpeedPopup()->SetPosition(0);
         }},
        {"hot keys 11 and 12 wind by the menu's durations",
         [](Fixture& f) {
             // Both winds are measured from t0: the seek sent by the first does not move the time
             // that the second starts from.
             f.Send(kit::kHotKey, 11);
             f.Send(kit::kHotKey, 15);
         },
         {{kSeekPlay, t0 + 5}, {kSeekPlay, t0 - 5}}, nullptr},
        {"the channel strip's messages are taken and do nothing more",
         [](Fixture& f) {
             EXPECT_EQ(f.Send(player_msg::kChannelMuted, 2000), 1);
             EXPECT_EQ(f.Send(player_msg::kChannelGain, 2000, 55), 1);
             EXPECT_EQ(f.Send(player_msg::kChannelGain, 2099, 55), 1);  // no such channel: logged
             EXPECT_EQ(f.Send(player_msg::kNothing), 1);
             EXPECT_EQ(f.Send(player_msg::kChannelUnmuted, 2000), 0);
             EXPECT_EQ(f.Send(player_msg::kNothingEither), 0);
         },
         {}, nullptr},
        {"hiding the annotator shortens the window by 265 pixels; showing it gives them back",
         [](Fixture& f) {
             f.Send(player_msg::kHideAnnotator);
             // 476 pixels less 265 leaves 211. The check afterwards expects the full size of 677
             // by 476 again, so the hidden part must come back exactly.
             EXPECT_EQ(f.window.height(), 476 - 265);
             f.Send(player_msg::kShowAnnotator);
         },
         {}, [](Fixture& f) { EXPECT_EQ(f.window.size(), QSize(677, 476)); }},
        {"the duration menus set the step and move the check",
         [](Fixture& f) {
             EXPECT_EQ(f.Send(kit::kCommand, 32817), 0);
             EXPECT_EQ(f.Send(kit::kCommand, 32780), 0);
         },
         {},
         [](Fixture& f) {
             // The loop chose 32782 and 32776 before the row ran, so those are the two items that
             // must lose their check. Advance and rewind form separate groups: a choice in one
             // leaves the other alone.
             EXPECT_EQ(f.window.AdvanceSeconds(), 1);
             EXPECT_EQ(f.window.RewindSeconds(), 300);
             EXPECT_TRUE(FindMenuItem(f.window.MainMenu(), 32817)->isChecked());
             EXPECT_FALSE(FindMenuItem(f.window.MainMenu(), 32782)->isChecked());
             EXPECT_TRUE(FindMenuItem(f.window.MainMenu(), 32780)->isChecked());
             EXPECT_FALSE(FindMenuItem(f.window.MainMenu(), 32776)->isChecked());
         }},
        {"\"Hide video window\" shows the video window and unchecks, then hides it again",
         [](Fixture& f) {
             // The item's check stands for "hidden". The row starts hidden and toggles twice, so
             // it also ends hidden, as the next row expects.
             f.Send(kit::kCommand, 32806);
             EXPECT_TRUE(f.window.VideoWindow()->isVisible());
             EXPECT_FALSE(FindMenuItem(f.window.MainMenu(), 32806)->isChecked());
             f.Send(kit::kCommand, 32806);
         },
         {},
         [](Fixture& f) {
             EXPECT_FALSE(f.window.VideoWindow()->isVisible());
             EXPECT_TRUE(FindMenuItem(f.window.MainMenu(), 32806)->isChecked());
             EXPECT_TRUE(f.window.VideoHidden());
         }},
        {"without an open session transport does nothing",
         [](Fixture& f) {
             // The session is closed for this row only: the next fixture's constructor opens it
             // again.
             f.window.SetSessionOpen(false);
             f.Send(player_msg::kPlay, 101);
             f.Send(player_msg::kAdvance, 102);
             f.Send(player_msg::kSeekTo, 106, kDay + 7);
             f.Send(player_msg::kStepSecondsLater, 106);
         },
         {},
         [](Fixture& f) {
             EXPECT_FALSE(f.Playing());
             EXPECT_DOUBLE_EQ(f.window.TimeSlider().PlayTime(), kDay + 300);
         }},
        {"a message the table does not know is left to the default processing",
         [](Fixture& f) { EXPECT_EQ(f.Send(0x0499), 0); }, {}, nullptr},
    };
    PellucanOptions options;
    // RunPellucan calls this with its window and returns once that window has closed. The captured
    // table therefore outlives every use of it here.
    options.started = [&](VindrelUserInterface& window) {
        ExitAtEnd exit{window};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Every case starts paused at 10:05:00, with five-second steps.
            // The fixture's queue is the feeder before the window is paused:
            // a feeder thread would answer the Play and the Pause later, and
            // its answer would set the Play button in the middle of a case.
            Fixture f(window);
            window.Play();  // takes up a seek a case left pending
            // Paused only after the Play above, so that each row starts with no pending seek and
            // with the Play button released.
            window.Pause();
            // 32782 sets the advance step and 32776 the rewind step, both to five seconds. Earlier
            // rows change these, to 30 seconds or one minute for example.
            window.RunCommand(32782);
            window.RunCommand(32776);
            // Throws away the requests made by the reset, so that only those of the row itself are
            // compared.
            f.Requests();
            c.act(f);
            // Reading the requests also delivers the window's posted messages, so check sees their
            // effects. It comes before check because a check may cause requests of its own, as
            // resetting the popup's position could.
            EXPECT_EQ(f.Requests(), c.requests);
            if (c.check) c.check(f);
        }
        window.Exit();
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
}

// Close writes vindrelConfiguration.xml; Exit leaves it as it was.
TEST(PellucanCommands, CloseKeepsTheSettingsAndExitDoesNot) {
    kittest::EnsureApplication();
    // PROGRAMDATA must be set by now, as a string cannot be built from a null pointer.
    const std::string file = std::string(getenv("PROGRAMDATA")) + "/Tamberlo/Recorder/vindrelConfiguration.xml";
    // A file left by an earlier test would hide the result, so it goes first. Removing a file that
    // does not exist is no error.
    std::filesystem::remove(file);
    PellucanOptions options;
    options.started = [](VindrelUserInterface& window) {
        // Changes a setting first, so that there is something Exit could have saved.
        window.RunCommand(32818);  // rewind 1 s
        bool handled = false;
        // Command 105 goes in through the dispatch as a menu choice would. No operation is
        // running, so the window is shut down as soon as the call returns.
        Win32_BasicWindow::WindowProcedure(&window, kit::kCommand, 105, 0, &handled);
        EXPECT_TRUE(window.IsShutDown());
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
    EXPECT_FALSE(std::filesystem::exists(file)) << "Exit wrote the settings";

    options.started = [](VindrelUserInterface& window) {
        window.RunCommand(32818);
        bool handled = false;
        EXPECT_EQ(Win32_BasicWindow::WindowProcedure(&window, player_msg::kClose, 105, 0, &handled), 1);
        EXPECT_TRUE(window.IsShutDown());
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
    // The first run wrote no file, so the rewind value found here comes from the second run.
    EXPECT_NE(testsupport::ReadWholeFile(file).find("<rewindseconds>1</rewindseconds>"), std::string::npos);
}

// A close asked for while a long operation runs waits for it, says so, and
// then closes by itself; the window keeps working meanwhile.
TEST(PellucanCommands, ACloseDuringALongOperationWaitsForItAndThenCloses) {
    kittest::EnsureApplication();
    const std::string file = std::string(getenv("PROGRAMDATA")) + "/Tamberlo/Recorder/vindrelConfiguration.xml";
    std::filesystem::remove(file);
    // Manual reset, so it stays set: the worker passes whenever it arrives, and the guard's second
    // Set changes nothing.
    plat::Event release{plat::EventReset::Manual};
    // Written by the worker only after release is set. The test reads it once before setting
    // release and once after the window has shut down.
    bool workEnded = false;
    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        ExitAtEnd exit{window};
        // Declared after the exit guard and so destroyed before it. If an assertion fails, the
        // worker is let go first; otherwise the closing window would wait for an operation that
        // never ends.
        struct SetAtEnd {
            plat::Event& event;
            ~SetAtEnd() { event.Set(); }
        } releaseAtEnd{release};
        // The operation stays running until release is set, which keeps the window in its waiting
        // state for as long as the checks below need.
        ASSERT_TRUE(window.Operation().Start("seal", window.MessageTarget(), player_msg::kOperationEnded, [&] {
            release.Wait();
            workEnded = true;
        }));
        // Must be refused and must leave the first operation untouched; its empty job is never
        // meant to run.
        EXPECT_FALSE(window.Operation().Start("copy", window.MessageTarget(), player_msg::kOperationEnded, [] {}))
            << "one operation at a time";
        window.Exit();      // Exit first, then the close button: the settings are kept
        window.Shutdown();
        EXPECT_TRUE(window.ClosePending());
        EXPECT_FALSE(window.IsShutDown());
        auto* notice = window.findChild<QLabel*>("WaitingText");
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->text().toStdString(), "Waiting for the running operation to finish ...");
        EXPECT_TRUE(notice->isVisible());
        // The window still serves its messages while it waits.
        window.RunCommand(32784);
        // A few rounds of events give a close that came too early the chance to show itself.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        EXPECT_FALSE(window.IsShutDown());
        EXPECT_FALSE(workEnded);
        release.Set();
        // Nothing asks for the close again: serving the events is enough for the window to learn
        // that the operation ended and to finish the close already asked for.
        EXPECT_TRUE(Pump([&] { return window.IsShutDown(); }));
        EXPECT_TRUE(workEnded);
        EXPECT_FALSE(window.Operation().Running());
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
    // The 30-second step was chosen after the close had been asked for. Finding it here shows that
    // the settings are written when the window really closes, not when the wait begins.
    EXPECT_NE(testsupport::ReadWholeFile(file).find("<advanceseconds>30</advanceseconds>"), std::string::npos);
}

TEST(PellucanCommands, AboutShowsTheProductAndTheReleaseWithItsBuildStamp) {
    kittest::EnsureApplication();
    // The stamp's form, from the compiler's date and time.
    EXPECT_EQ(PlayerAboutDialog::StampFrom("Dec 14 2026", "15:03:10"), "Mon Dec 14 15:03:10 2026");
    // The compiler's date pads a one-digit day with a space, and the stamp keeps that padding. The
    // weekday is not in the input and has to be worked out from the date.
    EXPECT_EQ(PlayerAboutDialog::StampFrom("Mar  1 2024", "09:05:00"), "Fri Mar  1 09:05:00 2024");
    // 2000 is a leap year although it is a century year, as it divides by 400; the weekday
    // calculation must allow for that.
    EXPECT_EQ(PlayerAboutDialog::StampFrom("Feb 29 2000", "23:59:59"), "Tue Feb 29 23:59:59 2000");
    const std::string release = PlayerAboutDialog::ReleaseText();
    // rfind with position 0 can match only at the very start, so this tests the prefix without
    // searching the rest.
    EXPECT_EQ(release.rfind("Release 4.1.6 Built ", 0), 0u) << release;
    // The build time differs from build to build, so only the length is compared. It is constant
    // because one-digit days are padded.
    EXPECT_EQ(release.size(), std::string("Release 4.1.6 Built Mon Dec 14 15:03:10 2026").size()) << release;

    PellucanOptions options;
    options.started = [](VindrelUserInterface& window) {
        ExitAtEnd exit{window};
        // Command 32803, then 104 (the Help popup's "&About ..."): each opens it.
        for (int command : {32803, 104}) {
            bool seen = false;
            // Queued before the command, because the command does not return while the dialog is
            // open. The timer fires in the event loop that runs meanwhile, checks the dialog and
            // closes it.
            QTimer::singleShot(0, [&] {
                auto* about = window.findChild<QDialog*>("103");
                ASSERT_NE(about, nullptr);
                ASSERT_TRUE(Pump([&] { return about->isVisible(); }));
                seen = true;
                EXPECT_EQ(about->windowTitle().toStdString(), "About");
                auto* text = about->findChild<QLabel*>("1034");
                ASSERT_NE(text, nullptr);
                EXPECT_EQ(text->text().toStdString(), PlayerAboutDialog::ReleaseText());
                bool product = false;
                // The product label is looked for by its text among all labels, so its place in
                // the dialog does not matter.
                for (auto* label : about->findChildren<QLabel*>()) product |= label->text() == "Tamberlo Player";
                EXPECT_TRUE(product);
                if (command == 32803) about->grab().save(kittest::ScreenshotPath("pellucan-about.png"));
                // Ends the dialog, which lets the dispatch call below return.
                about->findChild<QPushButton*>("1")->click();
            });
            bool handled = false;
            Win32_BasicWindow::WindowProcedure(&window, kit::kCommand, static_cast<plat::msg::WParam>(command), 0,
                                               &handled);
            EXPECT_TRUE(seen) << command;
        }
        // Alt+"/" (the accelerator of "&About ...") opens it too.
        window.activateWindow();
        // Qt matches a shortcut only in the active window, so the window is made active before the
        // key is sent.
        QApplication::setActiveWindow(&window);
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* about = window.findChild<QDialog*>("103");
            // If the key opened nothing, seen stays false and the check after the key click fails.
            if (!about) return;
            seen = true;
            about->findChild<QPushButton*>("1")->click();
        });
        QTest::keyClick(&window, Qt::Key_Slash, Qt::AltModifier);
        EXPECT_TRUE(seen);
        window.Exit();
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
}

// F1 opens the help window on the guide; a click on a section's link in
// the contents scrolls to that section.
TEST(PellucanHelp, F1OpensTheGuideAndItsLinksMoveWithinIt) {
    kittest::EnsureApplication();
    PellucanOptions options;
    options.started = [](VindrelUserInterface& window) {
        ExitAtEnd exit{window};
        window.activateWindow();
        QTest::keyClick(&window, Qt::Key_F1);
        auto* help = window.HelpWindow();
        ASSERT_NE(help, nullptr);
        ASSERT_TRUE(Pump([&] { return help->isVisible(); }));
        auto* browser = help->findChild<QTextBrowser*>("GuideText");
        ASSERT_NE(browser, nullptr);
        const QString text = browser->toPlainText();
        for (const char* section : {"Playing, winding and speed", "The foot pedal", "Annotations",
                                    "Copying part of a day", "Sealing and unsealing", "Recovery after an interruption"}) {
            EXPECT_TRUE(text.contains(section)) << section;
        }
        // A small fixed size makes the guide longer than the view, so there is something to
        // scroll.
        help->resize(640, 560);
        QCoreApplication::processEvents();
        help->grab().save(kittest::ScreenshotPath("pellucan-help.png"));
        // The view starts at the top, so any later value above 0 comes from the click on the link.
        EXPECT_EQ(browser->verticalScrollBar()->value(), 0);

        // The contents line "The foot pedal" links to its section, further
        // down the guide.
        const auto exact = QTextDocument::FindCaseSensitively;
        // The search starts at the beginning, so the first hit is the line in the contents and not
        // the section's heading.
        QTextCursor link = browser->document()->find("The foot pedal", 0, exact);
        ASSERT_FALSE(link.isNull());
        // A cursor's character format is that of the character before it. After a search the
        // cursor stands at the end of the match, so this reads the link's last letter.
        ASSERT_EQ(link.charFormat().anchorHref().toStdString(), "#pedal");
        QTextCursor inside(browser->document());
        // Four characters in, at the start of "foot", the point lies well inside the link and not
        // on its edge.
        inside.setPosition(link.selectionStart() + 4);
        // cursorRect answers in the viewport's coordinates, which is why the click goes to the
        // viewport and not to the browser itself.
        const QPoint at = browser->cursorRect(inside).center();
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(Pump([&] { return browser->verticalScrollBar()->value() > 0; }));
        // The section's heading is now at the top of the view.
        QTextCursor heading = browser->document()->find("The foot pedal", link, exact);
        // This search began where the link's match ended, so it finds the next occurrence, the
        // heading. Its top must lie from 0 to 59 pixels down the view.
        ASSERT_FALSE(heading.isNull());
        EXPECT_LT(browser->cursorRect(heading).top(), 60);
        EXPECT_GE(browser->cursorRect(heading).top(), 0);
        // "User Guide" in the menu opens the same window.
        help->hide();
        window.RunCommand(32821);
        EXPECT_TRUE(help->isVisible());
        window.Exit();
        // The help window is a window of its own, so closing the player has to take it off the
        // screen as well.
        EXPECT_FALSE(help->isVisible());
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
}

TEST(PellucanHelp, AGuideThatCannotBeReadIsAMessageBox) {
    kittest::EnsureApplication();
    testsupport::TempDir dir;
    // A folder under the guide's name: the path exists, yet it cannot be read as a file. The loop
    // expects the same message as for a missing file.
    const std::string folder = dir.path() + "/PellucanGuide.html";
    std::filesystem::create_directories(folder);
    for (const std::string& path : {dir.path() + "/missing.html", folder}) {
        SCOPED_TRACE(path);
        // Collects the message boxes instead of waiting for a person. A new one for each path
        // makes the expected count of one hold for that path alone.
        plat::gui::ScriptedDialogs dialogs;
        QWidget owner;
        PlayerHelpWindow help(&owner);
        EXPECT_FALSE(help.ShowGuide(path));
        EXPECT_FALSE(help.isVisible());
        ASSERT_EQ(dialogs.Messages().size(), 1u);
        EXPECT_NE(dialogs.Messages()[0].text.find("The user guide cannot be found"), std::string::npos);
        EXPECT_NE(dialogs.Messages()[0].text.find(path), std::string::npos);
    }
}

}  // namespace

namespace {

// Four channels mid-drag: the second channel's marker follows the pointer
// while its button is held, its meter shows a loud band, the third is muted.
TEST(PellucanChannels, TheStripDragsAGainMutesAndDrawsForAPerson) {
    kittest::EnsureApplication();
    PellucanOptions options;
    options.started = [](VindrelUserInterface& window) {
        ExitAtEnd exit{window};
        window.SetChannelCount(4);
        // Asserted and not just expected, as the lines below index the four controls.
        ASSERT_EQ(window.ChannelControls().size(), 4u);
        ASSERT_NE(window.MasterChannelControl(), nullptr);
        EXPECT_EQ(window.FindControl(1500), window.MasterChannelControl());
        EXPECT_EQ(window.MasterChannelControl()->GetRect(), (plat::gui::Rect{24, 62, 18, 80}));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(window.ChannelControls()[i]->GetControlId(), 2000 + i);
            // Columns are 20 pixels apart and 18 wide, so the controls start at x 54, 74, 94 and
            // 114. The mouse positions used below depend on this layout.
            EXPECT_EQ(window.ChannelControls()[i]->GetRect(), (plat::gui::Rect{54 + 20 * i, 62, 18, 80}));
        }
        const double levels[] = {20, 95, 60, 2};
        for (int i = 0; i < 4; ++i) window.ChannelControls()[i]->SetLevel(levels[i]);
        window.MasterChannelControl()->SetLevel(95);
        bool handled = false;
        // The mouse messages go to the window with the point packed into the lParam; the window
        // must find the control under it.
        const auto send = [&](uint32_t m, int x, int y) {
            Win32_BasicWindow::WindowProcedure(&window, m, 0, kit::PackPoint(x, y), &handled);
        };
        // The third channel's mute button (x 95..110, y 124..140).
        send(kit::kLeftButtonDown, 100, 130);
        send(kit::kLeftButtonUp, 100, 130);
        EXPECT_TRUE(window.ChannelControls()[2]->IsMuted());
        // The second channel (x 74..92): press on its meter, drag up.
        Win32_AudioChannelControl* second = window.ChannelControls()[1].get();
        // x 86 lies in the second column (74 to 92) and y 100 in its height (62 to 142). The
        // marker jumps to the pointer on the press, before any movement.
        send(kit::kLeftButtonDown, 86, 100);
        EXPECT_EQ(second->GetMarker().y, 100);
        send(kit::kMouseMove, 86, 70);
        EXPECT_EQ(second->GetMarker().y, 70);
        // Up means louder: the marker at y 70 stands for a gain above 1.
        EXPECT_GT(second->GetGain(), 1.0f);
        // 2 x 23 / 53 is about 0.87, the gain of a channel nobody has moved. The strip check below
        // expects the same value.
        EXPECT_FLOAT_EQ(window.ChannelControls()[0]->GetGain(), 2.0f * 23 / 53) << "the others stay";
        // What the feeder mixes with: the strip holds the controls' gains and mutes.
        {
            const auto strip = window.Strip().GetSettings();
            ASSERT_EQ(strip->channels.size(), 4u);
            EXPECT_FLOAT_EQ(strip->channels[1].gain, second->GetGain());
            EXPECT_FLOAT_EQ(strip->channels[0].gain, 2.0f * 23 / 53);
            EXPECT_TRUE(strip->channels[2].muted);
            EXPECT_FALSE(strip->channels[1].muted);
            EXPECT_FLOAT_EQ(strip->master.gain, window.MasterChannelControl()->GetGain());
        }
        QCoreApplication::processEvents();
        // Taken before the button is released, so the picture shows the drag in progress.
        window.grab().save(kittest::ScreenshotPath("pellucan-channels-drag.png"));
        send(kit::kLeftButtonUp, 86, 70);
        // The last use of this plain pointer. It does not own the control, and the channel count
        // changes next.
        EXPECT_FALSE(second->IsDragging());
        // A session with fewer channels drops the last controls; the master stays.
        window.SetChannelCount(2);
        EXPECT_EQ(window.ChannelControls().size(), 2u);
        EXPECT_EQ(window.FindControl(1500), window.MasterChannelControl());
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
}

}  // namespace

namespace {

// Runs the bus peer with arguments until it ends, serving the window
// meanwhile; its output.
std::string CallFromPeer(const QStringList& arguments) {
    // Starts the peer as a separate process and returns its output, or "not started" if it does
    // not come up within 20 seconds.
    QProcess peer;
    peer.start(QString::fromStdString(testsupport::BuildTreeFile(BUS_PEER)), arguments);
    if (!peer.waitForStarted(20000)) return "not started";
    // Waiting for the process in a blocking way would stop this thread from serving the window,
    // which has to answer the peer's call.
    Pump([&] { return peer.state() == QProcess::NotRunning; });
    // Trimming removes only the outer white space: the line break between "connected" and the
    // result stays and is part of what callers compare.
    return peer.readAllStandardOutput().trimmed().toStdString();
}

// The solo cases over hot keys another program of the user sends on the
// suite bus: key '5' with four channels changes nothing; '2' solos channel
// 2; '2' again changes nothing more; '0' makes all audible. Another user's
// hot key is refused.
TEST(PellucanHotkeys, SoloKeysFromAnotherProgramMuteAndUnmuteTheChannels) {
    // Made before the player starts, so that the player finds this bus, and it outlives the run.
    // Other users are admitted so that the last check reaches the player's own refusal and is not
    // stopped at the bus.
    testsupport::PrivateSessionBus bus(/*admitOtherUsers=*/true);
    ASSERT_TRUE(bus.Ok());
    kittest::EnsureApplication();
    PellucanOptions options;
    options.started = [](VindrelUserInterface& window) {
        ExitAtEnd exit{window};
        window.SetChannelCount(4);
        // One letter for each channel in order: "M-MM" means that only channel 2 can be heard.
        const auto muted = [&] {
            std::string states;
            for (const auto& c : window.ChannelControls()) states += c->IsMuted() ? 'M' : '-';
            return states;
        };
        // The hot key's id, the character sent with it and the mute states expected afterwards.
        // The states carry over from one step to the next.
        struct Step {
            int id;
            char key;
            std::string after;
        };
        for (const Step& step : std::vector<Step>{{5, '5', "----"}, {2, '2', "M-MM"}, {2, '2', "M-MM"},
                                                  {1, '0', "----"}, {3, '3', "----"}}) {
            SCOPED_TRACE(std::string(1, step.key));
            // The step starts from "--M-". Key '3' must give "----", whereas a solo of channel 3
            // would give "MM-M".
            if (step.id == 3) window.ChannelControls()[2]->Mute();  // a muted channel is only switched on
            // The character goes out as its code, so '5' is sent as 53.
            EXPECT_EQ(CallFromPeer({"--hotkey", QString::number(step.id), QString::number(step.key)}),
                      "connected\nhotkey true");
            // The peer may have ended before the window has acted on the key, so the state is
            // waited for.
            EXPECT_TRUE(Pump([&] { return muted() == step.after; })) << muted();
        }
        // The master's keyboard steps (hot keys 18 and 19) move its marker.
        const int before = window.MasterChannelControl()->GetMarker().y;
        EXPECT_EQ(CallFromPeer({"--hotkey", "18", "0"}), "connected\nhotkey true");
        // y grows downwards, so one step up is one pixel less.
        EXPECT_TRUE(Pump([&] { return window.MasterChannelControl()->GetMarker().y == before - 1; }));
        // Only root can start the peer under another user id, so this part is left out for an
        // ordinary user.
        if (geteuid() == 0) {
            // Muted first, so that a '0' that got through would show: it would make the channel
            // audible again.
            window.ChannelControls()[0]->Mute();
            EXPECT_EQ(CallFromPeer({"--as-uid", "65534", "--hotkey", "1", "48"}), "connected\nhotkey none");
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
            EXPECT_TRUE(window.ChannelControls()[0]->IsMuted()) << "another user's '0' was refused";
        }
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
}

}  // namespace

namespace {

// A worker's status lines and progress reach the progress dialog through
// the window; the button becomes "OK" at the end and ends the dialog.
TEST(PellucanProgress, AWorkersReportsFillTheProgressDialogInOrder) {
    kittest::EnsureApplication();
    PellucanOptions options;
    options.started = [](VindrelUserInterface& window) {
        ExitAtEnd exit{window};
        // Without a progress dialog the reports go nowhere.
        VindrelUserInterface::ReportProgressLine(&window, "before");
        // Delivers the early report while there is no dialog. The count of exactly 30 lines below
        // shows that it was not kept for the dialog opened next.
        QCoreApplication::processEvents();
        PlayerProgressDialog* dialog = window.OpenProgressDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->Button()->text(), "Cancel");
        // The job runs on the worker and hands everything to the window; it never touches the
        // dialog itself.
        ASSERT_TRUE(window.Operation().Start("copy", window.MessageTarget(), player_msg::kOperationEnded, [&window] {
            for (int i = 1; i <= 30; ++i) {
                // The string lives only until the call returns, so the report must take the text
                // before then.
                VindrelUserInterface::ReportProgressLine(&window, ("file " + std::to_string(i) + " copied").c_str());
            }
            VindrelUserInterface::ReportProgress(&window, "Copying", 1, 3, false);
            // A null step text leaves the previous one in place, so "Copying" is still shown at
            // the end. Three of three fills the bar to 100, and the last argument marks the end,
            // which turns the button to "OK".
            VindrelUserInterface::ReportProgress(&window, nullptr, 3, 3, true);
        }));
        ASSERT_TRUE(Pump([&] { return !window.Operation().Running(); }));
        // Waited for separately, because the operation may have ended before the dialog has taken
        // in the last reports.
        ASSERT_TRUE(Pump([&] { return dialog->Button()->text() == "OK"; }));
        // Asserted before items 0 and 29 are read, since the list returns null for a row it does
        // not have.
        ASSERT_EQ(dialog->Lines()->count(), 30);
        EXPECT_EQ(dialog->Lines()->item(0)->text(), "file 1 copied");
        EXPECT_EQ(dialog->Lines()->item(29)->text(), "file 30 copied");
        EXPECT_EQ(dialog->Step()->text(), "Copying");
        EXPECT_EQ(dialog->Bar()->value(), 100);
        EXPECT_TRUE(dialog->Button()->isEnabled());
        // The newest line is in view.
        const QRect last = dialog->Lines()->visualItemRect(dialog->Lines()->item(29));
        // Both rectangles are in the viewport's coordinates, so an overlap means that the line is
        // at least partly visible.
        EXPECT_TRUE(dialog->Lines()->viewport()->rect().intersects(last));
        dialog->grab().save(kittest::ScreenshotPath("pellucan-progress.png"));
        // The pointer turns null if the dialog is deleted, so the wait below can accept either a
        // deleted dialog or a hidden one.
        QPointer<PlayerProgressDialog> watch(dialog);
        dialog->Button()->click();
        EXPECT_TRUE(Pump([&] { return watch.isNull() || !watch->isVisible(); }));
        // A report after the dialog has gone changes nothing.
        VindrelUserInterface::ReportProgress(&window, "late", 1, 1, true);
        QCoreApplication::processEvents();
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
}

}  // namespace
