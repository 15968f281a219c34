/*
 * Implements a momentary and a latching image button on top of the windowless base. Press and
 * Release change only the look and queue a repaint; the Notify methods post the messages. The
 * momentary button decides everything on release, whereas the latching one switches its latch on
 * the press and picks the message on the release.
 */
#include "player/kit/Win32_WindowlessButton.h"

#include "player/kit/kit_images.h"

Win32_WindowlessButton::Win32_WindowlessButton(WindowlessParent* parent, int x, int y, int width, int height,
                                               int controlId)
    : Win32_WindowlessBase(parent, x, y, width, height, controlId) {}

void Win32_WindowlessButton::OnLeftButtonDown(int x, int y) {
    if (HitTest(x, y)) Press();
    Invalidate();
}

void Win32_WindowlessButton::OnLeftButtonUp(int x, int y) {
    // IsPressed must be read before Release clears it. Release then runs wherever the pointer is,
    // so a button dragged off still comes up.
    if (HitTest(x, y) && IsPressed()) NotifyClick();
    Release();
    Invalidate();
}

void Win32_WindowlessButton::Draw(plat::gui::Canvas& canvas) {
    const plat::gui::CanvasImage* image = GetImage(pressed_);
    if (image) canvas.DrawImage(*image, GetRect());
}

bool Win32_WindowlessButton::LoadImages(const std::string& normalImage, const std::string& pressedImage,
                                        uint32_t clickMessage) {
    clickMessage_ = clickMessage;
    SetImages(LoadArchiveImage(normalImage), LoadArchiveImage(pressedImage));
    return true;
}

// No repaint is queued here; new pictures show at the next paint.
void Win32_WindowlessButton::SetImages(Picture normal, Picture pressed) {
    normalImage_ = std::move(normal);
    pressedImage_ = std::move(pressed);
}

void Win32_WindowlessButton::Press() {
    pressed_ = true;
    Invalidate();
}

void Win32_WindowlessButton::Release() {
    pressed_ = false;
    Invalidate();
}

void Win32_WindowlessButton::NotifyClick() { Post(clickMessage_); }

Win32_WindowlessPushButton::Win32_WindowlessPushButton(WindowlessParent* parent, int x, int y, int width,
                                                       int height, int controlId)
    : Win32_WindowlessButton(parent, x, y, width, height, controlId) {}

void Win32_WindowlessPushButton::OnLeftButtonDown(int x, int y) {
    if (!HitTest(x, y)) return;
    downInside_ = true;
    if (latched_) {
        latched_ = false;  // the pressed picture stays until the release
    } else {
        latched_ = true;
        Press();
    }
    Invalidate();
}

void Win32_WindowlessPushButton::OnLeftButtonUp(int x, int y) {
    // Only a release that ends a press inside is a click: a drag that
    // started elsewhere and ends here neither plays nor pauses.
    const bool pressedHere = downInside_;
    // Cleared before the early return, so a release outside also ends the press and cannot count
    // towards a later one.
    downInside_ = false;
    if (!HitTest(x, y) || !pressedHere) return;
    // The press has already switched the latch: true here means this click latched the button,
    // false that it unlatched it and the normal picture is now due.
    if (latched_) {
        NotifyClick();
    } else {
        Release();
        NotifyRelease();
    }
    Invalidate();
}

bool Win32_WindowlessPushButton::LoadImages(const std::string& normalImage, const std::string& pressedImage,
                                            uint32_t latchMessage, uint32_t unlatchMessage) {
    // The latch message is stored as the base's click message, which is what NotifyClick posts.
    Win32_WindowlessButton::LoadImages(normalImage, pressedImage, latchMessage);
    unlatchMessage_ = unlatchMessage;
    return true;
}

void Win32_WindowlessPushButton::NotifyRelease() { Post(unlatchMessage_); }
