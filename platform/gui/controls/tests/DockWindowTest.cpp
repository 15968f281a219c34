/*
 * Checks a dock window against a live frame widget: where it sits, when it follows the frame and
 * what it posts. A test gives the window a rectangle, docks it, moves the frame or sends mouse
 * events, then reads back position and state. Notifications go to a queue target that the test
 * empties itself, so messages can be compared by id and order.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "platform/gui/controls/chxDockWnd.h"
#include "platform/gui/controls/tests/test_app.h"
#include "platform/messages/queue_target.h"

namespace {

using plat::gui::chxDockWnd;

TEST(DockWindow, FollowsWhileDockedAndStaysWhereDraggedUntilDoubleClicked) {
    TestApp();
    QWidget frame;
    frame.setGeometry(100, 100, 300, 200);
    frame.show();
    auto dock = std::make_unique<chxDockWnd>(&frame);
    // right() is left + width - 1, so one more gives the first column past the frame.
    const QRect beside(frame.frameGeometry().right() + 1, frame.frameGeometry().top(), 320, 240);
    bool changed = false;
    dock->SetDockRect(beside, &changed);
    EXPECT_TRUE(changed);
    // The same rectangle again has to write false over the true that the first call left in
    // changed.
    dock->SetDockRect(beside, &changed);
    EXPECT_FALSE(changed);
    dock->Dock();
    EXPECT_TRUE(dock->IsDocked());
    EXPECT_EQ(dock->pos(), beside.topLeft());
    EXPECT_EQ(dock->size(), QSize(320, 240));

    const QPoint start = frame.frameGeometry().topLeft();
    frame.move(start + QPoint(50, 30));
    EXPECT_EQ(dock->pos(), beside.topLeft() + QPoint(50, 30));
    EXPECT_TRUE(dock->isVisible());

    // A press anywhere undocks; the window no longer follows.
    QTest::mousePress(dock.get(), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(dock.get(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(dock->IsDocked());
    const QPoint dropped = dock->pos();
    frame.move(10, 10);
    EXPECT_EQ(dock->pos(), dropped);

    QTest::mouseDClick(dock.get(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(dock->IsDocked());
    // Docking again measures from the frame's present corner, not the old screen place: an offset
    // of (300, 0) with the frame at (10, 10) gives (310, 10).
    EXPECT_EQ(dock->pos(), frame.frameGeometry().topLeft() + (beside.topLeft() - start));
}

TEST(DockWindow, TwoWindowsOfOneFrameShareOneWatcher) {
    TestApp();
    // Later counts are compared with this one, so windows alive elsewhere in the process do not
    // matter.
    const int before = chxDockWnd::WatcherCount();
    QWidget frame;
    auto a = std::make_unique<chxDockWnd>(&frame);
    auto b = std::make_unique<chxDockWnd>(&frame);
    EXPECT_EQ(chxDockWnd::WatcherCount(), before + 1);
    a.reset();
    // The watcher must outlive the first window, because the second still depends on it.
    EXPECT_EQ(chxDockWnd::WatcherCount(), before + 1);
    b.reset();
    EXPECT_EQ(chxDockWnd::WatcherCount(), before);
}

TEST(DockWindow, DockAndUndockArePostedToTheNotifyTarget) {
    TestApp();
    QWidget frame;
    frame.show();
    plat::msg::QueueTarget target;
    chxDockWnd dock(&frame);
    bool changed = false;
    dock.SetDockRect(QRect(400, 0, 100, 100), &changed, target.Id(), 0x601, 0x602);
    dock.Dock();
    dock.Dock();  // already docked: nothing
    dock.UnDock();
    std::vector<uint32_t> ids;
    plat::msg::Message m;
    while (target.Get(&m, 0)) ids.push_back(m.id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{0x601, 0x602}));
}

TEST(DockWindow, TheLibraryFormFollowsItsRectangleAndPostsWithItsOwnHandle) {
    TestApp();
    QWidget frame;
    frame.setGeometry(200, 150, 300, 200);
    frame.show();
    plat::msg::QueueTarget target;
    chxDockWnd dock(target.Id(), 0x701, 0x702);
    EXPECT_EQ(dock.GetHookedHWND(), nullptr);
    dock.Init(&frame);
    EXPECT_EQ(dock.GetHookedHWND(), &frame);

    // An empty rectangle moves the window but posts no dock message, and an
    // undocked window posts no undock message.
    dock.UnDock();
    dock.Dock();
    plat::msg::Message m;
    EXPECT_FALSE(target.Get(&m, 0));
    dock.UnDock();
    // This message shows that docking with an empty rectangle did count as docked, although it
    // posted nothing.
    ASSERT_TRUE(target.Get(&m, 0));
    EXPECT_EQ(m.id, 0x702u);
    EXPECT_EQ(m.wParam, reinterpret_cast<plat::msg::WParam>(&dock));

    // Both corners belong to a QRect, so the width is 209 - 10 + 1 = 200 and the height 139 - 40 +
    // 1 = 100. The rectangle here is relative to the frame's corner, not to the screen.
    dock.SetDockRect(QRect(QPoint(10, 40), QPoint(209, 139)));  // (10, 40, 210, 140)
    dock.Dock();
    ASSERT_TRUE(target.Get(&m, 0));
    EXPECT_EQ(m.id, 0x701u);
    EXPECT_EQ(m.wParam, reinterpret_cast<plat::msg::WParam>(&dock));
    EXPECT_EQ(dock.pos(), frame.frameGeometry().topLeft() + QPoint(10, 40));
    EXPECT_EQ(dock.size(), QSize(200, 100));
    frame.move(frame.pos() + QPoint(35, 5));
    EXPECT_EQ(dock.pos(), frame.frameGeometry().topLeft() + QPoint(10, 40));
    EXPECT_TRUE(dock.isVisible());
}

}  // namespace
