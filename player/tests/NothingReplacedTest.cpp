// The player and sealer replace nothing a user made without asking and say
// what happened as it happened: typed times are taken (and a wrong one
// said, the text kept), a relative archiver location is refused before any
// work, the sealer opened by autoload asks about an archive under the
// configured root, a seal says where it really cut, sixteen channels and
// more keep clear of the time line and the buttons, a Play pressed while
// the session opens plays, and the window opens where it closed or beside
// the recorder. (The key and mouse cases on an X display are in
// NothingReplacedOnXTest.cpp.)
#include <gtest/gtest.h>

#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <filesystem>

#include "CommonLibrary/AutoloadFile.h"
#include "platform/gui/message_box.h"
#include "platform/sync/event.h"
#include "player/ChannelStripLayout.h"
#include "player/CopyDialog.h"
#include "player/PellucanMain.h"
#include "player/PlaybackFeeder.h"
#include "player/PlayerConfiguration.h"
#include "player/PlayerProgressDialog.h"
#include "player/SealerState.h"
#include "player/SealingRanges.h"
#include "player/SealingWorker.h"
#include "player/TimeOfDayField.h"
#include "player/WindowPlace.h"
#include "player/kit/Win32_AudioChannelControl.h"
#include "player/kit/Win32_WindowlessButton.h"
#include "player/kit/Win32_WindowlessTimeSlider.h"
#include "player/kit/tests/KitTestApp.h"
#include "player/tests/SealerFixture.h"
#include "sealing/tests/SealingDay.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using namespace sealertest;

QDateTime Local(int year, int month, int day, int hour, int minute, int second) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

std::vector<std::string> LinesOf(QListWidget* list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
    return lines;
}

// Marks the range, then Seal Selected Range with the key: validated,
// sealed and confirmed in the dialog; returns once the operation has ended.
void SealThroughTheDialog(VindrelUserInterface& window, double start, double end, const std::string& keyFile) {
    window.TimeSliderControl()->SetSelectionStart(start);
    window.TimeSliderControl()->SetSelectionEnd(end);
    window.Sealer().keyFile = keyFile;
    auto driver = WhenDialogOpens("133", [&](QDialog* dialog) { EXPECT_TRUE(ValidateSealAndConfirm(dialog)); });
    window.RunCommand(32789);
    ASSERT_TRUE(Pump([&] { return window.ProgressDialog() && !window.SealerBusy(); }));
}

TEST(NothingReplacedOrMisreported, TypedTimesAreTakenAsTypedAndAWrongOneIsSaidWithItsTextKept) {
    const QDateTime morning = Local(2024, 4, 22, 9, 25, 19), evening = Local(2024, 4, 22, 21, 25, 19);
    struct Case {
        const char* text;
        QDateTime held;
        bool takesDate;
        QDateTime read;        // invalid: refused
        const char* whyHolds;  // for a refused text
    } cases[] = {
        {"9:25:20 AM", morning, false, Local(2024, 4, 22, 9, 25, 20), ""},
        {"9:25:20", morning, false, Local(2024, 4, 22, 9, 25, 20), ""},
        {"9:25:20", evening, false, Local(2024, 4, 22, 21, 25, 20), ""},
        {"  9:25:20 pm ", morning, false, Local(2024, 4, 22, 21, 25, 20), ""},
        {"21:25:20", morning, false, Local(2024, 4, 22, 21, 25, 20), ""},
        {"0:05:00", evening, false, Local(2024, 4, 22, 0, 5, 0), ""},
        {"12:30:00 AM", evening, false, Local(2024, 4, 22, 0, 30, 0), ""},
        {"12:30 p", morning, false, Local(2024, 4, 22, 12, 30, 0), ""},
        {"4/23/2024  00:10:00 AM", morning, true, Local(2024, 4, 23, 0, 10, 0), ""},
        {"4/23/2024 9:10", evening, true, Local(2024, 4, 23, 21, 10, 0), ""},
        {"9:61:00", morning, false, {}, "00 to 59"},
        {"13:00:00 PM", morning, false, {}, "1 to 12"},
        {"25:00:00", morning, false, {}, "0 to 23"},
        {"9.25.20", morning, false, {}, "is not a time"},
        {"9:25:20 XM", morning, false, {}, "is not a time"},
        {"", morning, false, {}, "is not a time"},
        {"4/23/2024 9:10", morning, false, {}, "is not a time"},
        {"2/30/2024 9:10", morning, true, {}, "no day of the calendar"},
    };
    for (const Case& c : cases) {
        QDateTime read;
        std::string why;
        const bool ok = TimeOfDayField::Parse(c.text, c.held, c.takesDate, &read, &why);
        EXPECT_EQ(ok, c.read.isValid()) << "\"" << c.text << "\": " << why;
        if (ok && c.read.isValid()) {
            EXPECT_EQ(read, c.read) << c.text;
        } else if (!ok) {
            EXPECT_NE(why.find(c.whyHolds), std::string::npos) << c.text << ": " << why;
            EXPECT_NE(why.find(std::string("\"") + c.text + "\""), std::string::npos) << why;
        }
    }

    // Up and Down step what the cursor is in.
    kittest::EnsureApplication();
    TimeOfDayField field(nullptr, TimeOfDayField::Shows::TimeOnly);
    field.SetDateTime(morning);
    ASSERT_EQ(field.text().toStdString(), "9:25:19 AM");
    for (const auto& [cursor, key, shown] : std::vector<std::tuple<int, Qt::Key, std::string>>{
             {0, Qt::Key_Up, "10:25:19 AM"}, {3, Qt::Key_Down, "10:24:19 AM"}, {6, Qt::Key_Up, "10:24:20 AM"},
             {9, Qt::Key_Up, "10:24:20 PM"}}) {
        field.setCursorPosition(cursor);
        QTest::keyClick(&field, key);
        EXPECT_EQ(field.text().toStdString(), shown) << cursor;
    }

    // The copy dialog takes what is typed into its fields; a text that is
    // no time is said, nothing is added and the text stays for mending.
    plat::gui::ScriptedDialogs scripted;
    CopyDialog::Setup setup;
    setup.utcOffsetSeconds = -4 * 3600;
    setup.selectionStart = 1713792319.0;  // 9:25:19 AM local
    setup.selectionEnd = setup.selectionStart + 600;
    CopyDialog dialog(nullptr, setup);
    auto* start = dialog.findChild<QLineEdit*>("1019");
    auto* end = dialog.findChild<QLineEdit*>("1020");
    ASSERT_TRUE(start && end);
    start->setText("9:25:20");
    end->setText("9:30 AM");
    dialog.AddSegment();
    ASSERT_EQ(dialog.Segments().size(), 1u) << (scripted.Messages().empty() ? "" : scripted.Messages()[0].text);
    EXPECT_EQ(dialog.Segments()[0], (CopySegment{setup.selectionStart + 1, setup.selectionStart + 281}));
    EXPECT_EQ(start->text().toStdString(), "4/22/2024  09:25:20 AM") << "shown as it was read";
    start->setText("9:75");
    dialog.AddSegment();
    EXPECT_EQ(dialog.Segments().size(), 1u);
    ASSERT_EQ(scripted.Messages().size(), 1u);
    EXPECT_EQ(scripted.Messages()[0].text,
              "The Start Time \"9:75\" is not a time: minutes and seconds run from 00 to 59.");
    EXPECT_EQ(start->text().toStdString(), "9:75");
}

TEST(NothingReplacedOrMisreported, ARelativeArchiverLocationIsRefusedBeforeAnySealingWork) {
    setenv("TZ", "UTC", 1);
    tzset();
    testsupport::TempDir dir;
    const std::string root = dir.file("Archive");
    WriteSealerDay(root);
    // "A" names an archive from the folder the player happens to run in.
    std::filesystem::create_directories(dir.file("A/Databases"));
    std::filesystem::create_directories(dir.file("A/Recordings"));
    char before[4096] = {};
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    std::string message;
    const bool accepted = CheckArchiverLocation("A", root + "/Recordings", &message);
    ASSERT_EQ(chdir(before), 0);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(message,
              "Error!  The Archiver Location \"A\" is not a full path. Type the archive's whole folder path, starting "
              "with \"/\", or choose the folder with Browse.");
    EXPECT_TRUE(CheckArchiverLocation(dir.file("A"), root + "/Recordings", &message)) << message;

    // The worker refuses it too, before it reads or makes anything.
    const auto recordings = sealingtest::Checksums(root + "/Recordings");
    SealingThreadRequest request;
    request.start = kT0 + 2.0;
    request.end = kT0 + 4.0;
    request.archiveLocation = "A";
    request.session.rootPath = root;
    request.session.location = kLocation;
    request.session.year = 2024;
    request.session.month = 4;
    request.session.day = 22;
    request.key.assign(32, 7);
    std::vector<std::string> lines;
    SealingWorkerLinks links;
    links.context = &lines;
    links.status = [](void* context, const char* text) { static_cast<std::vector<std::string>*>(context)->push_back(text); };
    EXPECT_FALSE(RunSealingOperation(request, links));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("is not a full path"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "FAILED!");
    EXPECT_FALSE(std::filesystem::exists(root + "/Recordings/SealingWorkInProgress"));
    EXPECT_EQ(sealingtest::Checksums(root + "/Recordings"), recordings);
}

TEST(NothingReplacedOrMisreported, TheSealerOpenedByAutoloadAsksAboutAnArchiveUnderTheConfiguredRoot) {
    setenv("TZ", "UTC", 1);
    tzset();
    testsupport::TempDir dir;
    // The recorder's root holds the job the recorder named and an archive
    // that keeps the same day; the player's configured root is that root.
    const std::string content = dir.file("Recorded Content");
    const std::string job = content + "/Hearing";
    WriteSealerDay(job);
    const std::string archive = content + "/Archive";
    ASSERT_TRUE(sealingtest::CopyTree(job, archive));
    const std::string keyFile = dir.file("clerk.key");
    MakeKeyFile(keyFile);
    PlayerConfiguration config;
    config.rootPath = content;
    ASSERT_TRUE(WritePlayerConfiguration(PlayerConfigurationPath(), config));
    autoloadfile::Record record{job, kLocation, 2024, 4, 22};
    ASSERT_TRUE(autoloadfile::Write(autoloadfile::DefaultPath(), record));
    kittest::EnsureApplication();

    SessionRequest autoload;
    autoload.rootPath = job;
    autoload.location = kLocation;
    autoload.year = 2024;
    autoload.month = 4;
    autoload.day = 22;
    EXPECT_TRUE(ArchiveRootsHoldingSession(autoload, job + "/Recordings", "").empty());
    EXPECT_EQ(ArchiveRootsHoldingSession(autoload, job + "/Recordings", content), std::vector<std::string>{archive});

    WithPellucan({"-sealingMode", "-autoload"}, [&](VindrelUserInterface& window) {
        window.SetAutoRefresh(false);
        ASSERT_TRUE(Pump([&] { return window.Session().opened && !window.SealerBusy(); }));
        ASSERT_EQ(window.Session().recordingsPath, job + "/Recordings");
        window.Sealer().archiveLocation.clear();
        const auto before = sealingtest::Checksums(job + "/Recordings");
        const auto archived = sealingtest::Checksums(archive + "/Recordings");
        plat::gui::ScriptedDialogs scripted;
        scripted.Answer(plat::gui::kIdNo);
        ASSERT_NO_FATAL_FAILURE(SealThroughTheDialog(window, kT0 + 2.0, kT0 + 4.0, keyFile));
        ASSERT_EQ(scripted.Messages().size(), 1u) << "no question about the archive";
        EXPECT_NE(scripted.Messages()[0].text.find("The Archiver Location is empty"), std::string::npos);
        EXPECT_NE(scripted.Messages()[0].text.find(archive), std::string::npos) << scripted.Messages()[0].text;
        const std::vector<std::string> lines = LinesOf(window.ProgressDialog()->Lines());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Sealing cancelled: nothing was changed."), lines.end());
        EXPECT_EQ(sealingtest::Checksums(job + "/Recordings"), before);
        EXPECT_EQ(sealingtest::Checksums(archive + "/Recordings"), archived);
    });
}

TEST(NothingReplacedOrMisreported, ASealSaysWhereItCutWhenThatIsNotTheRangeAsked) {
    // 9:25:20 AM to 9:30:00 AM asked, at UTC.
    const double asked = 1713777920.0, askedEnd = asked + 280.0;
    struct Case {
        const char* what;
        std::list<TimeBlock> blocks;
        const char* note;
    } cases[] = {
        {"cut where frames begin", {{asked - 0.096, askedEnd + 0.012, true}},
         "The range asked for, 9:25:20 AM to 9:30:00 AM, is sealed from 9:25:19.904 AM to 9:30:00.012 AM: a "
         "recording is cut only where one of its frames begins, so the seal reaches out to the frames at the "
         "range's edges."},
        {"recorded only in part", {{asked + 10.0, askedEnd - 20.0, true}},
         "The range asked for, 9:25:20 AM to 9:30:00 AM, is sealed from 9:25:30.000 AM to 9:29:40.000 AM: the "
         "recordings hold nothing of the range outside that."},
        {"exactly the range", {{asked, askedEnd, true}}, ""},
        {"nothing sealed", {{asked, askedEnd, false}, {askedEnd + 10, askedEnd + 20, true}}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SealedSpanNote(asked, askedEnd, c.blocks, 0), c.note) << c.what;

    // A seal of whole seconds on a day of 36 ms frames says where it cut.
    const DayAndKey day;
    const std::string& root = day.root;
    const std::string& keyFile = day.keyFile;
    kittest::EnsureApplication();
    WithPellucan({"-sealingMode"}, [&](VindrelUserInterface& window) {
        window.SetAutoRefresh(false);
        window.SelectSession(root, kLocation, 2024, 4, 22);
        ASSERT_TRUE(Pump([&] { return window.Session().opened; }));
        ASSERT_NO_FATAL_FAILURE(SealThroughTheDialog(window, kT0 + 2.0, kT0 + 4.0, keyFile));
        const std::vector<std::string> lines = LinesOf(window.ProgressDialog()->Lines());
        const auto note = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("The range asked for, 6:05:32 PM to 6:05:34 PM, is sealed from 6:05:3", 0) == 0;
        });
        ASSERT_NE(note, lines.end()) << "no word of where the seal cut";
        EXPECT_NE(note->find("frames begins"), std::string::npos) << *note;
        EXPECT_EQ(lines.back(), "Reload Complete!");
    });
}

bool Overlap(const plat::gui::Rect& a, const plat::gui::Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

TEST(NothingReplacedOrMisreported, SixteenChannelsAndTheRecordersMostLeaveTheClockTimeLineAndButtonsClear) {
    // The time line (240, 50 onwards) and the transport buttons (y 168 on).
    const plat::gui::Rect timeLine{240, 50, 417, 130}, buttons{20, 168, 200, 40};
    for (int count = 0; count <= 64; ++count) {
        SCOPED_TRACE(count);
        const auto cells = ChannelStripLayout::Channels(count);
        ASSERT_EQ(cells.size(), static_cast<size_t>(count));
        for (size_t i = 0; i < cells.size(); ++i) {
            const plat::gui::Rect& a = cells[i];
            EXPECT_GE(a.w, 5) << i;
            EXPECT_GE(a.h, 10) << i;
            EXPECT_FALSE(Overlap(a, timeLine) || Overlap(a, buttons) || Overlap(a, ChannelStripLayout::kMaster)) << i;
            for (size_t j = i + 1; j < cells.size(); ++j) EXPECT_FALSE(Overlap(a, cells[j])) << i << " and " << j;
        }
    }
    // Up to nine the controls stand as they always did.
    const auto nine = ChannelStripLayout::Channels(9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(nine[static_cast<size_t>(i)], (plat::gui::Rect{54 + 20 * i, 62, 18, 80}));
    const auto sixteen = ChannelStripLayout::Channels(16);
    EXPECT_EQ(sixteen[15].y, sixteen[8].y) << "two rows of eight";

    // The window at 16 channels: every control and its gain marker inside
    // its own place; a gain set at nine channels survives the move.
    kittest::EnsureApplication();
    WithPellucan({}, [&](VindrelUserInterface& window) {
        window.SetChannelControlCount(9);
        Win32_AudioChannelControl* first = window.ChannelControls()[0].get();
        ASSERT_NE(first, nullptr);
        first->NudgeUp();
        first->NudgeUp();
        const float gain = first->GetGain();
        window.SetChannelControlCount(16);
        EXPECT_NEAR(window.ChannelControls()[0].get()->GetGain(), gain, 0.08f);
        for (int i = 0; i < 16; ++i) {
            const plat::gui::Rect r = window.ChannelControls()[static_cast<size_t>(i)]->GetRect();
            EXPECT_EQ(r, sixteen[static_cast<size_t>(i)]) << i;
            EXPECT_GE(window.ChannelControls()[static_cast<size_t>(i)]->GetMarker().x - 8, r.x - 1) << i;
        }
        QTest::qWait(50);
        window.grab().save(kittest::ScreenshotPath("pellucan-16-channels.png"));
        window.SetChannelControlCount(64);
        window.grab().save(kittest::ScreenshotPath("pellucan-64-channels.png"));
    });
}

// Returns once the feeder has handled what was posted to it, the window has
// handled what the feeder posted back, and the feeder whatever that posted
// again (a Play the window still held when it showed a session).
void LetPlaybackSettle(VindrelUserInterface& window) {
    for (int round = 0; round < 2; ++round) {
        const auto reached = std::make_shared<plat::Event>(plat::EventReset::Manual);
        ASSERT_TRUE(window.Feeder()->Mark(reached));
        ASSERT_TRUE(Pump([&] { return reached->IsSet(); }));
        QCoreApplication::processEvents();
    }
}

TEST(NothingReplacedOrMisreported, APlayPressedWhileTheSessionOpensPlaysOnceItIsShown) {
    const DayAndKey day;
    const std::string& root = day.root;
    WriteAutoloadFile(root);
    kittest::EnsureApplication();
    WithPellucan({"-autoload"}, [&](VindrelUserInterface& window) {
        // The window is up and the autoload session is being read: no event
        // has run yet, so Play comes before the session is shown (the click
        // itself, on an X display: NothingReplacedOnXTest.cpp).
        ASSERT_FALSE(window.Session().opened);
        window.Play();
        auto* play = dynamic_cast<Win32_WindowlessPushButton*>(window.FindControl(101));
        ASSERT_NE(play, nullptr);
        EXPECT_TRUE(play->IsLatched()) << "the Play was dropped";
        ASSERT_TRUE(Pump([&] { return window.Session().opened; }));
        EXPECT_TRUE(Pump([&] { return window.Feeder()->GetState() == PlaybackFeeder::State::Playing; }))
            << "nothing plays";
        EXPECT_TRUE(play->IsLatched());
        // Play and Pause while another day opens in place of the one playing.
        window.Pause();
        window.SelectSession(root, kLocation, 2024, 4, 22);
        window.Play();
        window.Pause();
        ASSERT_TRUE(Pump([&] { return !window.SealerBusy() && window.Feeder()->Openings() >= 2; }));
        ASSERT_NO_FATAL_FAILURE(LetPlaybackSettle(window));
        ASSERT_TRUE(window.Session().opened);
        EXPECT_NE(window.Feeder()->GetState(), PlaybackFeeder::State::Playing);
    });
    // A Pause before the session is shown takes the request back.
    WithPellucan({"-autoload"}, [&](VindrelUserInterface& window) {
        ASSERT_FALSE(window.Session().opened);
        window.Play();
        window.Pause();
        ASSERT_TRUE(Pump([&] { return window.Feeder()->Openings() >= 1; }));
        ASSERT_NO_FATAL_FAILURE(LetPlaybackSettle(window));
        ASSERT_TRUE(window.Session().opened);
        EXPECT_NE(window.Feeder()->GetState(), PlaybackFeeder::State::Playing) << "the Pause was dropped";
        auto* play = dynamic_cast<Win32_WindowlessPushButton*>(window.FindControl(101));
        ASSERT_NE(play, nullptr);
        EXPECT_FALSE(play->IsLatched());
    });
}

TEST(NothingReplacedOrMisreported, ThePlayerOpensWhereItClosedOrBesideTheRecorder) {
    const QSize player(677, 476);
    const QRect small(0, 0, 1024, 768), wide(0, 0, 1280, 800);
    const QRect recorder(0, 0, 420, 300);
    struct Case {
        const char* what;
        std::optional<QPoint> remembered;
        std::vector<QRect> recorder;
        std::vector<QRect> screens;
        std::optional<QPoint> place;
    } cases[] = {
        {"nothing known: the top-left corner", {}, {}, {small}, {}},
        {"where it closed", QPoint(300, 200), {}, {small}, QPoint(300, 200)},
        {"beside the recorder, right of it", {}, {recorder}, {wide}, QPoint(420, 0)},
        {"below the recorder where the right is too narrow", {}, {QRect(0, 0, 420, 290)}, {small}, QPoint(0, 290)},
        {"the remembered place covers the recorder", QPoint(0, 0), {recorder}, {wide}, QPoint(420, 0)},
        {"the remembered place is clear of the recorder", QPoint(500, 300), {recorder}, {wide}, QPoint(500, 300)},
        {"the remembered place is off every screen", QPoint(2000, 10), {}, {small}, {}},
        {"the recorder on the second screen", {}, {QRect(1400, 0, 400, 300)}, {small, QRect(1024, 0, 1280, 800)},
         QPoint(1400, 300)},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseOpeningPlace(player, c.remembered, c.recorder, c.screens), c.place) << c.what;
    // A screen too small for the two side by side: the least covered.
    const QPoint p = PlaceBeside(player, {QRect(0, 0, 500, 400)}, small);
    EXPECT_EQ(QRect(p, player).intersected(QRect(0, 0, 500, 400)).height(), 108) << p.x() << "," << p.y();
}

}  // namespace
