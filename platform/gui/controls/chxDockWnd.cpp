/*
 * Keeps a tool window at a fixed offset from another window. A registry maps each followed widget
 * to one event filter, whose move and resize events reach the windows through ProcessHookedMove; a
 * docked one then goes to its place with MoveToDock. Pressing the left button undocks and starts a
 * drag, and a double click docks again. The rectangle is kept as an offset from the followed
 * frame, so a move of that frame needs no new rectangle.
 */
#include "platform/gui/controls/chxDockWnd.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace plat::gui {

namespace {

// Watches one followed window's moves for every dock window that follows it.
class MoveWatcher : public QObject {
public:
    explicit MoveWatcher(QWidget* followed) : followed_(followed) { followed->installEventFilter(this); }
    // The QPointer reads null once the followed widget has been destroyed, so the filter is taken
    // off a living widget only.
    ~MoveWatcher() override {
        if (followed_) followed_->removeEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == followed_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
            // A copy: a dock window may go away while it is told.
            const auto windows = windows_;
            for (chxDockWnd* w : windows) w->ProcessHookedMove();
        }
        // Returning false lets the followed widget handle the event itself; the filter only
        // observes.
        return false;
    }
    std::vector<chxDockWnd*> windows_;

private:
    QPointer<QWidget> followed_;
};

std::map<QWidget*, std::unique_ptr<MoveWatcher>>& Registry() {
    static std::map<QWidget*, std::unique_ptr<MoveWatcher>> registry;
    return registry;
}

}  // namespace

// Qt::Tool makes this a top-level window although it has a parent, so move() takes screen
// coordinates. Without WA_QuitOnClose it does not keep the application running once the other
// windows are closed.
chxDockWnd::chxDockWnd(QWidget* followed) : QWidget(followed, Qt::Tool), followed_(followed) {
    setAttribute(Qt::WA_QuitOnClose, false);
    if (followed_) AddHookObject(this);
}

chxDockWnd::chxDockWnd(plat::msg::TargetId notify, uint32_t dockMessage, uint32_t undockMessage, QWidget* parent)
    : chxDockWnd(parent) {
    notify_ = notify;
    dockMessage_ = dockMessage;
    undockMessage_ = undockMessage;
}

chxDockWnd::~chxDockWnd() { RemoveHookObject(this); }

// Ignored once something is followed, so a window is not listed twice and cannot change to another
// widget.
void chxDockWnd::Init(QWidget* hooked) {
    if (followed_ != nullptr || hooked == nullptr) return;
    followed_ = hooked;
    AddHookObject(this);
}

void chxDockWnd::AddHookObject(chxDockWnd* window) {
    auto& entry = Registry()[window->followed_];
    if (!entry) entry = std::make_unique<MoveWatcher>(window->followed_);
    entry->windows_.push_back(window);
}

// Searches the lists for the window instead of using followed_ as the key, so a window that was
// never registered is simply not found. Erasing the map entry destroys its watcher and invalidates
// the iterator, hence the return straight after.
void chxDockWnd::RemoveHookObject(chxDockWnd* window) {
    auto& registry = Registry();
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        auto& list = it->second->windows_;
        auto found = std::find(list.begin(), list.end(), window);
        if (found == list.end()) continue;
        list.erase(found);
        if (list.empty()) registry.erase(it);
        return;
    }
}

int chxDockWnd::WatcherCount() { return static_cast<int>(Registry().size()); }

void chxDockWnd::SetDockRect(const QRect& rect, bool* changed, plat::msg::TargetId notify, uint32_t dockMessage,
                             uint32_t undockMessage) {
    // The target and messages are replaced even when the rectangle turns out unchanged; leaving
    // these arguments out clears them.
    notify_ = notify;
    dockMessage_ = dockMessage;
    undockMessage_ = undockMessage;
    // With the followed frame at (400, 100), a rectangle at (700, 130) is stored with the offset
    // (300, 30).
    const QPoint origin = followed_ ? followed_->frameGeometry().topLeft() : QPoint(0, 0);
    const QRect relative(rect.topLeft() - origin, rect.size());
    if (relative == dockRect_) {
        if (changed) *changed = false;
        return;
    }
    if (changed) *changed = true;
    dockRect_ = relative;
}

void chxDockWnd::Dock() {
    if (docked_) return;
    docked_ = true;
    // Ends the drag that the first press of a double click began; otherwise the next mouse move
    // would pull the docked window away.
    framePressed_ = false;
    MoveToDock();
    if (notify_ != plat::msg::kNoTarget && dockMessage_ && !dockRect_.isEmpty()) {
        plat::msg::PostMessage(notify_, dockMessage_, reinterpret_cast<plat::msg::WParam>(this), 0);
    }
}

void chxDockWnd::UnDock() {
    if (!docked_) return;
    docked_ = false;
    if (notify_ != plat::msg::kNoTarget && undockMessage_) {
        plat::msg::PostMessage(notify_, undockMessage_, reinterpret_cast<plat::msg::WParam>(this), 0);
    }
}

void chxDockWnd::MoveToDock() {
    const QPoint origin = followed_ ? followed_->frameGeometry().topLeft() : QPoint(0, 0);
    // The dock rectangle is the outer frame; Qt places a window by its frame.
    move(origin + dockRect_.topLeft());
    resize(dockRect_.size());
}

void chxDockWnd::ProcessHookedMove() {
    if (!docked_) return;
    // A docked window that was hidden reappears when the followed window moves or is resized.
    if (isHidden()) show();
    MoveToDock();
}

void chxDockWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(100, 200, 120));
    painter.fillRect(QRect(0, 0, width(), 8), QColor(200, 20, 20));
}

void chxDockWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    framePressed_ = true;
    setCursor(Qt::SizeAllCursor);
    // The grip point inside the frame; subtracting it from the cursor position in mouseMoveEvent
    // keeps the window from jumping to the cursor.
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    UnDock();
}

void chxDockWnd::mouseMoveEvent(QMouseEvent* event) {
    if (!framePressed_ || !(event->buttons() & Qt::LeftButton)) return;
    move(event->globalPosition().toPoint() - dragOffset_);
}

void chxDockWnd::mouseReleaseEvent(QMouseEvent*) {
    framePressed_ = false;
    unsetCursor();
}

void chxDockWnd::mouseDoubleClickEvent(QMouseEvent*) { Dock(); }

}  // namespace plat::gui
