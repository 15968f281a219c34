// The windowless controls on a recording canvas, with a parent that keeps
// the messages posted to it and the rectangles it was asked to repaint.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gui/recording_canvas.h"
#include "platform/messages/queue_target.h"
#include "player/kit/Win32_WindowlessButton.h"
#include "player/kit/Win32_WindowlessTextDisplay.h"
#include "player/kit/kit_images.h"
#include "player/kit/tests/KitTestApp.h"

namespace {

using plat::gui::Rect;
using plat::gui::RecordingCanvas;

// Keeps everything for the whole test: messages first wait in the queue target and are moved to
// the list when Posted is called.
class RecordingParent : public WindowlessParent {
public:
    plat::msg::TargetId MessageTarget() const override { return target.Id(); }
    void InvalidateRect(const Rect& rect, bool) override { invalidated.push_back(rect); }
    // (message, control id) of every message posted so far.
    std::vector<std::pair<uint32_t, int>> Posted() {
        // Adds to the list and does not start a new one, so a second call returns the earlier
        // messages as well. The handler also checks that each message has 0 as its second
        // parameter.
        target.Dispatch([this](plat::msg::Message& m) {
            EXPECT_EQ(m.lParam, 0);
            posted.emplace_back(m.id, static_cast<int>(m.wParam));
        });
        return posted;
    }
    plat::msg::QueueTarget target;
    std::vector<Rect> invalidated;
    std::vector<std::pair<uint32_t, int>> posted;
};

// The coordinates are the window's, not counted from the control's corner.
struct Event {
    char kind;  // 'd' down, 'u' up, 'm' move
    int x, y;
};

// drawnPressed and latched describe the button after the last event, not on the way there. latched
// is looked at only for a latching button.
struct MouseCase {
    const char* what;
    bool latching;
    std::vector<Event> events;
    std::vector<std::pair<uint32_t, int>> posted;
    bool drawnPressed;
    bool latched;
};

// The play button's place and messages: 60, 168, 40 x 40; 1026 latched,
// 1031 released. A plain button at the same place posts 1025.
TEST(WindowlessButtons, MouseSequencesPostTheirMessagesAndShowTheirPictures) {
    kittest::EnsureApplication();
    // The button covers x 60 to 99 and y 168 to 207, so (80, 180) is well inside and x 150 well
    // outside.
    const int in = 80, out = 150, y = 180;
    // The edge cases follow from 60 + 40 = 100 and 168 + 40 = 208, the first places outside; (99,
    // 207) is the last inside. A latching button changes its state on the press but posts on a
    // release inside: pressed inside and released outside, it is latched without a message. A full
    // click posts 1026 when it latched the button and 1031 when it let it go.
    const std::vector<MouseCase> cases = {
        {"press and release inside", false, {{'d', in, y}, {'u', in, y}}, {{1025, 101}}, false, false},
        {"held down inside", false, {{'d', in, y}}, {}, true, false},
        {"leaving before the release", false, {{'d', in, y}, {'m', out, y}, {'u', out, y}}, {}, false, false},
        {"pressing outside, releasing inside", false, {{'d', out, y}, {'u', in, y}}, {}, false, false},
        {"released on the right edge, which is outside", false, {{'d', in, y}, {'u', 100, y}}, {}, false, false},
        {"released on the bottom edge", false, {{'d', in, y}, {'u', in, 208}}, {}, false, false},
        {"two clicks, two messages", false, {{'d', in, y}, {'u', in, y}, {'d', 61, 169}, {'u', 99, 207}},
         {{1025, 101}, {1025, 101}}, false, false},
        {"latching: one click latches", true, {{'d', in, y}, {'u', in, y}}, {{1026, 101}}, true, true},
        {"latching: the second click unlatches", true, {{'d', in, y}, {'u', in, y}, {'d', in, y}, {'u', in, y}},
         {{1026, 101}, {1031, 101}}, false, false},
        {"latching: press inside, release outside stays latched and pressed", true, {{'d', in, y}, {'u', out, y}}, {},
         true, true},
        {"latching: pressing outside, releasing inside does nothing", true, {{'d', out, y}, {'u', in, y}}, {}, false, false},
        {"latching: once latched, pressing outside and releasing inside does nothing", true,
         {{'d', in, y}, {'u', in, y}, {'d', out, y}, {'u', in, y}}, {{1026, 101}}, true, true},
    };
    const auto normal = LoadArchiveImage("Graphics\\Play.png");
    const auto pressed = LoadArchiveImage("Graphics\\Play-pressed.png");
    // Both pictures must be there, or the drawing checks below would have nothing to compare.
    ASSERT_TRUE(normal && pressed);
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingParent parent;
        // Held as the base class so that both kinds go through the same events and checks. The
        // pictures are loaded before that, on the button's own type, because the latching one
        // takes two messages and the plain one takes one.
        std::unique_ptr<Win32_WindowlessButton> button;
        if (c.latching) {
            auto push = std::make_unique<Win32_WindowlessPushButton>(&parent, 60, 168, 40, 40, 101);
            EXPECT_TRUE(push->LoadImages("Graphics\\Play.png", "Graphics\\Play-pressed.png", 1026, 1031));
            button = std::move(push);
        } else {
            button = std::make_unique<Win32_WindowlessButton>(&parent, 60, 168, 40, 40, 101);
            EXPECT_TRUE(button->LoadImages("Graphics\\Play.png", "Graphics\\Play-pressed.png", 1025));
        }
        // As the parent does: every event to the control as a canvas control.
        for (const Event& e : c.events) {
            plat::gui::CanvasControl& control = *button;
            // Each event must report true, also those outside the button: a release out there
            // still has to reach it, or a plain button would stay pressed.
            EXPECT_TRUE(e.kind == 'd' ? control.MouseDown(e.x, e.y)
                        : e.kind == 'u' ? control.MouseUp(e.x, e.y)
                                        : control.MouseMove(e.x, e.y));
        }
        EXPECT_EQ(parent.Posted(), c.posted);
        EXPECT_EQ(button->IsPressed(), c.drawnPressed);
        if (c.latching) {
            // The cast is sound only because the same flag chose the class above.
            EXPECT_EQ(static_cast<Win32_WindowlessPushButton&>(*button).IsLatched(), c.latched);
        }
        RecordingCanvas canvas;
        button->Draw(canvas);
        ASSERT_EQ(canvas.calls.size(), 1u);
        EXPECT_EQ(canvas.calls[0].op, "image");
        EXPECT_EQ(canvas.calls[0].rect, (Rect{60, 168, 40, 40}));
        // Compares which picture was drawn, not its pixels. The next check is needed with it: if
        // both states shared one picture, this one would pass whatever the state.
        EXPECT_EQ(canvas.calls[0].image, button->GetImage(c.drawnPressed));
        EXPECT_NE(button->GetImage(true), button->GetImage(false));
        // Repaints cover the control's own rectangle only; a plain button
        // repaints on every press and release, wherever they are.
        for (const Rect& r : parent.invalidated) EXPECT_EQ(r, (Rect{60, 168, 40, 40}));
        if (!c.latching) {
            // Presses and releases are counted, moves are not: "leaving before the release" has
            // three events and needs at least two repaints. More are allowed.
            EXPECT_GE(parent.invalidated.size(), static_cast<size_t>(std::count_if(
                                                     c.events.begin(), c.events.end(),
                                                     [](const Event& e) { return e.kind != 'm'; })));
        }
    }
}

TEST(WindowlessButtons, MissingPicturesDrawNothingButTheButtonStillClicks) {
    RecordingParent parent;
    Win32_WindowlessButton button(&parent, 0, 0, 10, 10, 7);
    // A name the archive does not know and an empty name both still give true, so the result does
    // not tell whether there is a picture to draw.
    EXPECT_TRUE(button.LoadImages("Graphics\\None.png", "", 1234));
    button.MouseDown(5, 5);
    RecordingCanvas canvas;
    button.Draw(canvas);
    // The button is pressed at this point, so it is the missing pressed picture that must be
    // passed over.
    EXPECT_TRUE(canvas.calls.empty());
    button.MouseUp(5, 5);
    EXPECT_EQ(parent.Posted(), (std::vector<std::pair<uint32_t, int>>{{1234, 7}}));
}

// The playback threads show a state that did not come from a click: no
// message, and the next click goes on from that state.
TEST(WindowlessButtons, SetLatchedAndPressShowPlayingWithoutAMessage) {
    RecordingParent parent;
    Win32_WindowlessPushButton play(&parent, 60, 168, 40, 40, 101);
    play.LoadImages("", "", 1026, 1031);
    // Two separate calls for two separate things: SetLatched sets the state that the next click
    // starts from, Press the picture shown.
    play.SetLatched();
    play.Press();
    EXPECT_TRUE(parent.Posted().empty());
    play.MouseDown(80, 180);
    play.MouseUp(80, 180);
    // The click counts as the second one, so it posts 1031; had the state been lost, it would
    // latch the button and post 1026.
    EXPECT_EQ(parent.Posted(), (std::vector<std::pair<uint32_t, int>>{{1031, 101}}));
    EXPECT_FALSE(play.IsPressed());
}

TEST(WindowlessControls, HitTestTakesTheLeftAndTopEdgesButNotTheRightAndBottom) {
    // The hit test needs only the rectangle, so no parent is given. With 30 by 40 at (10, 20) the
    // inside is x 10 to 39 and y 20 to 59, which lets controls lie side by side without sharing a
    // pixel.
    Win32_WindowlessTextDisplay control(nullptr, 10, 20, 30, 40, 1);
    const struct {
        int x, y;
        bool inside;
    } points[] = {{10, 20, true}, {39, 59, true}, {40, 20, false}, {10, 60, false}, {9, 30, false}, {20, 19, false}};
    for (const auto& p : points) EXPECT_EQ(control.HitTest(p.x, p.y), p.inside) << p.x << "," << p.y;
}

TEST(WindowlessControls, SetPositionRepaintsOnlyTheNewRectangleAndAControlWithoutParentNothing) {
    RecordingParent parent;
    Win32_WindowlessTextDisplay moved(&parent, 0, 0, 10, 10, 1);
    moved.SetPosition(240, 50, 417, 130);
    // The old place, 0, 0, 10 x 10, is not in the list; code that moves a control already on
    // screen cannot count on this call to clear it.
    EXPECT_EQ(parent.invalidated, (std::vector<Rect>{{240, 50, 417, 130}}));
    Win32_WindowlessButton orphan(nullptr, 0, 0, 10, 10, 2);
    orphan.LoadImages("", "", 99);
    // Without a parent the press and the release still run their course, so the button must end up
    // released.
    orphan.MouseDown(1, 1);
    orphan.MouseUp(1, 1);  // posts nowhere, invalidates nothing, does not crash
    EXPECT_FALSE(orphan.IsPressed());
}

TEST(WindowlessTextDisplay, DrawsItsTextCentredInItsFaceAndColourAndNothingWhenEmpty) {
    RecordingParent parent;
    Win32_WindowlessTextDisplay caption(&parent, 245, 176, 410, 20, 107);
    // Size in points, face, then the colour with alpha first, in the same order as Argb.
    caption.SetFont(12, "Arial", 255, 255, 255, 255);
    EXPECT_TRUE(parent.invalidated.empty());  // SetFont does not redraw
    RecordingCanvas empty;
    // No text has been set yet, so Draw must leave the canvas alone and not put an empty text on
    // it.
    caption.Draw(empty);
    EXPECT_TRUE(empty.calls.empty());
    caption.SetText("No session loaded, right click to load...");
    EXPECT_EQ(parent.invalidated, (std::vector<Rect>{{245, 176, 410, 20}}));
    RecordingCanvas canvas;
    caption.Draw(canvas);
    ASSERT_EQ(canvas.calls.size(), 1u);
    const auto& call = canvas.calls[0];
    EXPECT_EQ(call.op, "text");
    EXPECT_EQ(call.text, "No session loaded, right click to load...");
    EXPECT_EQ(call.rect, (Rect{245, 176, 410, 20}));
    EXPECT_EQ(call.style.family, "Arial");
    // At 96 pixels to the inch and 72 points to the inch, 12 points are 12 * 96 / 72 = 16 pixels.
    EXPECT_EQ(call.style.pixelSize, 16);  // 12 points
    EXPECT_FALSE(call.style.bold);
    EXPECT_EQ(call.style.horizontal, plat::gui::Align::Center);
    EXPECT_EQ(call.style.vertical, plat::gui::Align::Center);
    EXPECT_EQ(call.color, (plat::gui::Argb{255, 255, 255, 255}));
    // A second display in black shows that the colour comes from SetFont and is not a fixed white.
    Win32_WindowlessTextDisplay time(&parent, 28, 440, 124, 26, 300);
    time.SetFont(12, "Arial", 255, 0, 0, 0);
    time.SetText("--:--:--");
    RecordingCanvas black;
    time.Draw(black);
    ASSERT_EQ(black.calls.size(), 1u);
    EXPECT_EQ(black.calls[0].color, (plat::gui::Argb{255, 0, 0, 0}));
}

}  // namespace
