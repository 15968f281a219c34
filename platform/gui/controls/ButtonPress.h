#pragma once
#include "platform/gui/canvas.h"

namespace plat::gui {

// The mouse state of a push button: whether the mouse is over it and whether
// the left button went down on it. A release counts as a click only when the
// press began inside and ends inside; moving off while held and back again
// still clicks, as system buttons do.
class ButtonPress {
public:
    void Layout(const Rect& client) { client_ = client; }
    // True when the mouse crossed the button's edge.
    bool Move(int x, int y) {
        const bool over = client_.Contains(x, y);
        if (over == over_) return false;
        over_ = over;
        return true;
    }
    // True when the press began on the button (and it is enabled).
    bool Down(int x, int y, bool enabled) {
        if (!enabled || !client_.Contains(x, y)) return false;
        pressed_ = over_ = true;
        return true;
    }
    // Ends a press; true when there was one. *clicked: released inside.
    bool Up(int x, int y, bool* clicked) {
        *clicked = false;
        if (!pressed_) return false;
        pressed_ = false;
        *clicked = client_.Contains(x, y);
        return true;
    }
    // True when the mouse was over the button.
    bool Leave() {
        if (!over_) return false;
        over_ = false;
        return true;
    }
    void Cancel() { pressed_ = false; }
    bool Over() const { return over_; }
    bool Pressed() const { return pressed_; }
    // Held down with the mouse over it: drawn pushed.
    bool Selected() const { return pressed_ && over_; }

private:
    Rect client_;
    bool over_ = false;
    bool pressed_ = false;
};

}  // namespace plat::gui
