// The channel control on a recording canvas: meter bands, the gain drag and
// its message, mute, and the master's keyboard steps. The control is the
// main window's 18 x 80 channel control at (100, 50): meter from x 106 to
// 118 and y 51 to 111, mute button 16 x 17 at (101, 112), marker at y 81.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/gui/recording_canvas.h"
#include "platform/messages/queue_target.h"
#include "player/kit/Win32_AudioChannelControl.h"
#include "player/kit/kit_images.h"
#include "player/kit/tests/KitTestApp.h"

namespace {

using plat::gui::RecordingCanvas;

constexpr uint32_t kGain = 1035, kLatch = 1033, kUnlatch = 1034;

// Plays the window around the control: what the control posts to MessageTarget waits in a queue
// until Take, and repaint requests are merely counted, whatever rectangle they name.
class Parent : public WindowlessParent {
public:
    plat::msg::TargetId MessageTarget() const override { return target.Id(); }
    void InvalidateRect(const plat::gui::Rect&, bool) override { ++invalidated; }
    struct Posted {
        uint32_t id;
        int control;
        int64_t value;
        bool operator==(const Posted&) const = default;
    };
    // Hands over each queued message once, so a second call returns what was posted since the
    // first; the keyboard test counts its steps that way.
    std::vector<Posted> Take() {
        std::vector<Posted> out;
        target.Dispatch([&](plat::msg::Message& m) {
            out.push_back({m.id, static_cast<int>(m.wParam), static_cast<int64_t>(m.lParam)});
        });
        return out;
    }
    plat::msg::QueueTarget target;
    int invalidated = 0;
};

// The control starts with an empty rectangle and gets its real one from SetPosition, which lays
// out meter, button and marker. The tests declare the parent first, so it outlives the control
// built on its address.
std::unique_ptr<Win32_AudioChannelControl> Channel(Parent& parent, bool master = false, int y = 50) {
    auto c = std::make_unique<Win32_AudioChannelControl>(&parent, 0, 0, 0, 0, 2001, master, master);
    c->Setup("Graphics\\PlayAll.png", "Graphics\\PlayAll-over.png", 2001, kLatch, kUnlatch, kGain);
    c->SetPosition(100, y, 18, 80);
    return c;
}

// Gives the first call of that kind, so drawing order matters: the meter picture comes before the
// mute button's. The pointer leads into canvas.calls and is good while the canvas lives and draws
// no more.
const RecordingCanvas::Call* Find(const RecordingCanvas& canvas, const std::string& op) {
    for (const auto& call : canvas.calls) {
        if (call.op == op) return &call;
    }
    return nullptr;
}

TEST(AudioChannelControl, LaysOutTheMeterButtonAndMarkerFromItsRectangle) {
    kittest::EnsureApplication();
    Parent parent;
    auto c = Channel(parent);
    const auto m = c->GetMeterRect();
    EXPECT_EQ(m.left, 106);
    EXPECT_EQ(m.right, 118);
    EXPECT_EQ(m.top, 51);
    EXPECT_EQ(m.bottom, 111);
    EXPECT_EQ(c->MuteButton()->GetRect(), (plat::gui::Rect{101, 112, 16, 17}));
    EXPECT_EQ(c->GetMarker(), (plat::gui::Point{109, 81}));
    // Gain runs straight from 2 at the meter top, y 51, to 0 at the marker's lowest place, y 104.
    // The starting marker at 81 is 23 of those 53 pixels above the lower stop.
    EXPECT_FLOAT_EQ(c->GetGain(), 2.0f * 23 / 53);
    EXPECT_FALSE(c->IsMuted());
}

TEST(AudioChannelControl, ALevelSelectsItsMeterPictureAndRepaintsOnlyWhenTheBandChanges) {
    kittest::EnsureApplication();
    struct Case {
        double level;
        int band;
    };
    // Each band includes its upper edge: 3, 25, 50, 75 and 90 still belong to the lower band, and
    // just past them the next begins. The values below 0 and above 100 test the clamping.
    const std::vector<Case> cases = {{-4, 0},  {0, 0},  {3, 0},  {3.0001, 1}, {25, 1},  {25.5, 2}, {50, 2},
                                     {50.1, 3}, {75, 3}, {80, 4}, {90, 4},     {90.5, 5}, {100, 5}, {250, 5}};
    Parent parent;
    auto c = Channel(parent);
    std::vector<const plat::gui::CanvasImage*> pictures;
    for (int i = 0; i < 6; ++i) {
        auto picture = LoadArchiveImage("Graphics\\Meters_Vertical_" + std::to_string(i) + ".png");
        ASSERT_TRUE(picture) << i;
        pictures.push_back(picture.get());
        c->SetMeterImage(i, picture);
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.level);
        const int before = parent.invalidated;
        const int previous = c->SelectedMeterImage();
        c->SetLevel(k.level);
        EXPECT_EQ(c->SelectedMeterImage(), k.band);
        EXPECT_EQ(parent.invalidated - before, previous == k.band ? 0 : 1);
        EXPECT_GE(c->GetLevel(), 0.0);
        EXPECT_LE(c->GetLevel(), 100.0);
        RecordingCanvas canvas;
        c->Draw(canvas);
        const auto* meter = Find(canvas, "image");
        ASSERT_NE(meter, nullptr);
        EXPECT_EQ(meter->image, pictures[k.band]);
        EXPECT_EQ(meter->rect, (plat::gui::Rect{106, 51, 12, 60}));
    }
    // A missing picture draws nothing for its band; the rest still draws.
    c->SetMeterImage(5, nullptr);
    // The last case left band 5 selected, so with its picture gone the first thing drawn is the
    // button.
    RecordingCanvas canvas;
    c->Draw(canvas);
    EXPECT_EQ(canvas.calls.front().op, "image");  // the mute button
    EXPECT_NE(canvas.calls.front().image, pictures[5]);
    EXPECT_NE(Find(canvas, "polygon"), nullptr);
}

struct Step {
    char kind;  // 'd' down, 'm' move, 'u' up, 'M' Mute()
    int x, y;
};
struct DragCase {
    const char* what;
    std::vector<Step> steps;
    int markerY;
    // Empty where the case leaves the gain unchecked.
    std::optional<float> gain;
    std::vector<int64_t> posted;  // percents of the gain messages
    bool muted;
};

// Each case runs its steps on a new control, then compares marker, gain, posted messages and mute
// state. The marker follows the pointer during a drag, but the gain message waits for the release
// and is posted if that falls inside the meter column.
TEST(AudioChannelControl, DragsMoveTheMarkerWithinTheMeterAndReportTheirEndInside) {
    kittest::EnsureApplication();
    // The posted percents fit 100 - (marker y - 50) * 100 / 60 with the fraction dropped, counted
    // from the control's top edge: y 51 gives 98, y 71 gives 65, y 104 gives 10. So the message
    // stays between 10 and 98 while the gain spans 0 to 2.
    const std::vector<DragCase> cases = {
        {"dragged above the control stops at the meter top", {{'d', 110, 90}, {'m', 110, 20}, {'u', 110, 60}}, 51, 2.0f,
         {98}, false},
        {"dragged below stops seven pixels above the meter bottom",
         {{'d', 110, 90}, {'m', 110, 300}, {'u', 110, 100}}, 104, 0.0f, {10}, false},
        {"a drag that ends outside posts nothing but keeps the marker",
         {{'d', 110, 70}, {'m', 112, 75}, {'u', 200, 75}}, 75, std::nullopt, {}, false},
        {"ending on the button row is outside the meter column", {{'d', 110, 70}, {'u', 110, 111}}, 70, std::nullopt,
         {}, false},
        {"a click on a muted channel's meter unmutes it and moves the marker",
         {{'M', 0, 0}, {'d', 110, 71}, {'u', 110, 71}}, 71, std::nullopt, {65}, false},
        {"the mute button toggles and leaves the marker", {{'d', 108, 120}, {'u', 108, 120}}, 81, std::nullopt, {}, true},
        {"a second click on the button makes it audible", {{'d', 108, 120}, {'u', 108, 120}, {'d', 108, 120}}, 81,
         std::nullopt, {}, false},
        {"a press beside the button unmutes and moves the marker, without a drag",
         {{'M', 0, 0}, {'d', 100, 112}, {'m', 110, 60}, {'u', 110, 60}}, 104, std::nullopt, {}, false},
        {"moves without a press do nothing", {{'m', 110, 60}, {'u', 110, 60}}, 81, std::nullopt, {}, false},
        {"a press outside the control does nothing", {{'M', 0, 0}, {'d', 50, 60}, {'u', 110, 60}}, 81, std::nullopt,
         {}, true},
        {"moving over the mute button holds the marker", {{'d', 110, 60}, {'m', 108, 120}, {'u', 110, 60}}, 60,
         std::nullopt, {83}, false},
    };
    for (const DragCase& k : cases) {
        SCOPED_TRACE(k.what);
        Parent parent;
        auto c = Channel(parent);
        for (const Step& s : k.steps) {
            if (s.kind == 'd') c->OnLeftButtonDown(s.x, s.y);
            if (s.kind == 'm') c->OnMouseMove(s.x, s.y);
            if (s.kind == 'u') c->OnLeftButtonUp(s.x, s.y);
            if (s.kind == 'M') c->Mute();
        }
        EXPECT_EQ(c->GetMarker().y, k.markerY);
        if (k.gain) {
            EXPECT_FLOAT_EQ(c->GetGain(), *k.gain);
        }
        std::vector<int64_t> percents;
        for (const auto& p : parent.Take()) {
            EXPECT_EQ(p.id, kGain);
            EXPECT_EQ(p.control, 2001);
            percents.push_back(p.value);
        }
        EXPECT_EQ(percents, k.posted);
        EXPECT_EQ(c->IsMuted(), k.muted);
        // Holds in every case: a release outside still ends the drag, and the case that ends with
        // a press does so on the mute button, which starts none.
        EXPECT_FALSE(c->IsDragging());
        EXPECT_FALSE(c->IsGainChanged());
        // The control draws the button's picture for its state.
        RecordingCanvas canvas;
        c->Draw(canvas);
        ASSERT_FALSE(canvas.calls.empty());
    }
}

TEST(AudioChannelControl, MovingTheControlPutsTheMarkerBackInTheMiddle) {
    kittest::EnsureApplication();
    Parent parent;
    auto c = Channel(parent);
    c->OnLeftButtonDown(110, 55);
    c->OnLeftButtonUp(110, 55);
    ASSERT_EQ(c->GetMarker().y, 55);
    c->SetPosition(200, 10, 18, 80);
    // The new meter runs from y 11 to 71, so its middle is 41. The marker dragged to 55 does not
    // travel with the control, which would have put it at 15.
    EXPECT_EQ(c->GetMarker(), (plat::gui::Point{209, 41}));
    EXPECT_EQ(c->MuteButton()->GetRect(), (plat::gui::Rect{201, 72, 16, 17}));
}

TEST(AudioChannelControl, TheMasterDrawsABarAndABlueMarkerAChannelARedOne) {
    kittest::EnsureApplication();
    Parent parent;
    auto channel = Channel(parent, false);
    auto master = Channel(parent, true);
    master->SetLevel(95);
    RecordingCanvas c, m;
    channel->Draw(c);
    master->Draw(m);
    const auto* red = Find(c, "polygon");
    const auto* blue = Find(m, "polygon");
    ASSERT_TRUE(red && blue);
    EXPECT_EQ(red->color, (plat::gui::Argb{0xFF, 0xF0, 0x28, 0x28}));
    EXPECT_EQ(blue->color, (plat::gui::Argb{0xFF, 0x28, 0x64, 0xFF}));
    // The marker's y is the triangle's top edge, not its tip: from (109, 81) the tip lies at x
    // 109, four pixels lower, and the base runs eight pixels down the left side.
    EXPECT_EQ(red->points, (std::vector<plat::gui::Point>{{101, 81}, {109, 85}, {101, 89}}));
    const auto* bar = Find(m, "fill");
    ASSERT_NE(bar, nullptr);
    // At level 95 the bar still has the meter's full 60 pixels of height.
    EXPECT_EQ(bar->rect, (plat::gui::Rect{111, 51, 3, 60}));
    EXPECT_EQ(bar->color, (plat::gui::Argb{0xC8, 0x55, 0xAF, 0xC0}));
    // The master shows no meter picture, whatever its level.
    int images = 0;
    for (const auto& call : m.calls) images += call.op == "image" && call.rect.w == 12;
    EXPECT_EQ(images, 0);
}

TEST(AudioChannelControl, KeyboardStepsMoveTheMasterOnePixelWithinTheDragLimits) {
    kittest::EnsureApplication();
    Parent parent;
    auto master = Channel(parent, true, 62);  // meter 63 to 123, marker 93
    ASSERT_EQ(master->GetMarker().y, 93);
    master->NudgeUp();
    EXPECT_EQ(master->GetMarker().y, 92);
    auto posted = parent.Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].value, 50);  // 100 - 30 * 100 / 60
    // From 92 the upper stop at 63 is 29 steps away, so the last 11 calls change nothing and post
    // nothing.
    for (int i = 0; i < 40; ++i) master->NudgeUp();
    EXPECT_EQ(master->GetMarker().y, 63);
    EXPECT_FLOAT_EQ(master->GetGain(), 2.0f);
    // Only the steps that moved were reported.
    EXPECT_EQ(parent.Take().size(), 29u);
    // The way down from 63 to the lower stop at 116 is 53 steps; the other 7 calls post nothing.
    // The last message says 10, since 116 is 54 pixels below the control's top edge at 62.
    for (int i = 0; i < 60; ++i) master->NudgeDown();
    EXPECT_EQ(master->GetMarker().y, 116);
    EXPECT_FLOAT_EQ(master->GetGain(), 0.0f);
    posted = parent.Take();
    ASSERT_EQ(posted.size(), 53u);
    EXPECT_EQ(posted.back().value, 10);
}

}  // namespace
