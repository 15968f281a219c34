#pragma once
#include "platform/gui/canvas.h"
#include "platform/messages/message.h"

// The window whose client area holds windowless controls: controls post
// their messages to its target and ask it to repaint their rectangle.
class WindowlessParent {
public:
    virtual ~WindowlessParent() = default;
    virtual plat::msg::TargetId MessageTarget() const = 0;
    // Queues a repaint of the rectangle (client coordinates); callable from
    // any thread, never paints at once.
    virtual void InvalidateRect(const plat::gui::Rect& rect, bool erase) = 0;
};
