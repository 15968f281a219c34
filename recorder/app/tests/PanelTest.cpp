/*
 * Checks the recorder's panel window and its status box at two levels. Static functions turn plain
 * values into texts, rectangles and rows, and are compared with exact results. Live widgets are
 * then driven by level updates, clicks and keys, or drawn onto a canvas that records each call
 * instead of painting. Tests that build a widget or measure text call GuiTestApp first, and those
 * that check size, mask or geometry call ApplyWindowRegion before it. Results that arrive through
 * the event loop are awaited with SpinUntil, not read at once.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <vector>

#include "CommonLibrary/CRecorderConfig.h"
#include "platform/gui/message_box.h"
#include "platform/gui/recording_canvas.h"
#include "recorder/app/GUI_VirtualRecorder_CWnd.h"
#include "recorder/app/StatusBox_CWnd.h"
#include "platform/gui/tests/message_box_keys.h"
#include "recorder/app/tests/GuiTestApp.h"
#include "platform/gui/artwork_sizes.h"
#include "tools/testsupport/build_tree.h"

namespace {

using plat::gui::Rect;
// The slash at the end belongs to the value: the widgets get their picture folder in this form, as
// does the test that passes a folder that does not exist.
const std::string kGraphics = testsupport::BuildTreeFile(GRAPHICS_FOLDER) + "/";

// Gives a time of day only. The date fields stay zero, and tm_mday 0 is no valid day, so the
// result suits code that reads hour, minute and second but not a calendar conversion.
std::tm At(int h, int m, int s) {
    std::tm t{};
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    return t;
}

// The panel is given the address of config, and handlers compare that pointer, so a Config is
// declared before its panel: locals are destroyed in reverse order and the panel goes first.
struct Config {
    explicit Config(int channels) {
        for (int i = 0; i < channels; ++i) config.AddChannel(new ChxVirtualChannel());
    }
    CRecorderConfig config;
};

// Hours 0 and 12 both show as 12, and 23 shows as 11 PM. When not recording, the dashes are
// followed by three spaces, which makes 11 characters, as many as a real time has.
TEST(RecorderPanel, ClockTextWhileRecordingAndNot) {
    struct Case {
        bool recording;
        std::tm time;
        const char* text;
    } cases[] = {
        {true, At(13, 7, 9), "01:07:09 PM"},  {true, At(0, 5, 0), "12:05:00 AM"},
        {true, At(12, 0, 0), "12:00:00 PM"},  {true, At(11, 59, 59), "11:59:59 AM"},
        {true, At(23, 0, 1), "11:00:01 PM"},  {false, At(13, 7, 9), "--:--:--   "},
    };
    for (const auto& c : cases) EXPECT_EQ(GUI_VirtualRecorder_CWnd::ClockText(c.recording, c.time), c.text);
    // An empty session name becomes the unlabeled text, while an empty second name is left out
    // together with its dash. The space at the end is part of every title.
    EXPECT_EQ(GUI_VirtualRecorder_CWnd::TitleText(""), "Recording Session: ( unlabeled ) ");
    EXPECT_EQ(GUI_VirtualRecorder_CWnd::TitleText("Hearing 12"), "Recording Session: Hearing 12 ");
    EXPECT_EQ(GUI_VirtualRecorder_CWnd::TitleText("Hearing 12", "Court2"), "Recording Session: Hearing 12 - Court2 ");
    EXPECT_EQ(GUI_VirtualRecorder_CWnd::TitleText("", "Court2"), "Recording Session: ( unlabeled ) - Court2 ");
}

// A Rect is x, y, width, height. The meter area is 432 by 146, so four columns give 108 each and
// two rows give 73. Meter 3 starts at 200 + 3 * 108 = 524, and meter 4 wraps to x 200, y 44 + 73 =
// 117. Slots beyond the channel count stay empty.
TEST(RecorderPanel, LayoutOfFiveChannelsFourToARow) {
    const auto a = GUI_VirtualRecorder_CWnd::ComputeLayout({0, 0, 640, 200}, 144, 48, 5);
    EXPECT_EQ(a.title, (Rect{8, 8, 628, 26}));
    EXPECT_EQ(a.button, (Rect{10, 94, 144, 44}));
    EXPECT_EQ(a.clock, (Rect{10, 44, 144, 48}));
    EXPECT_EQ(a.meters, (Rect{200, 44, 432, 146}));
    EXPECT_EQ(a.meter[0], (Rect{200, 44, 108, 73}));
    EXPECT_EQ(a.meter[3], (Rect{524, 44, 108, 73}));
    EXPECT_EQ(a.meter[4], (Rect{200, 117, 108, 73}));
    EXPECT_TRUE(a.meter[5].Empty());
}

TEST(RecorderPanel, LevelsShowTheConfiguredMetersAndNeverHideOne) {
    GuiTestApp();
    Config five(5);
    GUI_VirtualRecorder_CWnd panel(nullptr, nullptr, kGraphics, &five.config);
    ASSERT_TRUE(panel.ApplyWindowRegion());
    panel.show();
    // Showing the panel does not show its meters: all eight child widgets exist but stay hidden
    // until the first levels come in.
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(panel.MeterWidget(i)->isHidden()) << i;
    const std::vector<double> levels = {100, 100, 0, 100, 100};
    panel.SetLevels(levels.data(), 5);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(panel.MeterWidget(i)->isVisible(), i < 5) << i;
    EXPECT_EQ(panel.MeterWidget(4)->geometry(), QRect(200, 117, 108, 73));
    EXPECT_EQ(panel.Meter(0).GetCurrentBand(), 2);
    EXPECT_EQ(panel.Meter(2).GetCurrentBand(), 0);
    // A shorter update may not hide meters that an earlier one has shown, so meter 4 must stay
    // visible although only two levels are passed.
    panel.SetLevels(levels.data(), 2);
    EXPECT_TRUE(panel.MeterWidget(4)->isVisible());
    // Levels posted from another thread arrive through the event loop.
    std::thread worker([&] { panel.PostLevels({100, 100, 100, 100, 100, 100, 100, 100, 100, 100}); });
    // Joining proves only that the levels were posted. They reach the meters while SpinUntil runs
    // the event loop on this thread.
    worker.join();
    ASSERT_TRUE(SpinUntil([&] { return panel.Meter(7).GetCurrentBand() == 2; }));
    // Each update moves the level half of the way to the new value: 0, 50, 75, 87.5. Meter 0 was
    // in all three updates, so another SetLevels call above would change this number.
    EXPECT_DOUBLE_EQ(panel.Meter(0).GetLevel(), 87.5);  // 100 three times
    EXPECT_TRUE(panel.MeterWidget(7)->isVisible());  // at most eight
}

TEST(RecorderPanel, RecordButtonStartsAndAsksBeforeStopping) {
    GuiTestApp();
    Config two(2);
    GUI_VirtualRecorder_CWnd panel(nullptr, nullptr, kGraphics, &two.config);
    panel.ApplyWindowRegion();
    panel.show();
    int starts = 0, stops = 0;
    // The comparison adds 1 only when the handler receives this panel's own configuration, so a
    // wrong pointer shows up as a missing count.
    panel.SetRecordingHandlers([&](const CRecorderConfig* c) { starts += c == &two.config; },
                               [&](const CRecorderConfig* c) { stops += c == &two.config; });
    QWidget* button = panel.findChild<QWidget*>("1025");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->geometry(), QRect(10, 94, 144, 44));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(40, 20));
    ASSERT_TRUE(SpinUntil([&] { return starts == 1; }));
    // The test marks the button active itself, since the handler here only counts. The active
    // state is what makes the next click ask about stopping instead of starting.
    panel.SetRecordButtonActive(true);

    plat::gui::ScriptedDialogs script;
    // The answer is queued before the click, because the click is what brings up the question that
    // uses it.
    script.Answer(plat::gui::kIdNo);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(40, 20));
    ASSERT_TRUE(SpinUntil([&] { return script.Messages().size() == 1; }));
    EXPECT_EQ(script.Messages()[0].text, "Stop Recording?");
    EXPECT_TRUE(panel.IsRecordButtonActive());
    EXPECT_EQ(stops, 0);

    EXPECT_EQ(script.Messages()[0].defaultAnswer, plat::gui::kIdNo) << "Enter keeps recording";

    script.Answer(plat::gui::kIdYes);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(40, 20));
    ASSERT_TRUE(SpinUntil([&] { return stops == 1; }));
    // Nothing in the test clears the state here: after a Yes the panel makes its button inactive
    // itself, whereas the No above left it active.
    EXPECT_FALSE(panel.IsRecordButtonActive());
    EXPECT_EQ(starts, 1);
}

// The real question at the keyboard: Enter answers No and the recording
// goes on; Alt+Y stops it.
TEST(RecorderPanel, EnterOnStopRecordingKeepsRecordingAndAltYStops) {
    GuiTestApp();
    Config two(2);
    GUI_VirtualRecorder_CWnd panel(nullptr, nullptr, kGraphics, &two.config);
    panel.ApplyWindowRegion();
    panel.show();
    int stops = 0;
    panel.SetRecordingHandlers([](const CRecorderConfig*) {}, [&](const CRecorderConfig*) { ++stops; });
    panel.SetRecordButtonActive(true);
    {
        // The keys are armed before OnRecordButton, which returns only once the question is
        // answered; that is why the checks after it need no SpinUntil. The inner scope ends this
        // helper before the next one is set up.
        plat::gui::test::KeysForNextMessageBox keys(Qt::Key_Return);
        panel.OnRecordButton();
        EXPECT_TRUE(keys.Pressed());
        EXPECT_EQ(keys.Text(), "Stop Recording?");
    }
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(panel.IsRecordButtonActive());
    {
        plat::gui::test::KeysForNextMessageBox keys(Qt::Key_Y, Qt::AltModifier);
        panel.OnRecordButton();
        EXPECT_TRUE(keys.Pressed());
    }
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(panel.IsRecordButtonActive());
}

TEST(RecorderPanel, DrawsTitleClockAndBorders) {
    GuiTestApp();
    Config one(1);
    GUI_VirtualRecorder_CWnd panel(nullptr, nullptr, kGraphics, &one.config);
    panel.ApplyWindowRegion();
    plat::gui::RecordingCanvas canvas;
    panel.SetRecordButtonActive(true);
    // DrawPanel takes the area and the time as arguments, so the panel need not be shown and the
    // clock text does not depend on when the test runs.
    panel.DrawPanel(canvas, {0, 0, 640, 200}, At(13, 7, 9));
    std::vector<std::string> texts;
    for (const auto& c : canvas.calls) {
        if (c.op == "text") texts.push_back(c.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Recording Session: ( unlabeled ) ", "01:07:09 PM"}));
    EXPECT_EQ(canvas.calls[0].op, "rect");  // borders on until told otherwise
    // A fixed place in the call list, which counts the border calls made before this text. A
    // change in how borders are drawn moves it; with borders off the whole list is just two calls.
    EXPECT_EQ(canvas.calls[4].style.family, "Consolas");
    EXPECT_EQ(canvas.calls[4].color, (plat::gui::Argb{245, 230, 15, 15}));
    EXPECT_GT(panel.GetLastPaintTime(), 0.0);

    panel.SetDrawBorders(false);
    panel.SetRecordButtonActive(false);
    // The canvas keeps adding to its list, so the first drawing's calls must go before the second
    // one is counted.
    canvas.calls.clear();
    panel.DrawPanel(canvas, {0, 0, 640, 200}, At(13, 7, 9));
    ASSERT_EQ(canvas.calls.size(), 2u);
    EXPECT_EQ(canvas.calls[1].text, "--:--:--   ");
    EXPECT_EQ(canvas.calls[1].color, (plat::gui::Argb{245, 80, 80, 200}));
}

TEST(RecorderPanel, WindowMasksFromTheGeneratedPictures) {
    GuiTestApp();
    Config one(1);
    GUI_VirtualRecorder_CWnd panel(nullptr, nullptr, kGraphics, &one.config);
    ASSERT_TRUE(panel.ApplyWindowRegion());
    EXPECT_EQ(panel.size(), QSize(artwork::kPanelWidth, artwork::kPanelHeight));
    EXPECT_EQ(panel.pos(), QPoint(0, 0));
    // The last pixels of a 640 by 200 window are 639 and 199. The corners must lie outside the
    // mask, which shows that the shape comes from the picture and is not the full rectangle.
    for (QPoint corner : {QPoint(0, 0), QPoint(639, 0), QPoint(0, 199), QPoint(639, 199)})
        EXPECT_FALSE(panel.mask().contains(corner)) << corner.x() << "," << corner.y();
    EXPECT_TRUE(panel.mask().contains(QPoint(320, 100)));
    EXPECT_TRUE(panel.mask().contains(QPoint(20, 100)));  // the record button stands inside

    StatusBox_CWnd box(nullptr, nullptr, kGraphics);
    ASSERT_TRUE(box.ApplyWindowRegion());
    EXPECT_EQ(box.size(), QSize(artwork::kStatusWidth, artwork::kStatusHeight));
    EXPECT_FALSE(box.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(box.mask().contains(QPoint(320, 58)));
}

TEST(RecorderPanel, MissingPictureLeavesAPlainPanelWithItsButton) {
    GuiTestApp();
    Config one(1);
    GUI_VirtualRecorder_CWnd panel(nullptr, nullptr, "/nonexistent/", &one.config);
    EXPECT_FALSE(panel.HasPicture());
    // False here means that no shape was applied. The window still gets its normal size, and the
    // empty mask leaves it a plain rectangle.
    EXPECT_FALSE(panel.ApplyWindowRegion());
    EXPECT_EQ(panel.size(), QSize(artwork::kPanelWidth, artwork::kPanelHeight));
    EXPECT_TRUE(panel.mask().isEmpty());
    QWidget* button = panel.findChild<QWidget*>("1025");
    ASSERT_NE(button, nullptr);
    int starts = 0;
    panel.SetRecordingHandlers([&](const CRecorderConfig*) { ++starts; }, nullptr);
    panel.show();
    EXPECT_EQ(button->geometry(), QRect(10, 94, 144, 44));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(40, 20));
    ASSERT_TRUE(SpinUntil([&] { return starts == 1; }));
    // Children asking for the background get the plain fill.
    plat::gui::RecordingCanvas canvas;
    EXPECT_TRUE(panel.DrawParentBackground(canvas, {10, 10, 20, 20}));
    ASSERT_EQ(canvas.calls.size(), 1u);
    EXPECT_EQ(canvas.calls[0].op, "fill");
}

TEST(StatusBox, RowsForTheOpenDeviceKind) {
    GuiTestApp();  // the face's widths
    StatusBox_CWnd::CaptureStatus asio{"ASIO", "Tessaly", false, 8, 48000, 12, 480};
    // With a margin of 4, a width of 640 leaves 632, or 316 for each column, and a height of 108
    // leaves 100, or 20 for each of five rows. The ASIO kind shows the bare device name under its
    // own label; the other kind below adds the kind in brackets.
    auto rows = StatusBox_CWnd::MakeRows(asio, {0, 0, 640, 108});
    EXPECT_EQ(rows[0].labelText, "Asio Driver : ");
    EXPECT_EQ(rows[0].valueText, "Tessaly");
    EXPECT_EQ(rows[1].valueText, "Open FAILED");
    EXPECT_EQ(rows[1].valueColor, (plat::gui::Argb{255, 180, 50, 50}));
    EXPECT_EQ(rows[1].pixelSize, 14);
    EXPECT_EQ(rows[2].valueText, "8");
    EXPECT_EQ(rows[3].valueText, "48000");
    EXPECT_EQ(rows[4].valueText, "12 (x 480)");
    // Five rows of 20 pixels inside the 4-pixel margin.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i].label, (Rect{4, 4 + 20 * i, 316, 20}));
        EXPECT_EQ(rows[i].value, (Rect{320, 4 + 20 * i, 316, 20}));
    }
    StatusBox_CWnd::CaptureStatus pipe{"Pipe", "meeting pipe", true, 8, 16000, 5, 1600};
    rows = StatusBox_CWnd::MakeRows(pipe, {0, 0, 640, 108});
    EXPECT_EQ(rows[0].labelText, "Capture Device : ");
    EXPECT_EQ(rows[0].valueText, "meeting pipe (Pipe)");
    EXPECT_EQ(rows[1].valueText, "Opened Successfully");
    EXPECT_EQ(rows[1].valueColor, (plat::gui::Argb{255, 50, 180, 50}));
}

// A device's name as the sound server gives it shows whole: the value
// column takes room from the labels, then the face shrinks; the labels
// keep what they need.
TEST(StatusBox, TheDeviceNameShowsWhole) {
    GuiTestApp();
    const std::string names[] = {
        "Tessaly",
        "Built-in Audio Analog Stereo",
        "USB Audio Device Multichannel Input Professional Conference Microphone Array 2",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const StatusBox_CWnd::CaptureStatus status{"WASAPI", name, true, 2, 48000, 12, 480};
        const auto rows = StatusBox_CWnd::MakeRows(status, {0, 0, 640, 116});
        const std::string shown = name + " (WASAPI)";
        EXPECT_EQ(rows[0].valueText, shown);
        EXPECT_GE(rows[0].pixelSize, StatusBox_CWnd::kSmallestPixelSize);
        EXPECT_LE(StatusBox_CWnd::FaceTextWidth(shown, rows[0].pixelSize), rows[0].value.w);
        for (const auto& row : rows) {
            EXPECT_LE(StatusBox_CWnd::FaceTextWidth(row.labelText, row.pixelSize), row.label.w) << row.labelText;
            // The columns trade width but together still fill 640 less the two margins of 4.
            EXPECT_EQ(row.label.w + row.value.w, 632);
        }
        if (name == names[0]) {
            EXPECT_EQ(rows[0].value.w, 316) << "a short name keeps the halves";
        }
    }
    StatusBox_CWnd box(nullptr, nullptr, kGraphics);
    ASSERT_TRUE(box.ApplyWindowRegion());
    box.SetDrawBorders(false);
    box.SetStatusSource([&] { return StatusBox_CWnd::CaptureStatus{"WASAPI", names[2], true, 2, 48000, 12, 480}; });
    box.show();
    // The folder is made first because saving a picture does not create it. The picture is for
    // looking at: the result of the save is not checked.
    QDir().mkpath(QString::fromStdString(testsupport::BuildTreeFile(SCREENSHOT_FOLDER)));
    box.grab().save(QString::fromStdString(testsupport::BuildTreeFile(SCREENSHOT_FOLDER) + "/recorder-status-long-device.png"));
}

TEST(StatusBox, DrawsEveryRowInItsFaceSizeAndColour) {
    GuiTestApp();
    StatusBox_CWnd box(nullptr, nullptr, kGraphics);
    ASSERT_TRUE(box.ApplyWindowRegion());
    box.SetDrawBorders(false);
    box.SetStatusSource([] { return StatusBox_CWnd::CaptureStatus{"ASIO", "Tessaly", true, 8, 48000, 12, 480}; });
    plat::gui::RecordingCanvas canvas;
    box.DrawAll(canvas);
    std::vector<plat::gui::RecordingCanvas::Call> texts;
    for (const auto& c : canvas.calls)
        if (c.op == "text") texts.push_back(c);
    // Five rows give a label and a value each, in that order, so row i has its label at 2 * i and
    // its value at 2 * i + 1: index 3 is the open result and index 9 the last value.
    ASSERT_EQ(texts.size(), 10u);
    for (const auto& t : texts) {
        EXPECT_EQ(t.style.family, "Verdana");
        EXPECT_TRUE(t.style.bold);
        EXPECT_EQ(t.color.a, 255) << t.text;
    }
    EXPECT_EQ(texts[0].text, "Asio Driver : ");
    EXPECT_EQ(texts[0].style.pixelSize, 12);
    EXPECT_EQ(texts[0].color, (plat::gui::Argb{255, 50, 50, 125}));
    EXPECT_EQ(texts[3].text, "Opened Successfully");
    EXPECT_EQ(texts[3].style.pixelSize, 14);
    EXPECT_EQ(texts[2].style.pixelSize, 14);  // both texts of the open result
    EXPECT_EQ(texts[3].color, (plat::gui::Argb{255, 50, 180, 50}));
    EXPECT_EQ(texts[9].text, "12 (x 480)");
    // Row height is cut to whole pixels: a box 116 high leaves 108 inside the margins, and 108 / 5
    // gives 21, so the fifth row starts at 4 + 84 = 88.
    EXPECT_EQ(texts[9].rect, (Rect{320, 4 + 4 * 21, 316, 21}));
}

}  // namespace
