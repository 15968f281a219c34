/*
 * Draws a button from one picture per state and reports clicks with the control's id. LoadImages
 * fills the pictures through the loader, CurrentFace picks one from the enabled, active and mouse
 * state, and Draw paints it over the parent's background. The mouse handlers leave press tracking
 * to press_ and return its answer as the repaint request.
 */
#include "platform/gui/controls/chxButton.h"

namespace plat::gui {

namespace {
// Indexed by the Face value, so the order here must follow that enum.
constexpr const char* kSuffix[] = {".png", "-over.png", "-pressed.png", "-active.png", "-grey.png",
                                   "-activepressed.png"};
}

chxButton::chxButton(std::string baseName, int controlId, PictureLoader loader, BackgroundSource* background,
                     std::function<void(int)> onClick)
    : controlId_(controlId), loader_(std::move(loader)), background_(background), onClick_(std::move(onClick)) {
    LoadImages(baseName);
}

std::string chxButton::FileFor(const std::string& baseName, Face face) {
    return baseName + kSuffix[static_cast<int>(face)];
}

void chxButton::LoadImages(const std::string& baseName) {
    baseName_ = baseName;
    for (int i = 0; i < static_cast<int>(Face::Count); ++i) {
        // Without a loader every picture is null and Draw falls back to the plain face.
        pictures_[i] = loader_ ? loader_(FileFor(baseName, static_cast<Face>(i))) : nullptr;
    }
    const Picture& normal = pictures_[static_cast<int>(Face::Normal)];
    // The normal picture alone sets the button's picture size, which is 0 by 0 when it is missing.
    pictureWidth_ = normal ? normal->Width() : 0;
    pictureHeight_ = normal ? normal->Height() : 0;
}

// The order of tests is the priority: disabled hides everything else, and an active button shows
// no hover face.
chxButton::Face chxButton::CurrentFace() const {
    if (!enabled_) return Face::Disabled;
    if (press_.Selected()) return active_ ? Face::ActivePressed : Face::Pressed;
    if (active_) return Face::Active;
    return press_.Over() ? Face::Hover : Face::Normal;
}

void chxButton::Draw(Canvas& canvas, const Rect& client, const Rect& rectInParent) {
    if (background_) background_->DrawParentBackground(canvas, rectInParent);
    const Picture& picture = pictures_[static_cast<int>(CurrentFace())];
    // When only this state's picture is missing or empty, nothing is drawn in its place and the
    // background shows; the plain face needs all of them to be null.
    if (picture && !picture->Empty()) {
        canvas.DrawImage(*picture, client);
    } else if (!HasAnyPicture()) {
        // No picture at all: a plain face, so the button can still be found.
        const Face face = CurrentFace();
        const bool down = face == Face::Pressed || face == Face::ActivePressed;
        canvas.FillRect(client, active_ ? Argb{255, 250, 200, 80} : Argb{255, down ? uint8_t(180) : uint8_t(215), 215, 220});
        canvas.DrawRect({client.x, client.y, client.w - 1, client.h - 1}, {255, 90, 90, 100});
        TextStyle style;
        style.family = "DejaVu Sans";
        style.pixelSize = 16;
        style.color = {255, 200, 30, 30};
        style.horizontal = Align::Center;
        style.vertical = Align::Center;
        canvas.DrawText(active_ ? "STOP" : "REC", client, style);
    }
    if (hasFocus_ && showFocus_) canvas.DrawRect({client.x + 2, client.y + 2, client.w - 5, client.h - 5}, {255, 0, 0, 0});
    if (drawBorder_) canvas.DrawRect({client.x, client.y, client.w - 1, client.h - 1}, {200, 50, 250, 50});
}

bool chxButton::HasAnyPicture() const {
    for (const auto& p : pictures_) {
        if (p) return true;
    }
    return false;
}

bool chxButton::MouseMove(int x, int y) { return press_.Move(x, y); }

bool chxButton::MouseDown(int x, int y) { return press_.Down(x, y, enabled_); }

bool chxButton::MouseUp(int x, int y) {
    bool clicked = false;
    if (!press_.Up(x, y, &clicked)) return false;
    // enabled_ is tested again because the button may have been disabled while held. A release
    // outside makes no click but still repaints, since the press has ended.
    if (clicked && enabled_ && onClick_) onClick_(controlId_);
    return true;
}

bool chxButton::MouseLeave() { return press_.Leave(); }

}  // namespace plat::gui
