// The time slider on a recording canvas with a parent that keeps what was
// posted to it: typed entry driven by key sequences, the clock's 12-hour
// texts in a half-hour zone, clicks and marker drags, the bands it draws;
// and two pictures over the player's skin for a person to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <string>
#include <vector>

#include "CommonLibrary/WallClockTime.h"
#include "platform/gui/painter_canvas.h"
#include "platform/gui/recording_canvas.h"
#include "platform/messages/queue_target.h"
#include "player/kit/Win32_WindowlessTimeSlider.h"
#include "player/kit/kit_images.h"
#include "player/kit/tests/KitTestApp.h"

namespace {

using plat::gui::Rect;
using plat::gui::RecordingCanvas;

// One posted message with both its parameters. The defaulted comparison lets a test compare a
// whole list at once, order included.
struct Posted {
    uint32_t message;
    plat::msg::WParam w;
    plat::msg::LParam l;
    bool operator==(const Posted&) const = default;
};

// Stands in for the player's window. Messages wait in the queue target until Take fetches them,
// while repaint requests are only counted.
class SliderParent : public WindowlessParent {
public:
    plat::msg::TargetId MessageTarget() const override { return target.Id(); }
    void InvalidateRect(const Rect&, bool) override { ++invalidations; }
    // Hands over what was posted since the last call, so a test that calls it after each step sees
    // that step's messages alone.
    std::vector<Posted> Take() {
        std::vector<Posted> out;
        target.Dispatch([&out](plat::msg::Message& m) { out.push_back({m.id, m.wParam, m.lParam}); });
        return out;
    }
    plat::msg::QueueTarget target;
    int invalidations = 0;
};

// UTC epoch seconds of a civil time in a zone offset seconds from UTC.
double Epoch(int year, int month, int day, int hour, int minute, int second, int32_t offset = 0) {
    // Local time is UTC plus the offset, so the offset is taken off: 09:00 in a zone of 19800
    // seconds (5 h 30 min) is 03:30 UTC.
    return WallClockTime(year, month, day, hour, minute, second, 0, 0).ToDouble() - offset;
}

// The slider where the player puts it on its skin (677 wide): 240, 50,
// 417 x 130, over a day from 09:00 to 17:00 (offset 0) with a sealed hour.
struct Fixture {
    explicit Fixture(int32_t offset = 0) {
        kittest::EnsureApplication();
        // 1032 is the message that the drag test expects when a marker drag ends.
        slider.Setup(1032);
        slider.SetTzOffsetSeconds(offset);
        // The ranges leave 13:00 to 13:30 uncovered, but the day still runs without a break from
        // the first start to the last end, 8 hours in all. The first flag is true for the sealed
        // hour only.
        slider.AddRange(Epoch(2026, 12, 14, 9, 0, 0, offset), Epoch(2026, 12, 14, 12, 0, 0, offset), false, true);
        slider.AddRange(Epoch(2026, 12, 14, 12, 0, 0, offset), Epoch(2026, 12, 14, 13, 0, 0, offset), true, true);
        slider.AddRange(Epoch(2026, 12, 14, 13, 30, 0, offset), Epoch(2026, 12, 14, 17, 0, 0, offset), false, true);
        // The key cases start from this time: a field that is not typed keeps its part of 10:20:30
        // AM.
        slider.SetPlayTime(Epoch(2026, 12, 14, 10, 20, 30, offset));
        // Drops whatever the setup may have posted, so that a test's first Take holds only what
        // the test itself caused.
        parent.Take();
    }
    void Click(int x, int y) {
        slider.OnLeftButtonDown(x, y);
        slider.OnLeftButtonUp(x, y);
    }
    // Fields are numbered 1 hours, 2 minutes, 3 seconds and 4 AM/PM; 0 means none is selected. The
    // click goes to the middle of the field, clear of its edges.
    void ClickField(int field) {
        const Rect r = slider.FieldRect(field);
        Click(r.x + r.w / 2, r.y + r.h / 2);
    }
    SliderParent parent;
    TimeSliderModel model;
    // Must stay behind parent and model: the slider is given their addresses, and members are
    // built in the order they are declared and destroyed in reverse. The last number, 106, is the
    // control id that comes back as the first parameter of its messages.
    Win32_WindowlessTimeSlider slider{&parent, &model, 240, 50, 417, 130, 106};
};

constexpr int kEnter = 0x0D, kEscape = 0x1B;

struct KeyCase {
    const char* what;
    // h m s a: click a field; digits and A, P: keys; < > ^ v: arrows
    // (^ and v followed by their release); n: keypad 7; E: Enter; X: Escape.
    std::string keys;
    // Empty means that the clock is not checked, not that it must be empty.
    std::string clock;
    int field;
    // Message numbers only, in the order posted; their parameters are left to the other tests.
    std::vector<uint32_t> posted;
};

TEST(TimeSlider, KeySequencesComposeCorrectAndCommitTheTypedTime) {
    // Trace of "h1115E": h selects the hours, the first 1 waits since 10, 11 or 12 may follow, the
    // second makes 11 and moves on; 1 and 5 make 15 and move to the seconds, and Enter posts 4037,
    // then 4036. A 7 needs no second digit, as neither an hour nor a minute goes on from it, so it
    // moves on at once. 13 is no hour on this clock, so the 3 starts the field afresh and waits
    // there.
    const std::vector<KeyCase> cases = {
        {"a clicked field shows the playing time", "h", "10:20:30 AM", 1, {}},
        {"7 gives 07 and moves on to the minutes", "h7", "07:20:30 AM", 2, {}},
        {"keypad 7 the same", "hn", "07:20:30 AM", 2, {}},
        {"1 then 3 gives 3", "h13", "03:20:30 AM", 1, {}},
        {"1 then 2 gives 12 and moves on", "h12", "12:20:30 AM", 2, {}},
        {"00 keeps its last digit", "h00", "00:20:30 AM", 1, {}},
        {"4 on the minutes waits for a second digit", "m4", "10:04:30 AM", 2, {}},
        {"45 on the minutes moves to the seconds", "m45", "10:45:30 AM", 3, {}},
        {"7 on the minutes gives 07 and moves on", "m7", "10:07:30 AM", 3, {}},
        {"a third digit restarts the field", "m45<7", "10:07:30 AM", 3, {}},
        {"seconds 59", "s59", "10:20:59 AM", 4, {}},
        {"hours, minutes and seconds in a row", "h1115", "11:15:30 AM", 3, {}},
        {"up on AM/PM gives PM", "a^", "10:20:30 PM", 4, {4030}},
        {"down on AM/PM gives AM", "aP v", "10:20:30 AM", 4, {4030}},
        {"P on AM/PM", "aP", "10:20:30 PM", 4, {}},
        {"the right arrow turns 00 into 01", "h0>", "01:20:30 AM", 2, {}},
        {"left with no field selects the seconds", "<", "", 3, {}},
        {"left on the hours stays there", "h<", "10:20:30 AM", 1, {}},
        {"up on the hours steps through the parent", "h^", "10:20:30 AM", 1, {4024, 4030}},
        {"down on the minutes", "mv", "10:20:30 AM", 2, {4027, 4030}},
        {"up while typing steps nothing", "m4^", "10:04:30 AM", 2, {4030}},
        {"Enter commits: 4037 before 4036", "h1115E", "11:15:30 AM", 3, {4037, 4036}},
        {"Enter commits a PM time", "h1aPE", "01:20:30 PM", 4, {4037, 4036}},
        {"Escape leaves the entry and posts nothing", "h7X", "07:20:30 AM", 0, {}},
        {"Enter without typing does nothing", "hE", "10:20:30 AM", 1, {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new slider with no field selected and nothing typed, so the order of
        // the cases does not matter.
        Fixture f;
        for (size_t i = 0; i < c.keys.size(); ++i) {
            const char k = c.keys[i];
            // Small letters stand for clicks and special keys, while capital A and P reach the
            // slider as characters. Adding a new sign here takes it away from the default branch,
            // which passes it on as typed.
            switch (k) {
                case 'h': f.ClickField(1); break;
                case 'm': f.ClickField(2); break;
                case 's': f.ClickField(3); break;
                case 'a': f.ClickField(4); break;
                case '<': f.slider.PreviousField(); break;
                case '>': f.slider.NextField(); break;
                // The release belongs to the step: the lists expect a 4030 even where the arrow
                // steps nothing, as in "m4^".
                case '^': f.slider.ArrowUp(), f.slider.ArrowReleased(); break;
                case 'v': f.slider.ArrowDown(), f.slider.ArrowReleased(); break;
                // 0x67 is the Windows key code of the keypad's 7; the 7 of the main row arrives as
                // the character '7'.
                case 'n': f.slider.KeyChar(0x67); break;
                case 'E': f.slider.KeyChar(kEnter); break;
                case 'X': f.slider.KeyChar(kEscape); break;
                case ' ': break;
                default: f.slider.KeyChar(k); break;
            }
        }
        if (!c.clock.empty()) {
            EXPECT_EQ(f.slider.ClockText(), c.clock);
        }
        EXPECT_EQ(f.slider.SelectedField(), c.field);
        std::vector<uint32_t> posted;
        for (const Posted& p : f.parent.Take()) posted.push_back(p.message);
        EXPECT_EQ(posted, c.posted);
    }
}

TEST(TimeSlider, CommitMovesThePlayingTimeBetweenItsTwoMessagesAndClampsIntoTheDay) {
    Fixture f;
    f.ClickField(1);
    // Four digits fill the hours and the minutes; the seconds keep the 30 of the playing time.
    for (char k : std::string("1115")) f.slider.KeyChar(k);
    f.slider.KeyChar(kEnter);
    EXPECT_EQ(f.slider.PlayTime(), Epoch(2026, 12, 14, 11, 15, 30));
    EXPECT_FALSE(f.slider.Typing());
    // A commit ends the typing and the blinking but leaves the field selected, unlike Escape,
    // which also ends the entry mode.
    EXPECT_TRUE(f.slider.EntryMode());
    EXPECT_FALSE(f.slider.BlinkRunning());
    // The marker follows the committed time.
    EXPECT_EQ(f.slider.MarkerX(), f.slider.TimeToX(Epoch(2026, 12, 14, 11, 15, 30)));

    // 08:00 is before the day: the start; 11 PM after it: the end.
    f.ClickField(1);
    // Only the hour is typed, so the time entered is 08:15:30 AM, and the commit must move it up
    // to 09:00:00 with minutes and seconds too.
    f.slider.KeyChar('8');
    f.slider.KeyChar(kEnter);
    EXPECT_EQ(f.slider.PlayTime(), Epoch(2026, 12, 14, 9, 0, 0));
    EXPECT_EQ(f.slider.ClockText(), "09:00:00 AM");
    f.ClickField(1);
    f.slider.KeyChar('1');
    f.slider.KeyChar('1');
    f.ClickField(4);
    // The two digits turned 09:00:00 into 11:00:00 AM; P makes it 23:00, six hours past the end of
    // the day.
    f.slider.KeyChar('P');
    f.slider.KeyChar(kEnter);
    EXPECT_EQ(f.slider.PlayTime(), Epoch(2026, 12, 14, 17, 0, 0));
}

TEST(TimeSlider, DigitsBlinkTheFieldUntilCommitOrEscape) {
    Fixture f;
    f.ClickField(2);
    // Selecting a field is not enough to make it blink; the first digit does.
    EXPECT_FALSE(f.slider.BlinkRunning());
    f.slider.KeyChar('4');
    EXPECT_TRUE(f.slider.BlinkRunning());
    // Called by hand in place of waiting for the blink, so the test does not depend on time
    // passing. It leaves the field hidden, which Escape then has to undo.
    f.slider.ToggleBlink();
    EXPECT_TRUE(f.slider.BlinkHidden());
    f.slider.KeyChar(kEscape);
    EXPECT_FALSE(f.slider.BlinkRunning());
    EXPECT_FALSE(f.slider.BlinkHidden());
    EXPECT_FALSE(f.slider.EntryMode());
    // Escape changes nothing on the clock by itself; the next second does.
    EXPECT_EQ(f.slider.ClockText(), "10:04:30 AM");
    // One second later than the playing time, because a time within the second already shown would
    // change nothing.
    f.slider.SetPlayTime(Epoch(2026, 12, 14, 10, 20, 31));
    EXPECT_EQ(f.slider.ClockText(), "10:20:31 AM");
}

TEST(TimeSlider, ClockShowsTwelveHourTimesInAHalfHourZone) {
    // 19800 seconds: local midnight is 18:30 UTC of the day before, so a clock that left out the
    // half hour would be wrong in every case here.
    const int32_t offset = 5 * 3600 + 1800;
    Fixture f(offset);
    // The fixture's day starts at 09:00. This range stretches it back to midnight, so the midnight
    // case lies inside it and the start label reads 12:00:00 AM.
    f.slider.AddRange(Epoch(2026, 12, 14, 0, 0, 0, offset), Epoch(2026, 12, 14, 23, 59, 0, offset), false, true);
    struct Case {
        int hour, minute, second;
        const char* shown;
    };
    // Hour 0 and hour 12 both show as 12 and differ only in AM and PM; from 13 on 12 is taken off.
    for (const Case& c : {Case{0, 0, 0, "12:00:00 AM"}, Case{12, 0, 1, "12:00:01 PM"}, Case{13, 5, 9, "01:05:09 PM"},
                          Case{11, 59, 59, "11:59:59 AM"}}) {
        f.slider.SetPlayTime(Epoch(2026, 12, 14, c.hour, c.minute, c.second, offset));
        EXPECT_EQ(f.slider.ClockText(), c.shown);
    }
    // A typed 01:05:09 PM is that local time, not one off by half an hour.
    f.ClickField(1);
    // Each pair of digits completes its field and moves on, so after six digits the AM/PM field is
    // selected without a click. It still reads AM from 11:59:59, hence the P.
    for (char k : std::string("010509")) f.slider.KeyChar(k);
    f.slider.KeyChar('P');  // on the AM/PM field now
    f.slider.KeyChar(kEnter);
    EXPECT_EQ(f.slider.PlayTime(), Epoch(2026, 12, 14, 13, 5, 9, offset));
    EXPECT_EQ(f.slider.StartLabel(), "12:00:00 AM");
}

TEST(TimeSlider, TheClockChangesOnlyWithTheWholeSecond) {
    Fixture f;
    const double t = Epoch(2026, 12, 14, 10, 20, 30);
    const int before = f.parent.invalidations;
    // 0.6 tells cutting from rounding: rounded, the clock would already show 31 and repaint.
    f.slider.SetPlayTime(t + 0.6);
    EXPECT_EQ(f.parent.invalidations, before);
    EXPECT_EQ(f.slider.PlayTime(), t);
}

TEST(TimeSlider, AClickPostsTheTimeUnderThePointerAndAMarkerDragSeeks) {
    Fixture f;
    const Rect area = f.slider.TimeLineArea();
    // Window coordinates, not the slider's own: 292 is 240 + 52, and 313 is the slider's 417 less
    // 52 on either side. At 313 pixels for 8 hours one pixel is about 92 seconds.
    EXPECT_EQ(area, (Rect{292, 98, 313, 32}));
    EXPECT_EQ(f.slider.Track(), (Rect{292, 104, 313, 14}));
    const int x = area.x + 100, y = area.y + 10;
    f.Click(x, y);
    const double clicked = f.slider.XToTime(x);
    // The time travels as a whole number of seconds, so the expected value is cut the same way.
    EXPECT_EQ(f.parent.Take(), (std::vector<Posted>{{1280, 106, static_cast<plat::msg::LParam>(clicked)}}));
    // 8 hours over 313 pixels: 100 pixels are close to 2 h 33 min.
    EXPECT_NEAR(clicked - Epoch(2026, 12, 14, 9, 0, 0), 100 * 8 * 3600.0 / 313, 60);

    // Outside the time line nothing is posted.
    f.Click(area.x + 10, area.y - 20);
    EXPECT_TRUE(f.parent.Take().empty());

    // Draw once so the marker has its hit rectangle, then drag it.
    RecordingCanvas canvas;
    f.slider.Draw(canvas);
    const int mx = f.slider.MarkerX(), by = area.y;
    // 25 below the top of the time line is under the track, which ends at 118, but still on the
    // marker.
    f.slider.OnLeftButtonDown(mx, by + 25);
    EXPECT_TRUE(f.slider.Dragging());
    f.slider.OnMouseMove(mx + 60, by + 25);
    // The slider ends at 657. The marker must stay at the last place inside, not jump to the end
    // of the day.
    f.slider.OnMouseMove(700, by + 25);  // outside the slider: ignored
    const double dragged = f.slider.MarkerTime();
    EXPECT_EQ(dragged, f.slider.XToTime(mx + 60));
    // The playing time does not move the marker while it is dragged.
    f.slider.SetPlayTime(Epoch(2026, 12, 14, 9, 30, 0));
    EXPECT_EQ(f.slider.MarkerX(), mx + 60);
    f.slider.OnLeftButtonUp(mx + 60, by + 25);
    EXPECT_FALSE(f.slider.Dragging());
    // The release posts the click's 1280 first and the seek's 1032 after it. Both carry the same
    // time, as the button goes up where the marker was dragged to.
    EXPECT_EQ(f.parent.Take(), (std::vector<Posted>{{1280, 106, static_cast<plat::msg::LParam>(f.slider.XToTime(mx + 60))},
                                                    {1032, 106, static_cast<plat::msg::LParam>(dragged)}}));

    // A drag released outside the slider does not seek.
    f.slider.Draw(canvas);
    // The marker's place is read again, because the drag before has moved it.
    f.slider.OnLeftButtonDown(f.slider.MarkerX(), by + 25);
    f.slider.OnMouseMove(f.slider.MarkerX() + 10, by + 25);
    // Right of the slider and below it. Neither message may be posted, not even the 1280 of a
    // click.
    f.slider.OnLeftButtonUp(700, 300);
    EXPECT_TRUE(f.parent.Take().empty());
}

TEST(TimeSlider, DrawsBandsWithTheSealedRangeInRedAndTheEntryOnlyInEntryMode) {
    Fixture f;
    RecordingCanvas canvas;
    f.slider.Draw(canvas);
    std::vector<Rect> bands, sealed;
    int polygons = 0;
    for (const auto& call : canvas.calls) {
        // The fills are told apart by their colours alone, alpha first, so a changed colour in the
        // slider has to be changed here too.
        if (call.op == "fill" && call.color == plat::gui::Argb{0x5A, 0x64, 0x64, 0x78}) bands.push_back(call.rect);
        if (call.op == "fill" && call.color == plat::gui::Argb{0x32, 0xC8, 0x0A, 0x0A}) sealed.push_back(call.rect);
        polygons += call.op == "polygon";
    }
    // Pixels per second over the 8 hours. Three hours come to 10800 * 313 / 28800 = 117.4, so the
    // first band is 117 wide and the sealed one starts at 409.
    const double pps = 313.0 / (8 * 3600);
    // Three bands for three ranges: the sealed hour gets an ordinary band besides its red one.
    ASSERT_EQ(bands.size(), 3u);
    EXPECT_EQ(bands[0], (Rect{292, 105, static_cast<int>(std::lround(3 * 3600 * pps)), 13}));
    ASSERT_EQ(sealed.size(), 1u);
    EXPECT_EQ(sealed[0].x, 292 + static_cast<int>(std::lround(3 * 3600 * pps)));
    // The red fill runs from 102 to 120 and so stands out above and below the ordinary bands,
    // which run from 105 to 118.
    EXPECT_EQ(sealed[0].y, 102);
    EXPECT_EQ(sealed[0].h, 18);
    EXPECT_EQ(polygons, 1);  // only the marker

    f.ClickField(2);
    // The canvas goes on collecting over several draws, so it is emptied before each picture that
    // is counted.
    canvas.calls.clear();
    f.slider.Draw(canvas);
    polygons = 0;
    for (const auto& call : canvas.calls) polygons += call.op == "polygon";
    EXPECT_EQ(polygons, 4);  // marker, highlight, two arrows
    f.slider.KeyChar('4');
    canvas.calls.clear();
    f.slider.Draw(canvas);
    polygons = 0;
    for (const auto& call : canvas.calls) polygons += call.op == "polygon";
    EXPECT_EQ(polygons, 2);  // typing hides the arrows
}

TEST(TimeSlider, BeforeAnyRangeNothingMovesAndNoBandsAreDrawn) {
    kittest::EnsureApplication();
    SliderParent parent;
    TimeSliderModel model;
    Win32_WindowlessTimeSlider slider(&parent, &model, 240, 50, 417, 130, 106);
    slider.Setup(1032);
    slider.SetPlayTime(1.0e9);
    EXPECT_EQ(slider.ClockText(), "");
    EXPECT_EQ(slider.StartLabel(), "");
    // 400 lies on the time line, but without a day there is no scale to turn it into a time.
    EXPECT_EQ(slider.XToTime(400), 0.0);
    RecordingCanvas canvas;
    slider.Draw(canvas);
    for (const auto& call : canvas.calls) EXPECT_NE(call.op, "text");
}

// The slider drawn over the top of the player's skin.
QImage Picture(Win32_WindowlessTimeSlider& slider) {
    // 200 rows are enough, as the slider ends at 180; the rest of the 476 high skin is cut off.
    QImage image(677, 200, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the skin does not cover its transparent corners.
    image.fill(Qt::black);
    QPainter painter(&image);
    plat::gui::PainterCanvas canvas(&painter);
    // Without the skin the slider is drawn on plain black, so a missing picture does not stop the
    // sheet from being made.
    if (const auto skin = LoadArchiveImage("Graphics\\Vindrel_wAnnotator.png")) {
        canvas.DrawImage(*skin, {0, 0, 677, 476}, {});
    }
    slider.Draw(canvas);
    painter.end();
    return image;
}

TEST(TimeSlider, PicturesOfASealedRangeAndATypedEntryHalfWay) {
    Fixture f;
    EXPECT_TRUE(Picture(f.slider).save(kittest::ScreenshotPath("pellucan-slider-sealed.png")));
    f.ClickField(1);
    f.slider.KeyChar('1');
    f.slider.KeyChar('1');
    // The two 1s complete the hours and move on, and the 4 waits for a second digit, so the
    // picture shows a field in the middle of being typed.
    f.slider.KeyChar('4');
    EXPECT_TRUE(Picture(f.slider).save(kittest::ScreenshotPath("pellucan-time-entry.png")));
}

}  // namespace
