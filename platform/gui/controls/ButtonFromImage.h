#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/gui/controls/ButtonPress.h"
#include "platform/gui/controls/canvas_control.h"

namespace plat::gui {

// A push button drawn from caller-supplied pictures: a normal and a pressed
// picture, and another pair used while the button is checked. A missing
// picture leaves a plain button frame (raised, or sunk while pressed). The
// caption is drawn centred, one pixel right and down while pressed, greyed
// and embossed when disabled. The background comes from the parent when it
// has one there, else the face colour. A click (press and release inside)
// calls the click callback; an auto-check button flips its checked state
// first. Host it in a ControlWidget and repaint after changing its state.
class ButtonFromImage : public CanvasControl {
public:
    using Picture = std::shared_ptr<const CanvasImage>;

    explicit ButtonFromImage(std::function<void()> onClick = {});

    void SetImages(Picture normal, Picture pressed);
    void SetCheckedImages(Picture normal, Picture pressed);
    // The parent that draws the background under the button; null for none.
    void SetBackgroundSource(BackgroundSource* background) { background_ = background; }
    void SetChecked(bool checked) { checked_ = checked; }
    bool IsChecked() const { return checked_; }
    // A click flips the checked state before the click callback.
    void SetAutoCheck(bool on) { autoCheck_ = on; }
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return enabled_; }
    void SetText(std::string text) { text_ = std::move(text); }
    const std::string& GetText() const { return text_; }
    // The caption's face and size; drawn centred, not bold.
    void SetFont(const std::string& family, int pixelSize);
    // The plain face and the caption colour (the widget's palette).
    void SetColors(Argb face, Argb text, Argb disabledText);
    // The normal picture's size; the outputs are left alone without one.
    void GetImageSize(int* width, int* height) const;
    // Shown pressed: pressed with the mouse still over the button.
    bool IsSelected() const { return press_.Selected(); }

    // Pixels the caption's rectangle is inset by on every side.
    static constexpr int kEdge = 2;

    void Layout(const Rect& client) override { press_.Layout(client); }
    void Draw(Canvas& canvas, const Rect& client, const Rect& rectInParent) override;
    bool MouseMove(int x, int y) override;
    bool MouseDown(int x, int y) override;
    bool MouseUp(int x, int y) override;
    bool MouseLeave() override;

private:
    void DrawFrame(Canvas& canvas, const Rect& r, bool pushed) const;

    bool checked_ = false;
    bool autoCheck_ = false;
    bool enabled_ = true;
    ButtonPress press_;
    Picture normal_, pressedPicture_, checkedNormal_, checkedPressed_;
    BackgroundSource* background_ = nullptr;
    std::string text_;
    TextStyle style_;
    Argb face_{255, 240, 240, 240};
    Argb disabledText_{255, 160, 160, 160};
    std::function<void()> onClick_;
};

}  // namespace plat::gui
