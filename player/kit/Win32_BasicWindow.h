#pragma once
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/controls/canvas_control.h"
#include "platform/messages/qt_target.h"
#include "player/kit/WindowlessParent.h"

// A window of the player's kit: a frameless widget with an optional skin
// picture from the program's resource archive, which gives the window its
// size and its shape (every pixel neither transparent nor pure black), and
// one virtual message handler.
//
// Messages reach ProcessWindowsMessage from two places: the pointer and
// keyboard events of the widget (kit_messages.h), and messages posted to the
// window's target for ids the window routes (Route). A nonzero result means
// handled; 0 lets the default processing run as well. A message to a window
// that is gone is dropped with its payload.
//
// The window paints through an off-screen image of its client size into
// which Paint draws; InvalidateRect may be called from any thread and only
// queues a repaint. Everything else belongs to the GUI thread.
class Win32_BasicWindow : public QWidget, public WindowlessParent, public plat::gui::BackgroundSource {
public:
    // rect: left, top, right, bottom before the skin resizes the window.
    struct WindowRect {
        int left = 0, top = 0, right = 0, bottom = 0;
        bool operator==(const WindowRect&) const = default;
    };

    // Stores the values and loads the skin (null when the name is empty,
    // the archive lacks it or it does not decode). No window is shown yet.
    Win32_BasicWindow(std::string className, std::string title, WindowRect rect, QWidget* parent,
                      std::string backgroundImageName, uint32_t backgroundRequestMessage);
    ~Win32_BasicWindow() override;

    // Joins WindowRegistry, makes the window (a top-level window without a
    // parent, frameless unless resizable), gives it the skin's shape and
    // exactly its size at the rectangle's top-left corner, then shows it. A
    // skin of no pixels is dropped and the window stays as given.
    void Create(bool resizable);
    // Moves the rectangle Create uses, keeping its size.
    void PlaceAt(int left, int top) {
        rect_ = {left, top, left + rect_.right - rect_.left, top + rect_.bottom - rect_.top};
    }
    bool HasBackgroundImage() const { return !background_.isNull(); }
    const QImage& BackgroundImage() const { return background_; }

    virtual void Paint(plat::gui::Canvas& canvas);
    virtual intptr_t ProcessWindowsMessage(uint32_t message, plat::msg::WParam wParam, plat::msg::LParam lParam);

    void Show() { show(); }
    void Hide() { hide(); }
    void MoveTo(int left, int top, int right, int bottom);
    void SetTopMost(bool on);
    // The rectangle given at construction, not the present one.
    WindowRect GetRect() const { return rect_; }
    const std::string& ClassName() const { return className_; }
    uint32_t BackgroundRequestMessage() const { return backgroundRequest_; }

    // Posted messages of this id go to ProcessWindowsMessage.
    void Route(uint32_t message);
    plat::msg::QtTarget& Target() { return target_; }

    // WindowlessParent.
    plat::msg::TargetId MessageTarget() const override { return target_.Id(); }
    void InvalidateRect(const plat::gui::Rect& rect, bool erase) override;
    // BackgroundSource: the background request.
    bool DrawParentBackground(plat::gui::Canvas& canvas, const plat::gui::Rect& rectInParent) override;

    // The one dispatch of every kit window: finds the object of the widget
    // in WindowRegistry (first match) and runs its handler. *handled is
    // false (the default processing should run) when no object owns the
    // widget or the handler answered 0.
    static intptr_t WindowProcedure(const QWidget* window, uint32_t message, plat::msg::WParam wParam,
                                    plat::msg::LParam lParam, bool* handled);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // Erase the background before painting a queued rectangle (true) or
    // draw over what is there (false, the video window).
    virtual bool ErasesBackground() const { return true; }

private:
    bool Dispatch(uint32_t message, plat::msg::WParam wParam, plat::msg::LParam lParam);

    std::string className_;
    WindowRect rect_;
    QImage background_;
    uint32_t backgroundRequest_;
    plat::msg::QtTarget target_;
};

// The kit windows that exist, in the order they were created. A window
// joins in Create and leaves when destroyed, so nothing is dispatched to a
// deleted object. GUI thread only.
class WindowRegistry {
public:
    static const std::vector<Win32_BasicWindow*>& Windows();
    static void Add(Win32_BasicWindow* window);
    static void Remove(Win32_BasicWindow* window);
};
