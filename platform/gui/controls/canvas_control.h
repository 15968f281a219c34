#pragma once
#include "platform/gui/canvas.h"

// A custom-drawn control in plain C++: its state, layout, hit-testing and
// drawing live here; ControlWidget paints it and forwards input. Mouse
// handlers take client coordinates and return true when the control must be
// repainted.
namespace plat::gui {

// Draws the part of a parent's background under a child's rectangle (given
// in the parent's client coordinates) into the canvas at (0, 0). False when
// the parent has nothing to draw there.
class BackgroundSource {
public:
    virtual ~BackgroundSource() = default;
    virtual bool DrawParentBackground(Canvas& canvas, const Rect& rectInParent) = 0;
};

// The part of a window's picture under rectInParent, drawn into the canvas
// at (0, 0) at the rectangle's size. The picture covers the client area
// (clientW x clientH), stretched when their sizes differ; a skin that gave
// the window its size maps one to one. False for an empty picture.
bool DrawPictureUnder(Canvas& canvas, const CanvasImage& picture, int clientW, int clientH, const Rect& rectInParent);

class CanvasControl {
public:
    virtual ~CanvasControl() = default;
    // The client rectangle changed (create and size).
    virtual void Layout(const Rect& client) = 0;
    // Draws the whole client area; rectInParent locates it for the background.
    virtual void Draw(Canvas& canvas, const Rect& client, const Rect& rectInParent) = 0;
    virtual bool MouseMove(int, int) { return false; }
    virtual bool MouseDown(int, int) { return false; }
    virtual bool MouseUp(int, int) { return false; }
    virtual bool MouseDoubleClick(int x, int y) { return MouseDown(x, y); }
    virtual bool MouseLeave() { return false; }
};

}  // namespace plat::gui
