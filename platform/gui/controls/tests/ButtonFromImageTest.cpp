/*
 * Checks ButtonFromImage by its check state, its click count and what it draws. Fixture supplies a
 * button with four pictures and a counting callback, and a recording canvas keeps the drawing
 * calls for comparison. Most of the tests call the mouse methods directly; the last one sends Qt
 * events through a ControlWidget to cover the path from widget to callback.
 */
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/controls/ButtonFromImage.h"
#include "platform/gui/controls/control_widget.h"
#include "platform/gui/controls/tests/test_app.h"
#include "platform/gui/recording_canvas.h"

namespace {

using namespace plat::gui;

// Also notes which picture each image call drew.
struct PictureCanvas : RecordingCanvas {
    // The base class still records the call, so calls holds the image among the other drawing
    // steps in order. The address is kept because it identifies the picture; it stays valid while
    // the fixture holds the picture.
    void DrawImage(const CanvasImage& image, const Rect& dest, const Rect& source) override {
        RecordingCanvas::DrawImage(image, dest, source);
        pictures.push_back(&image);
    }
    std::vector<const CanvasImage*> pictures;
    // Keeps the drawing order, so index 0 is the text drawn first and lies beneath later ones.
    std::vector<Call> Texts() const {
        std::vector<Call> out;
        for (const auto& c : calls) {
            if (c.op == "text") out.push_back(c);
        }
        return out;
    }
};

// The callback captures this, so a Fixture must stay where it was built. The pictures are members
// declared before the button and are ready when the constructor body hands them over. Layout comes
// before any mouse call, because it sets the area in which x = 10 is inside and x = 200 outside.
struct Fixture {
    Fixture() : button([this] { ++clicks; }) {
        button.SetImages(normal, pressed);
        button.SetCheckedImages(checkedNormal, checkedPressed);
        button.Layout({0, 0, 80, 24});
    }
    // Draws afresh and returns null unless exactly one picture was drawn, so a face with no
    // picture, or with two on top of each other, fails the comparison with any expected picture.
    const CanvasImage* Drawn() {
        PictureCanvas canvas;
        button.Draw(canvas, {0, 0, 80, 24}, {0, 0, 80, 24});
        return canvas.pictures.size() == 1 ? canvas.pictures[0] : nullptr;
    }
    // The four pictures have the same size on purpose: only their addresses tell them apart.
    std::shared_ptr<SizedPicture> normal = std::make_shared<SizedPicture>(80, 24);
    std::shared_ptr<SizedPicture> pressed = std::make_shared<SizedPicture>(80, 24);
    std::shared_ptr<SizedPicture> checkedNormal = std::make_shared<SizedPicture>(80, 24);
    std::shared_ptr<SizedPicture> checkedPressed = std::make_shared<SizedPicture>(80, 24);
    ButtonFromImage button;
    int clicks = 0;
};

// Steps: m move, d down, u up, c double click, l leave; x = 10 inside, 200
// outside. Then the checked state, the picture drawn and the clicks.
TEST(PictureButton, CheckedStateAndPictureForATableOfMouseSequences) {
    // The order must match the expected array below, which is indexed by these values.
    enum Pic { Normal, Pressed, CheckedNormal, CheckedPressed };
    struct Step {
        char what;
        int x;
    };
    // The columns after the steps are the results. In the auto-check double click, the first
    // release checks the button and the second unchecks it, so it ends unchecked with 2 clicks. A
    // release counts by its own position: pressing at 10 and releasing at 200 gives no click even
    // without a move between them.
    struct Case {
        const char* name;
        bool checked, autoCheck;
        std::vector<Step> steps;
        bool checkedAfter;
        Pic drawn;
        int clicks;
    } cases[] = {
        {"rest", false, false, {}, false, Normal, 0},
        {"hover draws normal", false, false, {{'m', 10}}, false, Normal, 0},
        {"held down", false, false, {{'d', 10}}, false, Pressed, 0},
        {"click", false, false, {{'d', 10}, {'u', 10}}, false, Normal, 1},
        {"held, dragged off", false, false, {{'d', 10}, {'m', 200}}, false, Normal, 0},
        {"held, left the widget", false, false, {{'d', 10}, {'l', 0}}, false, Normal, 0},
        {"released outside", false, false, {{'d', 10}, {'m', 200}, {'u', 200}}, false, Normal, 0},
        {"dragged off and back", false, false, {{'d', 10}, {'m', 200}, {'m', 10}}, false, Pressed, 0},
        {"press outside", false, false, {{'d', 200}, {'u', 10}}, false, Normal, 0},
        {"checked rest", true, false, {}, true, CheckedNormal, 0},
        {"checked held down", true, false, {{'d', 10}}, true, CheckedPressed, 0},
        {"checked click stays checked", true, false, {{'d', 10}, {'u', 10}}, true, CheckedNormal, 1},
        {"auto-check click checks", false, true, {{'d', 10}, {'u', 10}}, true, CheckedNormal, 1},
        {"auto-check click unchecks", true, true, {{'d', 10}, {'u', 10}}, false, Normal, 1},
        {"auto-check held down", false, true, {{'d', 10}}, false, Pressed, 0},
        {"auto-check released outside", false, true, {{'d', 10}, {'u', 200}}, false, Normal, 0},
        {"auto-check double click", false, true, {{'d', 10}, {'u', 10}, {'c', 10}, {'u', 10}}, false, Normal, 2},
    };
    for (const auto& c : cases) {
        // A new fixture for each case, so no press, check state or click count carries over.
        Fixture f;
        // Setting the state from code must not count as a click: the checked rest case expects 0.
        f.button.SetChecked(c.checked);
        f.button.SetAutoCheck(c.autoCheck);
        for (const auto& s : c.steps) {
            switch (s.what) {
                case 'm': f.button.MouseMove(s.x, 10); break;
                case 'd': f.button.MouseDown(s.x, 10); break;
                case 'u': f.button.MouseUp(s.x, 10); break;
                case 'c': f.button.MouseDoubleClick(s.x, 10); break;
                case 'l': f.button.MouseLeave(); break;
            }
        }
        const CanvasImage* expected[] = {f.normal.get(), f.pressed.get(), f.checkedNormal.get(), f.checkedPressed.get()};
        EXPECT_EQ(f.button.IsChecked(), c.checkedAfter) << c.name;
        EXPECT_EQ(f.Drawn(), expected[c.drawn]) << c.name;
        EXPECT_EQ(f.clicks, c.clicks) << c.name;
    }
}

// Draws one button three times: at rest, held down and disabled. The steps build on each other,
// since the click finished before disabling is the one counted at the end.
TEST(PictureButton, CaptionIsCentredInsideTheEdgesAndShiftedWhilePressed) {
    Fixture f;
    f.button.SetText("Mark");
    PictureCanvas up;
    f.button.Draw(up, {0, 0, 80, 24}, {0, 0, 80, 24});
    ASSERT_EQ(up.Texts().size(), 1u);
    const auto text = up.Texts()[0];
    EXPECT_EQ(text.text, "Mark");
    // An edge of 2 pixels on each side: 80 - 4 = 76 wide and 24 - 4 = 20 high.
    EXPECT_EQ(text.rect, (Rect{2, 2, 76, 20}));
    EXPECT_EQ(text.style.horizontal, Align::Center);
    EXPECT_EQ(text.style.vertical, Align::Center);
    // Drawn over the picture, not under it.
    EXPECT_EQ(up.calls.back().op, "text");

    f.button.MouseDown(10, 10);
    PictureCanvas down;
    f.button.Draw(down, {0, 0, 80, 24}, {0, 0, 80, 24});
    ASSERT_EQ(down.Texts().size(), 1u);
    // One pixel right and down with the size unchanged, so the caption appears to sink with the
    // button.
    EXPECT_EQ(down.Texts()[0].rect, (Rect{3, 3, 76, 20}));

    // Disabled: greyed over a light copy, and presses are ignored.
    f.button.MouseUp(10, 10);
    f.button.SetColors({255, 240, 240, 240}, {255, 0, 0, 0}, {255, 128, 128, 128});
    f.button.SetEnabled(false);
    f.button.MouseDown(10, 10);
    f.button.MouseUp(10, 10);
    // The single click comes from the press used for the held-down drawing and its release; the
    // press and release after disabling add none.
    EXPECT_EQ(f.clicks, 1);
    PictureCanvas off;
    f.button.Draw(off, {0, 0, 80, 24}, {0, 0, 80, 24});
    ASSERT_EQ(off.Texts().size(), 2u);
    // The second text is the grey one, in the unshifted place and on top. Its colour is the third
    // one given to SetColors.
    EXPECT_EQ(off.Texts()[1].rect, (Rect{2, 2, 76, 20}));
    EXPECT_EQ(off.Texts()[1].color, (Argb{255, 128, 128, 128}));
}

// A background source whose answer the test can switch. It notes the rectangle of each request and
// paints only when it answers true, so a refusal leaves the canvas untouched.
struct Parent : BackgroundSource {
    bool DrawParentBackground(Canvas& canvas, const Rect& rectInParent) override {
        asked.push_back(rectInParent);
        if (answer) canvas.FillRect({0, 0, rectInParent.w, rectInParent.h}, {255, 1, 2, 3});
        return answer;
    }
    bool answer = true;
    std::vector<Rect> asked;
};

TEST(PictureButton, BackgroundFromTheParentElseFaceColourAndFrameWithoutPictures) {
    ButtonFromImage button;
    button.Layout({0, 0, 40, 20});
    Parent parent;
    button.SetBackgroundSource(&parent);
    RecordingCanvas canvas;
    button.Draw(canvas, {0, 0, 40, 20}, {100, 50, 40, 20});
    // The request carries the button's rectangle in its parent, at (100, 50), not the client
    // rectangle at (0, 0).
    EXPECT_EQ(parent.asked, (std::vector<Rect>{{100, 50, 40, 20}}));
    ASSERT_FALSE(canvas.calls.empty());
    // The parent's fill is call 0, so call 1 below is the first line of the frame.
    EXPECT_EQ(canvas.calls[0].color, (Argb{255, 1, 2, 3}));
    // No pictures: a raised frame, with a white top edge.
    EXPECT_EQ(canvas.calls[1].rect, (Rect{0, 0, 40, 1}));
    EXPECT_EQ(canvas.calls[1].color, (Argb{255, 255, 255, 255}));

    // The parent now declines, and the button must fill its whole client area with its own face
    // colour, the first one given to SetColors.
    parent.answer = false;
    button.SetColors({255, 10, 20, 30}, {255, 0, 0, 0}, {255, 128, 128, 128});
    button.MouseDown(5, 5);
    RecordingCanvas pushed;
    button.Draw(pushed, {0, 0, 40, 20}, {100, 50, 40, 20});
    EXPECT_EQ(pushed.calls[0].op, "fill");
    EXPECT_EQ(pushed.calls[0].rect, (Rect{0, 0, 40, 20}));
    EXPECT_EQ(pushed.calls[0].color, (Argb{255, 10, 20, 30}));
    // Pushed: the top edge is dark.
    EXPECT_NE(pushed.calls[1].color, (Argb{255, 255, 255, 255}));
}

TEST(PictureButton, ImageSizeLeavesTheOutputsWithoutAPicture) {
    ButtonFromImage button;
    // Values that no picture size can have, so a write to the outputs would show.
    int w = -7, h = -9;
    button.GetImageSize(&w, &h);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(h, -9);
    // With no pressed picture, the size still comes from the normal one.
    button.SetImages(std::make_shared<SizedPicture>(64, 32), nullptr);
    button.GetImageSize(&w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
}

// The real widget: a click delivered by Qt reaches the callback and checks.
TEST(PictureButton, WidgetClickChecksAndCallsBack) {
    // Comes first because Qt needs an application object before a widget is created.
    TestApp();
    // Declared before the widget, so destroyed after it: the widget keeps a plain pointer to the
    // button.
    Fixture f;
    f.button.SetAutoCheck(true);
    ControlWidget widget(&f.button, nullptr);
    widget.resize(80, 24);
    widget.show();
    const QPointF at(20, 12);
    const QPointF global = widget.mapToGlobal(at);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const bool down = type == QEvent::MouseButtonPress;
        // Qt's buttons argument gives the state after the event, so it is empty on release, while
        // the button argument still names the left button, which ControlWidget checks.
        QMouseEvent event(type, at, global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton, {});
        QApplication::sendEvent(&widget, &event);
    }
    EXPECT_EQ(f.clicks, 1);
    EXPECT_TRUE(f.button.IsChecked());
}

}  // namespace
