/*
 * Draws a picture button and turns mouse events into clicks. Press tracking is left to press_,
 * whose Selected state picks the pressed look in Draw, while checked_ picks which pair of pictures
 * is used. The mouse handlers return whether the button's look may have changed, and the setters
 * only store state, so the host has to repaint after them.
 */
#include "platform/gui/controls/ButtonFromImage.h"

namespace plat::gui {

namespace {
constexpr Argb kLight{255, 255, 255, 255};
constexpr Argb kShadow{255, 160, 160, 160};
constexpr Argb kDarkShadow{255, 105, 105, 105};
}  // namespace

ButtonFromImage::ButtonFromImage(std::function<void()> onClick) : onClick_(std::move(onClick)) {
    style_.family = "DejaVu Sans";
    style_.pixelSize = 12;
    style_.bold = false;
    style_.color = {255, 0, 0, 0};
    style_.horizontal = Align::Center;
    style_.vertical = Align::Center;
}

void ButtonFromImage::SetImages(Picture normal, Picture pressed) {
    normal_ = std::move(normal);
    pressedPicture_ = std::move(pressed);
}

void ButtonFromImage::SetCheckedImages(Picture normal, Picture pressed) {
    checkedNormal_ = std::move(normal);
    checkedPressed_ = std::move(pressed);
}

void ButtonFromImage::SetEnabled(bool enabled) {
    enabled_ = enabled;
    // Drops a press in progress, so that a button disabled while held down does not stay drawn as
    // pressed.
    if (!enabled) press_.Cancel();
}

void ButtonFromImage::SetFont(const std::string& family, int pixelSize) {
    style_.family = family;
    style_.pixelSize = pixelSize;
}

void ButtonFromImage::SetColors(Argb face, Argb text, Argb disabledText) {
    face_ = face;
    style_.color = text;
    disabledText_ = disabledText;
}

void ButtonFromImage::GetImageSize(int* width, int* height) const {
    if (!normal_) return;
    if (width) *width = normal_->Width();
    if (height) *height = normal_->Height();
}

// Draws one-pixel edges inside r, the bottom and right ones last, so they own the shared corners.
// For a raised 10 by 10 frame at 0,0, row 0 and column 0 are light, row 9 and column 9 dark, and
// row 8 and column 8 carry the softer shadow from 1 to 8.
void ButtonFromImage::DrawFrame(Canvas& canvas, const Rect& r, bool pushed) const {
    if (r.w < 2 || r.h < 2) return;
    const Argb topLeft = pushed ? kDarkShadow : kLight;
    const Argb bottomRight = pushed ? kLight : kDarkShadow;
    canvas.FillRect({r.x, r.y, r.w, 1}, topLeft);
    canvas.FillRect({r.x, r.y, 1, r.h}, topLeft);
    canvas.FillRect({r.x, r.y + r.h - 1, r.w, 1}, bottomRight);
    canvas.FillRect({r.x + r.w - 1, r.y, 1, r.h}, bottomRight);
    if (!pushed && r.w > 4 && r.h > 4) {
        canvas.FillRect({r.x + 1, r.y + r.h - 2, r.w - 2, 1}, kShadow);
        canvas.FillRect({r.x + r.w - 2, r.y + 1, 1, r.h - 2}, kShadow);
    }
}

void ButtonFromImage::Draw(Canvas& canvas, const Rect& client, const Rect& rectInParent) {
    // The face colour fills in both when no background source is set and when the source reports
    // that it drew nothing.
    if (!background_ || !background_->DrawParentBackground(canvas, rectInParent)) canvas.FillRect(client, face_);

    const bool selected = IsSelected();
    const Picture& normal = checked_ ? checkedNormal_ : normal_;
    const Picture& pressed = checked_ ? checkedPressed_ : pressedPicture_;
    // There is no fallback between pictures: a button with only a normal picture shows the sunk
    // frame while pressed.
    const Picture& picture = selected ? pressed : normal;
    if (picture && !picture->Empty()) {
        canvas.DrawImage(*picture, client);
    } else {
        DrawFrame(canvas, client, selected);
    }

    if (text_.empty()) return;
    // A 100 by 40 client at 0,0 gives a caption area of 96 by 36 at 2,2; while pressed it moves to
    // 3,3 and keeps its size.
    Rect layout{client.x + kEdge, client.y + kEdge, client.w - 2 * kEdge, client.h - 2 * kEdge};
    if (selected) {
        layout.x += 1;
        layout.y += 1;
    }
    if (enabled_) {
        canvas.DrawText(text_, layout, style_);
        return;
    }
    // Disabled: an embossed grey caption, a light copy one pixel down and right
    // under the grey one.
    TextStyle style = style_;
    style.color = kLight;
    canvas.DrawText(text_, {layout.x + 1, layout.y + 1, layout.w, layout.h}, style);
    style.color = disabledText_;
    canvas.DrawText(text_, layout, style);
}

// No hover picture: only a held button changes with the mouse.
bool ButtonFromImage::MouseMove(int x, int y) { return press_.Move(x, y) && press_.Pressed(); }

bool ButtonFromImage::MouseDown(int x, int y) { return press_.Down(x, y, enabled_); }

bool ButtonFromImage::MouseUp(int x, int y) {
    bool clicked = false;
    if (!press_.Up(x, y, &clicked)) return false;
    if (clicked && enabled_) {
        // Flipped before the callback, so that IsChecked already gives the new state there.
        if (autoCheck_) checked_ = !checked_;
        if (onClick_) onClick_();
    }
    return true;
}

// Leaving needs a repaint only while the button is held, since there is no hover look to remove.
bool ButtonFromImage::MouseLeave() { return press_.Leave() && press_.Pressed(); }

}  // namespace plat::gui
