#pragma once
#include <QRect>
#include <QWidget>
#include <cstdint>

#include "platform/messages/message_target.h"

namespace plat::gui {

// A tool window that can be docked to a rectangle beside the window it
// follows (its parent at creation): while docked it moves with that window.
// Dragging it by any point undocks it; a double click docks it again. Dock
// and undock are posted to a notify target when set, with the dock window's
// own handle (this widget) as wParam: a dock message only when the dock
// rectangle is not empty, an undock message only when the window was docked.
// All dock windows of one followed window share one move watcher, removed
// with the last of them. GUI thread only.
class chxDockWnd : public QWidget {
public:
    explicit chxDockWnd(QWidget* followed);
    // The common library's form: the notify target and the two messages
    // given first; the parent (may be null, then Init) is followed.
    chxDockWnd(plat::msg::TargetId notify, uint32_t dockMessage, uint32_t undockMessage, QWidget* parent = nullptr);
    ~chxDockWnd() override;

    // Follows hooked from now on (when it follows nothing yet).
    void Init(QWidget* hooked);
    // The dock rectangle as given: left, top, right and bottom relative to
    // the followed window's frame; used at the next move to the dock.
    void SetDockRect(const QRect& relative) { dockRect_ = relative; }
    QWidget* GetHookedHWND() const { return followed_; }

    // rect in screen coordinates; stored relative to the followed window's
    // frame. *changed is false (and nothing stored) when it equals the
    // stored rectangle.
    void SetDockRect(const QRect& rect, bool* changed, plat::msg::TargetId notify = plat::msg::kNoTarget,
                     uint32_t dockMessage = 0, uint32_t undockMessage = 0);
    void Dock();
    void UnDock();
    void MoveToDock();
    bool IsDocked() const { return docked_; }
    QWidget* GetHookedWidget() const { return followed_; }
    // The followed window moved (called by the shared watcher).
    void ProcessHookedMove();
    // How many move watchers exist (one per followed window), for tests.
    static int WatcherCount();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    static void AddHookObject(chxDockWnd* window);
    static void RemoveHookObject(chxDockWnd* window);

    QWidget* followed_;
    plat::msg::TargetId notify_ = plat::msg::kNoTarget;
    uint32_t dockMessage_ = 0, undockMessage_ = 0;
    bool docked_ = false;
    bool framePressed_ = false;
    QRect dockRect_;  // offset from the followed frame's top-left, with the size
    QPoint dragOffset_;
};

}  // namespace plat::gui
