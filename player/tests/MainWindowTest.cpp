// The player program in this process, offscreen: its window, controls,
// menus, speed popup, threads and close, and its error box without a skin.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QLineEdit>
#include <filesystem>
#include <QPainter>
#include <QTest>
#include <QThreadPool>

#include "platform/bus/suite_bus.h"
#include "platform/bus/suite_messages.h"
#include "platform/bus/tests/private_session_bus.h"
#include "platform/gui/message_box.h"
#include "platform/messages/message_target.h"
#include "platform/proc/process.h"
#include "player/PellucanMain.h"
#include "player/PlayerMenus.h"
#include "player/PlayerMessages.h"
#include "player/VindrelUserInterface.h"
#include "player/kit/Win32_WindowlessTimeSlider.h"
#include "player/kit/kit_messages.h"
#include "player/kit/tests/KitTestApp.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/thread_count.h"
#include "tools/testsupport/wait_until.h"

namespace {

using testsupport::WaitUntil;

// Runs the event loop before each check, so done may depend on timers, posted messages or signals
// that arrive on this thread. A plain wait would block the very events it waits for.
bool Pump(const std::function<bool()>& done) {
    return WaitUntil([&] {
        QCoreApplication::processEvents();
        return done();
    });
}

// Every item of a menu as (path of texts, id), separators as "-".
void Items(QMenu* menu, const std::string& path, std::vector<std::pair<std::string, int>>* out) {
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            // A separator has no command, so it gets id 0; the path in front tells which menu it
            // stands in.
            out->emplace_back(path + "-", 0);
        } else if (a->menu()) {
            // A submenu gives no row of its own. Its text becomes the prefix of its items, as in
            // "Configuration/&Advance Duration/1 Second", and the walk keeps the order on screen.
            Items(a->menu(), path + a->text().toStdString() + "/", out);
        } else {
            // An action without data gives 0 here, so an item that lost its id fails the
            // comparison with the expected table.
            out->emplace_back(path + a->text().toStdString(), a->data().toInt());
        }
    }
}

// The names of this process's threads, for a failure's message.
std::string ThreadNames() {
    // Linux keeps one folder per thread under /proc/self/task, and each comm file ends with a
    // newline, so the names come out one to a line.
    std::string names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        names += testsupport::ReadWholeFile(task.path().string() + "/comm");
    }
    return names;
}

// One row of the layout table: the control's id and its place in the window as left, top, width
// and height.
struct ExpectedControl {
    int id;
    plat::gui::Rect rect;
};

// Expects a window just started, with no session and default settings, so it has to run before any
// command changes them. An ASSERT that fails here ends this function, not the test that called it.
void CheckMainWindow(VindrelUserInterface& window, const char* title) {
    EXPECT_EQ(window.windowTitle().toStdString(), title);
    EXPECT_EQ(window.size(), QSize(677, 476));
    // The order counts, as the rows are compared by index. Id 107 occurs twice, at index 4 for the
    // speed text and at index 8 for the caption, so an id alone does not tell the two apart.
    const std::vector<ExpectedControl> expected = {
        {100, {20, 168, 40, 40}},  {101, {60, 168, 40, 40}},   {102, {100, 168, 40, 40}}, {112, {150, 168, 30, 30}},
        {107, {135, 168, 60, 30}}, {118, {190, 168, 30, 30}},  {104, {627, 10, 20, 20}},  {105, {652, 10, 20, 20}},
        {107, {245, 176, 410, 20}}, {106, {240, 50, 417, 130}}, {300, {28, 440, 124, 26}},
    };
    // The loop indexes Controls() up to the length of the table, so a differing count has to stop
    // the check first.
    ASSERT_EQ(window.Controls().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(window.Controls()[i]->GetControlId(), expected[i].id) << i;
        EXPECT_EQ(window.Controls()[i]->GetRect(), expected[i].rect) << i;
    }
    EXPECT_EQ(window.FindControl(107), window.Controls()[4].get());  // the speed text, not the caption
    // The cast is checked, so a control of another kind under id 101 ends the check instead of
    // being read as a button.
    auto* play = dynamic_cast<Win32_WindowlessPushButton*>(window.FindControl(101));
    ASSERT_NE(play, nullptr);
    // One button serves both ways: pressing it in sends play and letting it out sends pause.
    EXPECT_EQ(play->GetClickMessage(), player_msg::kPlay);
    EXPECT_EQ(play->GetUnlatchMessage(), player_msg::kPause);
    EXPECT_NE(play->GetImage(false), nullptr);
    // Index 8 is the second 107, the caption; index 10 below is control 300, the time. Both casts
    // are unchecked and rely on the table compared above.
    EXPECT_EQ(static_cast<Win32_WindowlessTextDisplay*>(window.Controls()[8].get())->GetText(),
              VindrelUserInterface::kNoSession);
    EXPECT_EQ(static_cast<Win32_WindowlessTextDisplay*>(window.Controls()[10].get())->GetText(), "--:--:--");
    ASSERT_TRUE(window.SpeakerEdit() && window.EventEdit());
    // Both fields stay disabled until command 32823 allows annotation edits.
    EXPECT_FALSE(window.SpeakerEdit()->isEnabled());
    EXPECT_FALSE(window.EventEdit()->isEnabled());
    EXPECT_EQ(window.SpeakerEdit()->geometry(), QRect(152, 440, 182, 26));
    // The field starts where the speaker field ends, 152 + 182 = 334, and stops 16 pixels short of
    // the window's right edge: 677 - 334 - 16 = 327 wide.
    EXPECT_EQ(window.EventEdit()->geometry(), QRect(334, 440, 677 - 334 - 16, 26));
    ASSERT_NE(window.AnnotationList(), nullptr);
    // 633 wide and 215 high, so the list ends at y = 438, two pixels above the edit fields at 440.
    EXPECT_EQ(window.AnnotationList()->geometry(), QRect(28, 223, 677 - 16 - 28, 253 - 38));
    EXPECT_EQ(window.AnnotationList()->ItemCount(), 0);
    // The video window hangs on the right edge, 320 x 240.
    ASSERT_NE(window.VideoWindow(), nullptr);
    // The frame includes the window manager's border, which size() leaves out. x + width is the
    // first column to the right of it; QRect::right() would be one less.
    const QRect frame = window.frameGeometry();
    EXPECT_EQ(window.VideoWindow()->geometry().topLeft(), QPoint(frame.x() + frame.width(), frame.y()));
    EXPECT_EQ(window.VideoWindow()->size(), QSize(320, 240));
    // These three are the values used when no settings file gives others.
    EXPECT_EQ(window.RewindSeconds(), 5);
    EXPECT_EQ(window.AdvanceSeconds(), 5);
    EXPECT_EQ(window.PedalOrientation(), 0);
    // The same count must be 0 once the window is shut down.
    EXPECT_EQ(window.RunningThreads(), 4);
}

// The part both modes share, in the order of the menu. Each test copies it and appends its own
// tail, and the last separator stands before that tail.
const std::vector<std::pair<std::string, int>> kPlayerMenu = {
    {"&Open Session", 32771},
    {"Configuration/Advanced", 32772},
    {"Configuration/Hide video window", 32806},
    {"Configuration/&Advance Duration/1 Second", 32817},
    {"Configuration/&Advance Duration/5 Seconds", 32782},
    {"Configuration/&Advance Duration/15 Seconds", 32783},
    {"Configuration/&Advance Duration/30 Seconds", 32784},
    {"Configuration/&Advance Duration/1 Minute", 32785},
    {"Configuration/&Advance Duration/5 Minutes", 32786},
    {"Configuration/&Rewind Duration/1 Second", 32818},
    {"Configuration/&Rewind Duration/5 Seconds", 32776},
    {"Configuration/&Rewind Duration/15 Seconds", 32777},
    {"Configuration/&Rewind Duration/30 Seconds", 32778},
    {"Configuration/&Rewind Duration/1 Minute", 32779},
    {"Configuration/&Rewind Duration/5 Minutes", 32780},
    {"Save Annotations", 32800},
    {"Print Annotations", 32798},
    {"-", 0},
    {"Search open session", 32810},
    {"Search all sessions", 32811},
    {"-", 0},
};

TEST(PellucanWindow, StartsWithEveryControlMenuAndThreadAndClosesThroughOnePath) {
    kittest::EnsureApplication();
    {
        // Qt's D-Bus thread lives as long as the application object once any
        // bus was asked for; it is there before the count too.
        plat::bus::SuiteBus warm;
        warm.Connect();
    }
    // Qt's pool threads (image conversions use them) end as soon as they idle.
    QThreadPool::globalInstance()->setExpiryTimeout(0);
    // Counted after the two steps above, so neither the D-Bus thread nor an idle pool thread can
    // blur the comparison at the end.
    const int threadsBefore = testsupport::ThreadCount();
    // RunPellucan returns 0 even when no window could be made, so this flag is what shows that the
    // checks in the callback ran.
    bool ran = false;
    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        ran = true;
        CheckMainWindow(window, "Vindrel");
        // Menu 109 on a right click, with every item and id.
        QTest::mouseClick(&window, Qt::RightButton, {}, QPoint(400, 40));
        // The click at (400, 40) falls on bare background: the slider below it starts at y = 50,
        // and the two small buttons start at x = 627.
        QMenu* file = FirstPopup(window.MainMenu());
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(Pump([&] { return file->isVisible(); }));
        file->hide();
        std::vector<std::pair<std::string, int>> items;
        Items(file, "", &items);
        // A copy, so the shared table stays as it is for the sealer's test.
        auto expected = kPlayerMenu;
        for (const auto& tail : std::vector<std::pair<std::string, int>>{{"Export To", 32826},
                                                                         {"Copy", 32797},
                                                                         {"-", 0},
                                                                         {"Help/About", 32803},
                                                                         {"Help/User Guide", 32821},
                                                                         {"E&xit", 105}}) {
            expected.push_back(tail);
        }
        EXPECT_EQ(items, expected);
        std::vector<std::pair<std::string, int>> annotation;
        // This walk starts at the menu bar itself, which is why its paths begin with "File/"; the
        // one above starts inside the first popup.
        Items(window.AnnotationMenu(), "", &annotation);
        EXPECT_EQ(annotation, (std::vector<std::pair<std::string, int>>{{"File/Edit Annotation", 32812},
                                                                        {"File/Allow Annotation Edits", 32823},
                                                                        {"File/Enable Follow Play", 32822},
                                                                        {"File/Delete Annotation", 32825}}));
        // Checked before the command as well, so that the change it makes can be seen.
        EXPECT_FALSE(FindMenuItem(window.AnnotationMenu(), 32812)->isEnabled());
        EXPECT_FALSE(FindMenuItem(window.AnnotationMenu(), 32825)->isEnabled());
        // The annotation commands go through the command table.
        window.RunCommand(32823);
        EXPECT_TRUE(window.SpeakerEdit()->isEnabled() && window.EventEdit()->isEnabled());
        EXPECT_TRUE(FindMenuItem(window.AnnotationMenu(), 32812)->isEnabled());
        EXPECT_TRUE(FindMenuItem(window.AnnotationMenu(), 32825)->isEnabled());
        // The command toggles: the second run takes the edits away again and leaves the window as
        // it started.
        window.RunCommand(32823);
        EXPECT_FALSE(window.SpeakerEdit()->isEnabled());
        ASSERT_NE(window.TimeSliderControl(), nullptr);
        // FindControl returns the base class, so the slider is cast to it and both sides compare
        // as the same type.
        EXPECT_EQ(window.FindControl(106), static_cast<Win32_WindowlessBase*>(window.TimeSliderControl()));
        // Durations: the checks follow the values; 45 s would check none.
        EXPECT_TRUE(FindMenuItem(window.MainMenu(), 32782)->isChecked());
        window.RunCommand(32786);
        // Command 32786 is the 5-minute item, 5 x 60 = 300 seconds. Its check must replace the one
        // on 32782, as the advance items exclude one another.
        EXPECT_EQ(window.AdvanceSeconds(), 300);
        EXPECT_TRUE(FindMenuItem(window.MainMenu(), 32786)->isChecked());
        EXPECT_FALSE(FindMenuItem(window.MainMenu(), 32782)->isChecked());
        // Rewind has a group of its own: 32776 keeps its check while the advance duration changes.
        EXPECT_TRUE(FindMenuItem(window.MainMenu(), 32776)->isChecked());  // rewind stays 5 s
        window.RunCommand(32786);  // the 5-minute item again
        // The tick thread posts every 200 ms.
        EXPECT_TRUE(Pump([&] { return window.TicksSeen() >= 2; }));
        window.grab().save(kittest::ScreenshotPath("pellucan-main.png"));

        // The speed button opens the popup; Escape toggles it; closing it
        // leaves the program running.
        SpeedControl* speed = window.SpeedPopup();
        ASSERT_NE(speed, nullptr);
        EXPECT_FALSE(speed->isVisible());
        // (165, 183) is the middle of control 112, which starts at (150, 168) and is 30 by 30.
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(165, 183));
        ASSERT_TRUE(Pump([&] { return speed->isVisible(); }));
        EXPECT_EQ(speed->windowTitle(), "Speed");
        EXPECT_EQ(speed->Slider()->minimum(), -8);
        EXPECT_EQ(speed->Slider()->maximum(), 7);
        EXPECT_EQ(speed->Slider()->pageStep(), 4);
        EXPECT_EQ(speed->ResetButton()->text(), "1x");
        // The offset counts from the corner of the frame, border included, not from the client
        // area the controls are placed in.
        EXPECT_EQ(speed->pos(), window.frameGeometry().topLeft() + QPoint(150, 193));
        // The popup is a window of its own and is missing from a grab of the main window, so it is
        // painted in at the same offset.
        QImage shot = window.grab().toImage();
        {
            // The inner block ends the painter before the picture is saved.
            QPainter p(&shot);
            p.drawPixmap(150, 193, speed->grab());
        }
        shot.save(kittest::ScreenshotPath("pellucan-speed.png"));
        QTest::keyClick(speed, Qt::Key_Escape);
        EXPECT_FALSE(speed->isVisible());
        speed->show();
        speed->close();
        // Gives a close that was posted, not carried out at once, the chance to arrive before the
        // check that the program still runs.
        QCoreApplication::processEvents();
        EXPECT_FALSE(window.IsShutDown());
        // The window follows no one; the popup follows the window.
        window.move(window.pos() + QPoint(40, 30));
        // The expected place is worked out anew on each poll from the moved frame, so a window
        // that is moved with a delay passes too.
        speed->Show();
        EXPECT_TRUE(Pump([&] { return speed->pos() == window.frameGeometry().topLeft() + QPoint(150, 193); }));

        // Exit: the one close path.
        FindMenuItem(window.MainMenu(), 105)->trigger();
        // trigger() runs the command before it returns, so the window has to be shut down and its
        // threads ended here without any pumping.
        EXPECT_TRUE(window.IsShutDown());
        EXPECT_EQ(window.RunningThreads(), 0);
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
    EXPECT_TRUE(ran);
    // The windows must have left the registry by the time RunPellucan returns, or the next test
    // would start with strangers in it.
    EXPECT_TRUE(WindowRegistry::Windows().empty());
    // Every thread the program started has ended.
    EXPECT_TRUE(WaitUntil([&] { return testsupport::ThreadCount() <= threadsBefore; }))
        << testsupport::ThreadCount() << " threads, " << threadsBefore << " before: " << ThreadNames();
}

TEST(PellucanWindow, TheSealerHasItsTitleAndMenuWithoutExportTo) {
    kittest::EnsureApplication();
    PellucanOptions options;
    bool ran = false;
    options.started = [&](VindrelUserInterface& window) {
        ran = true;
        // The sealer shares size, controls and starting state with the player; of what is checked
        // here, the title alone differs.
        CheckMainWindow(window, "Record Sealer");
        EXPECT_TRUE(window.SealingMode());
        EXPECT_EQ(window.MainMenu()->objectName(), "110");
        std::vector<std::pair<std::string, int>> items;
        Items(FirstPopup(window.MainMenu()), "", &items);
        // The tail has two separators in a row after the recovery item, and the comparison expects
        // both.
        auto expected = kPlayerMenu;
        for (const auto& tail : std::vector<std::pair<std::string, int>>{{"Copy Selected Range", 32797},
                                                                         {"-", 0},
                                                                         {"Seal Selected Range", 32789},
                                                                         {"-", 0},
                                                                         {"Unseal", 32790},
                                                                         {"-", 0},
                                                                         {"Recover Sealing Session", 32793},
                                                                         {"-", 0},
                                                                         {"-", 0},
                                                                         {"Help/About", 32803},
                                                                         {"E&xit", 105}}) {
            expected.push_back(tail);
        }
        EXPECT_EQ(items, expected);
        // No item anywhere in the sealer's menu carries the id of "Export To", whatever its text
        // might be.
        EXPECT_EQ(FindMenuItem(window.MainMenu(), 32826), nullptr);
        window.grab().save(kittest::ScreenshotPath("pellucan-sealing-main.png"));
        // The close button takes the same path as Exit.
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(662, 20));
        // The click hit the middle of control 105, (652 + 10, 10 + 10), whose id is also that of
        // the Exit item. Polling lets a close that comes as a posted message count as well.
        EXPECT_TRUE(Pump([&] { return window.IsShutDown(); }));
    };
    EXPECT_EQ(RunPellucan({"-sealingMode"}, options), 0);
    EXPECT_TRUE(ran);
}

TEST(PellucanWindow, WithoutItsSkinItSaysSoAndEndsWithCodeZero) {
    kittest::EnsureApplication();
    // Stands in for the message boxes and keeps what they would have said; it has to exist before
    // the program runs into its error.
    plat::gui::ScriptedDialogs dialogs;
    PellucanOptions options;
    options.backgroundImage = "Graphics\\Missing.png";
    bool started = false;
    options.started = [&](VindrelUserInterface&) { started = true; };
    // The failure to start also ends with 0, so the recorded message and the flag below are what
    // tell it from a normal run.
    EXPECT_EQ(RunPellucan({}, options), 0);
    EXPECT_FALSE(started);
    // The next lines index the first message, so a count other than one has to stop the test here.
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.Messages()[0].text, "Failed to create vindrel/record sealer!");
    EXPECT_EQ(dialogs.Messages()[0].caption, "Vindrel/Record Sealer ERROR");
    EXPECT_TRUE(WindowRegistry::Windows().empty());
}

// An autoload file naming a location that would leave its folder: the
// player starts without a session and says why; the file stays as it was.
TEST(PellucanWindow, ARefusedAutoloadLocationStartsWithoutASessionAndSaysWhy) {
    kittest::EnsureApplication();
    const char* data = getenv("PROGRAMDATA");
    // Building a std::string from a null pointer is undefined, so a missing variable must end the
    // test first.
    ASSERT_NE(data, nullptr);
    const std::string folder = std::string(data) + "/Tamberlo/Recorder";
    std::filesystem::create_directories(folder);
    // Kept in a variable so that the file can be compared with it, byte for byte, after the run.
    const std::string text =
        "<vindrel_autoload><rootpath>/tmp/x</rootpath><location>../../etc</location><year>2026</year>"
        "<month>3</month><day>5</day></vindrel_autoload>";
    ASSERT_TRUE(testsupport::WriteWholeFile(folder + "/vindrel_autoload.xml", text));
    PellucanOptions options;
    std::string caption;
    options.started = [&](VindrelUserInterface& window) {
        // The refused request is dropped and not left waiting for a later try.
        EXPECT_FALSE(window.AutoloadPending());
        // Copied out of the window, which is gone by the time the text is checked after
        // RunPellucan. Index 8 is the caption.
        caption = static_cast<Win32_WindowlessTextDisplay*>(window.Controls()[8].get())->GetText();
        window.Shutdown();
    };
    EXPECT_EQ(RunPellucan({"-autoload"}, options), 0);
    EXPECT_NE(caption.find("No session loaded"), std::string::npos) << caption;
    EXPECT_NE(caption.find("../../etc"), std::string::npos) << caption;
    EXPECT_EQ(testsupport::ReadWholeFile(folder + "/vindrel_autoload.xml"), text);
    // The root path in the refused file must not be used either: no database folder may appear
    // under it.
    EXPECT_FALSE(std::filesystem::exists("/tmp/x/Databases"));
}

// The recorder's stop, broadcast by another process on a bus of the test's
// own, closes the player.
TEST(PellucanBus, TheRecordersStopBroadcastClosesThePlayer) {
    // The bus has to be up before the player starts, as player and peer must meet on the same one.
    // Declared first, it also outlives both.
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.Ok());
    kittest::EnsureApplication();
    PellucanOptions options;
    bool closed = false;
    options.started = [&](VindrelUserInterface& window) {
        plat::proc::ChildProcess peer;
        // Started from the callback, when the window already exists, so a single broadcast is
        // enough here. The test of the whole program has to repeat it.
        ASSERT_TRUE(peer.Start(testsupport::BuildTreeFile(BUS_PEER), {"--broadcast", plat::bus::kRecorderStopped}));
        // The broadcast reaches the window through this thread's event loop, so the wait has to
        // pump it.
        closed = Pump([&] { return window.IsShutDown(); });
        EXPECT_TRUE(peer.Terminate(20000));
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
    EXPECT_TRUE(closed);
    // The close wrote the settings.
    const std::string written =
        testsupport::ReadWholeFile(std::string(getenv("PROGRAMDATA")) + "/Tamberlo/Recorder/vindrelConfiguration.xml");
    // With no changes made, the file holds the starting values, 5 seconds of rewind and pedal
    // orientation 0.
    EXPECT_NE(written.find("<rewindseconds>5</rewindseconds>"), std::string::npos) << written;
    EXPECT_NE(written.find("<pedalorientation>0</pedalorientation>"), std::string::npos) << written;
}

// The settings file is read at start; one that does not parse is kept
// aside and never written over.
TEST(PellucanWindow, ReadsItsSettingsAndKeepsAnUnreadableFileAside) {
    kittest::EnsureApplication();
    const std::string folder = std::string(getenv("PROGRAMDATA")) + "/Tamberlo/Recorder";
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/vindrelConfiguration.xml";
    ASSERT_TRUE(testsupport::WriteWholeFile(
        file, "<vindrelconfiguration><rootpath>/srv/hearings</rootpath><rewindseconds>30</rewindseconds>"
              "<advanceseconds>60</advanceseconds><pedalorientation>2</pedalorientation></vindrelconfiguration>"));
    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        // All four values differ from the defaults, so a setting that was not read cannot pass
        // unnoticed.
        EXPECT_EQ(window.RewindSeconds(), 30);
        EXPECT_EQ(window.AdvanceSeconds(), 60);
        EXPECT_EQ(window.PedalOrientation(), 2);
        EXPECT_EQ(window.RootPath(), "/srv/hearings");
        // The checks in the menu come from the file too: 30 seconds is rewind item 32778 and 60
        // seconds is advance item 32785, while the default 5-second item 32782 loses its check.
        EXPECT_TRUE(FindMenuItem(window.MainMenu(), 32778)->isChecked());
        EXPECT_TRUE(FindMenuItem(window.MainMenu(), 32785)->isChecked());
        EXPECT_FALSE(FindMenuItem(window.MainMenu(), 32782)->isChecked());
        window.RunCommand(32817);  // advance 1 s, kept by the close
        window.Shutdown();
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
    // Read after RunPellucan has returned, since the settings are written by the close.
    EXPECT_NE(testsupport::ReadWholeFile(file).find("<advanceseconds>1</advanceseconds>"), std::string::npos);

    // Cut off after a readable 30. The run must fall back to 5, which shows that no half of a
    // broken file is taken over.
    const std::string broken = "<vindrelconfiguration><rewindseconds>30";
    ASSERT_TRUE(testsupport::WriteWholeFile(file, broken));
    // The same options serve a second run in this process; only the callback changes.
    options.started = [](VindrelUserInterface& window) {
        EXPECT_EQ(window.RewindSeconds(), 5);
        window.Shutdown();
    };
    EXPECT_EQ(RunPellucan({}, options), 0);
    std::string aside;
    // The end of the name differs from run to run, so the file is found by the prefix in front of
    // it.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("vindrelConfiguration.xml.bad-", 0) == 0) aside = entry.path().string();
    }
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(testsupport::ReadWholeFile(aside), broken);
}

}  // namespace

namespace {

// The program itself, in both modes, offscreen: it starts, hears the
// recorder's stop on the test's bus and ends with code 0. The broadcast is
// repeated until the program, which may still be starting, has heard it.
TEST(PellucanProgram, BothModesStartAndEndOnTheRecordersStop) {
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.Ok());
    // Goes through the environment because the program runs as a child process with an application
    // object of its own.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"-sealingMode"}}) {
        SCOPED_TRACE(arguments.empty() ? "player" : "sealer");
        plat::proc::ChildProcess program;
        ASSERT_TRUE(program.Start(testsupport::BuildTreeFile(PELLUCAN_PROGRAM), arguments));
        bool ended = false;
        // Each round sends one broadcast and gives the program two seconds to end, so a program
        // that does not hear it is given up after about two minutes.
        for (int attempt = 0; attempt < 60 && !ended; ++attempt) {
            plat::proc::ChildProcess peer;
            ASSERT_TRUE(peer.Start(testsupport::BuildTreeFile(BUS_PEER), {"--broadcast", plat::bus::kRecorderStopped}));
            ended = program.Wait(2000);
            peer.Terminate(5000);
        }
        // Terminate runs only when the program has not ended by itself, so no child is left
        // behind; the next line then still reports the failure.
        ASSERT_TRUE(ended || program.Terminate(5000));
        EXPECT_TRUE(ended);
        EXPECT_EQ(program.ExitCode(), 0);
    }
}

// On a real X display: this program runs itself under xvfb-run, and the
// inner run finds each mode's window by its title with xdotool.
TEST(PellucanXvfb, StartsOnAnXDisplayWithTheTitlesOfBothModes) {
    // The inner run is this same program, and the variable keeps it from starting itself again.
    if (getenv("PELLUCAN_ON_X")) GTEST_SKIP() << "the inner run";
    if (!std::filesystem::exists("/usr/bin/xvfb-run") || !std::filesystem::exists("/usr/bin/xdotool")) {
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    }
    setenv("PELLUCAN_ON_X", "1", 1);
    char self[4096] = {};
    // readlink writes no terminating zero. The zeroed buffer and the one byte held back supply it,
    // and a failure gives -1, which the check refuses.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    plat::proc::ChildProcess x;
    // The result is kept and tested after the variable is unset. An ASSERT here would return with
    // it still set, and later tests in this process would take themselves for the inner run.
    const bool started = kittest::StartUnderXvfb(x, self, {"--gtest_filter=PellucanOnX.*"});
    unsetenv("PELLUCAN_ON_X");
    ASSERT_TRUE(started);
    ASSERT_TRUE(x.Wait(180000));
    // A test program ends with a code other than 0 when one of its tests fails, so this brings the
    // inner result out.
    EXPECT_EQ(x.ExitCode(), 0) << "the inner run's failures are on the test's output";
}

TEST(PellucanOnX, EachModesWindowIsFoundByItsTitle) {
    // An ordinary run of all tests comes by here as well, without the display this one needs.
    if (!getenv("PELLUCAN_ON_X")) GTEST_SKIP() << "runs only inside PellucanXvfb";
    kittest::EnsureApplication();
    // On another platform plugin, such as offscreen, there would be no X window for xdotool to
    // find.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    for (const auto& [arguments, title] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{}, "Vindrel"}, {{"-sealingMode"}, "Record Sealer"}}) {
        PellucanOptions options;
        bool found = false;
        // A lambda in C++17 cannot capture a structured binding by name, so title is captured as a
        // copy.
        options.started = [&, title = title](VindrelUserInterface& window) {
            // xdotool is told to list visible windows alone, so the window has to be on the screen
            // before the search starts.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
            plat::proc::ChildProcess search;
            // The name is a regular expression; ^ and $ make it match the whole title and not a
            // longer one that contains it.
            ASSERT_TRUE(search.Start("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"}));
            // Wait(0) looks without blocking, so the window goes on handling its events while
            // xdotool searches.
            ASSERT_TRUE(Pump([&] { return search.Wait(0); }));
            // xdotool ends with 0 when it found a match. If an ASSERT above returned early, found
            // stays false and the check after the run fails.
            found = search.ExitCode() == 0;
            window.Shutdown();
        };
        EXPECT_EQ(RunPellucan(arguments, options), 0);
        EXPECT_TRUE(found) << title;
    }
}

}  // namespace
