/*
 * Checks chxButton: the files it loads, the face it shows, its clicks and its drawing. The Button
 * helper replaces file access with a loader that notes each path and can report chosen files as
 * missing, and it collects the ids passed to the click callback. Mouse sequences are played
 * directly on the control, and the last test sends them through a ControlWidget.
 */
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <map>
#include <string>
#include <vector>

#include "platform/gui/controls/chxButton.h"
#include "platform/gui/controls/control_widget.h"
#include "platform/gui/controls/tests/test_app.h"
#include "platform/gui/recording_canvas.h"

namespace {

using namespace plat::gui;
using Face = chxButton::Face;

// The chxButton is created in the constructor body because it calls the loader while being built,
// and the loader writes to asked, a member declared after button. Both callbacks capture this, so
// the helper must not be moved.
struct Button {
    explicit Button(std::vector<std::string> missing = {}) {
        // The list of missing files is captured by value, since the button keeps the loader after
        // the constructor's parameter is gone.
        auto loader = [this, missing](const std::string& path) -> chxButton::Picture {
            asked.push_back(path);
            for (const auto& m : missing) {
                if (path == m) return nullptr;
            }
            return std::make_shared<SizedPicture>(144, 48);
        };
        button = std::make_unique<chxButton>("G/Record", 1025, loader, nullptr, [this](int id) { clicks.push_back(id); });
        button->Layout({0, 0, 144, 48});
    }
    std::unique_ptr<chxButton> button;
    std::vector<std::string> asked;
    std::vector<int> clicks;
};

TEST(ImageButton, LoadsSixFilesFromTheBaseName) {
    Button b;
    // The order is that of the Face values, where active comes before grey.
    EXPECT_EQ(b.asked, (std::vector<std::string>{"G/Record.png", "G/Record-over.png", "G/Record-pressed.png",
                                                 "G/Record-active.png", "G/Record-grey.png",
                                                 "G/Record-activepressed.png"}));
    EXPECT_EQ(b.button->GetPictureWidth(), 144);
    EXPECT_EQ(b.button->GetPictureHeight(), 48);
}

// A mouse sequence: m move (x), d down, u up, c double click, l leave; x = 10
// inside, 200 outside. Then the face and the clicks.
TEST(ImageButton, StateChangesForATableOfMouseSequences) {
    struct Step {
        char what;
        int x;
    };
    // After a click the pointer is still inside, so the face is Hover, not Normal. A double click
    // counts once whether or not its own press comes first: d, u, c, u and d, u, d, c, u both give
    // 2. An active button has no hover face and changes only while pressed.
    struct Case {
        const char* name;
        bool active;
        std::vector<Step> steps;
        Face face;
        int clicks;
    } cases[] = {
        {"rest", false, {}, Face::Normal, 0},
        {"hover", false, {{'m', 10}}, Face::Hover, 0},
        {"hover then leave", false, {{'m', 10}, {'l', 0}}, Face::Normal, 0},
        {"pressed", false, {{'m', 10}, {'d', 10}}, Face::Pressed, 0},
        {"click", false, {{'m', 10}, {'d', 10}, {'u', 10}}, Face::Hover, 1},
        {"pressed, dragged off", false, {{'d', 10}, {'m', 200}}, Face::Normal, 0},
        {"released outside", false, {{'d', 10}, {'m', 200}, {'u', 200}}, Face::Normal, 0},
        {"dragged off and back", false, {{'d', 10}, {'m', 200}, {'m', 10}, {'u', 10}}, Face::Hover, 1},
        {"double click", false, {{'d', 10}, {'u', 10}, {'c', 10}, {'u', 10}}, Face::Hover, 2},
        {"double click with its press", false, {{'d', 10}, {'u', 10}, {'d', 10}, {'c', 10}, {'u', 10}}, Face::Hover, 2},
        {"active rest", true, {}, Face::Active, 0},
        {"active hover keeps active", true, {{'m', 10}}, Face::Active, 0},
        {"active pressed", true, {{'d', 10}}, Face::ActivePressed, 0},
        {"active click", true, {{'d', 10}, {'u', 10}}, Face::Active, 1},
        {"active double click", true, {{'d', 10}, {'u', 10}, {'c', 10}, {'u', 10}}, Face::Active, 2},
    };
    for (const auto& c : cases) {
        Button b;
        b.button->SetActive(c.active);
        for (const auto& s : c.steps) {
            switch (s.what) {
                case 'm': b.button->MouseMove(s.x, 10); break;
                case 'd': b.button->MouseDown(s.x, 10); break;
                case 'u': b.button->MouseUp(s.x, 10); break;
                case 'c': b.button->MouseDoubleClick(s.x, 10); break;
                case 'l': b.button->MouseLeave(); break;
            }
        }
        EXPECT_EQ(b.button->CurrentFace(), c.face) << c.name;
        // Compares count and id together: 2 clicks must give the list 1025, 1025.
        EXPECT_EQ(b.clicks, std::vector<int>(c.clicks, 1025)) << c.name;
    }
}

TEST(ImageButton, DisabledShowsGreyAndIgnoresClicks) {
    Button b;
    b.button->SetEnabled(false);
    b.button->MouseDown(10, 10);
    b.button->MouseUp(10, 10);
    // The grey face is expected after a full press and release inside, so being disabled outranks
    // the mouse state.
    EXPECT_EQ(b.button->CurrentFace(), Face::Disabled);
    EXPECT_TRUE(b.clicks.empty());
}

TEST(ImageButton, MissingActivePictureDrawsNothingButStillClicks) {
    Button b({"G/Record-active.png"});
    b.button->SetActive(true);
    RecordingCanvas canvas;
    b.button->Draw(canvas, {0, 0, 144, 48}, {10, 94, 144, 48});
    // No other picture replaces the missing one, and the plain face is not drawn either, because
    // the other five pictures were read.
    EXPECT_TRUE(canvas.calls.empty());
    b.button->MouseDown(10, 10);
    b.button->MouseUp(10, 10);
    EXPECT_EQ(b.clicks.size(), 1u);
    // Stretched to the client rectangle, border on top.
    b.button->SetActive(false);
    b.button->SetDrawBorder(true);
    b.button->Draw(canvas, {0, 0, 100, 30}, {0, 0, 100, 30});
    // The canvas is reused, but the first drawing recorded nothing, so the two calls are the
    // picture and the border of the second drawing. The 144 x 48 picture is drawn at 100 x 30.
    ASSERT_EQ(canvas.calls.size(), 2u);
    EXPECT_EQ(canvas.calls[0].rect, (Rect{0, 0, 100, 30}));
    EXPECT_EQ(canvas.calls[1].color, (Argb{200, 50, 250, 50}));
}

// The real widget: a double click delivered by Qt counts as a second click.
TEST(ImageButton, WidgetCountsADoubleClickAsTwoClicks) {
    TestApp();
    Button b;
    // The widget does not own the control, so the helper is declared first and outlives it.
    ControlWidget widget(b.button.get(), nullptr);
    widget.resize(144, 48);
    widget.show();
    // As a window system delivers a double click: press, release, press,
    // double click, release.
    const QPointF at(20, 20);
    const QPointF global = widget.mapToGlobal(at);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        // The left button is down during the double click event as well; only the release reports
        // it as up.
        const bool down = type != QEvent::MouseButtonRelease;
        QMouseEvent event(type, at, global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton, {});
        QApplication::sendEvent(&widget, &event);
    }
    // Five events but two releases, so two clicks: the press and the double click before the last
    // release count as one.
    EXPECT_EQ(b.clicks.size(), 2u);
}

}  // namespace
