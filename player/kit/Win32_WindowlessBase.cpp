/*
 * Turns pointer events and repaint requests of a windowless control into calls on its handlers and
 * its parent. Mouse events go to the derived class's handlers, while Post and InvalidateRect go
 * out through the parent and do nothing when it is null.
 */
#include "player/kit/Win32_WindowlessBase.h"

#include "platform/messages/message_target.h"

Win32_WindowlessBase::Win32_WindowlessBase(WindowlessParent* parent, int x, int y, int width, int height,
                                           int controlId)
    : parent_(parent), controlId_(controlId), x_(x), y_(y), width_(width), height_(height) {}

Win32_WindowlessBase::~Win32_WindowlessBase() = default;

void Win32_WindowlessBase::Invalidate() { InvalidateRect(GetRect(), true); }

void Win32_WindowlessBase::SetPosition(int x, int y, int width, int height) {
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    Invalidate();
}

bool Win32_WindowlessBase::HitTest(int x, int y) const { return GetRect().Contains(x, y); }

// The handler runs wherever the pointer is, and the result is true even outside the rectangle;
// derived classes do their own hit test.
bool Win32_WindowlessBase::MouseMove(int x, int y) {
    OnMouseMove(x, y);
    return true;
}

bool Win32_WindowlessBase::MouseDown(int x, int y) {
    OnLeftButtonDown(x, y);
    return true;
}

bool Win32_WindowlessBase::MouseUp(int x, int y) {
    OnLeftButtonUp(x, y);
    return true;
}

void Win32_WindowlessBase::Post(uint32_t message) const {
    // The id travels as the first parameter, so one parent can tell apart controls that share a
    // message.
    if (parent_) {
        plat::msg::PostMessage(parent_->MessageTarget(), message, static_cast<plat::msg::WParam>(controlId_), 0);
    }
}

void Win32_WindowlessBase::InvalidateRect(const plat::gui::Rect& rect, bool erase) const {
    if (parent_) parent_->InvalidateRect(rect, erase);
}
