#pragma once
#include <cstdint>

#include "platform/gui/canvas.h"
#include "platform/gui/controls/canvas_control.h"
#include "player/kit/WindowlessParent.h"

// A control that is not a window: it knows a rectangle of its parent's
// client area, draws itself into the parent's off-screen image, tests
// pointer positions itself (client coordinates) and reports by posting
// (message, control id, 0) to the parent's target. The parent draws every
// control on each paint and hands every pointer event to every control.
//
// As a CanvasControl it is drawn on a canvas in the parent's client
// coordinates; its mouse handlers always ask for a repaint.
class Win32_WindowlessBase : public plat::gui::CanvasControl {
public:
    // parent may be null: such a control is never invalidated and posts
    // nothing.
    Win32_WindowlessBase(WindowlessParent* parent, int x, int y, int width, int height, int controlId);
    ~Win32_WindowlessBase() override;

    // Queues a repaint of the control's rectangle (erasing); any thread.
    virtual void Invalidate();
    // Moves the control, then invalidates the new rectangle only.
    virtual void SetPosition(int x, int y, int width, int height);
    virtual void OnMouseMove(int x, int y) = 0;
    virtual void OnLeftButtonDown(int x, int y) = 0;
    virtual void OnLeftButtonUp(int x, int y) = 0;
    virtual int GetControlId() const { return controlId_; }
    virtual void SetControlId(int id) { controlId_ = id; }
    virtual void Draw(plat::gui::Canvas& canvas) = 0;
    // [x, x + width) by [y, y + height).
    virtual bool HitTest(int x, int y) const;

    plat::gui::Rect GetRect() const { return {x_, y_, width_, height_}; }
    WindowlessParent* GetParent() const { return parent_; }

    // CanvasControl: the canvas is in the parent's client coordinates.
    void Layout(const plat::gui::Rect&) override {}
    void Draw(plat::gui::Canvas& canvas, const plat::gui::Rect&, const plat::gui::Rect&) override { Draw(canvas); }
    bool MouseMove(int x, int y) override;
    bool MouseDown(int x, int y) override;
    bool MouseUp(int x, int y) override;

protected:
    // PostMessage(parent's target, message, control id, 0).
    void Post(uint32_t message) const;
    void InvalidateRect(const plat::gui::Rect& rect, bool erase) const;

private:
    WindowlessParent* parent_;
    int controlId_;
    int x_, y_, width_, height_;
};
