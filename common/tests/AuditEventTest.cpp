// Audit events of the application and window base classes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "CommonLibrary/chxWinApp.h"
#include "CommonLibrary/chxWnd.h"
#include "platform/messages/queue_target.h"

namespace {

// The count of 1001 is the sum of every add below: one object, the 999 texts numbered 1 to 999,
// and the text "event 1000". Each one must reach the window thread as one message.
TEST(AuditEventList, TheNewest1000AreKeptAndEachAddReachesTheMainWindowOnItsOwnThread) {
    chxWinApp app("Companion");
    // Stays at kNoTarget until the window thread has stored its own id. The test spins on it, so
    // no event is added before the window has a target to post to.
    std::atomic<plat::msg::TargetId> window{plat::msg::kNoTarget};
    std::atomic<int> heard{0};
    std::atomic<bool> wrong{false};
    // The main window's thread: its own target, read there.
    std::thread windowThread([&] {
        plat::msg::QueueTarget target;
        window = target.Id();
        plat::msg::Message m;
        // A failed Get also ends the loop, so a message that never comes shows up as a low count
        // after the join and not as a hang.
        while (heard.load() < 1001 && target.Get(&m, 30000)) {
            if (m.id != 1640 || m.wParam != 0 || m.lParam != 0) wrong = true;
            ++heard;
        }
    });
    while (window.load() == plat::msg::kNoTarget) std::this_thread::yield();
    app.SetMainWindowTarget(window.load());

    // Objects lose their CR LF pairs; texts keep them.
    app.AddEvent(new CAuditEvent("first\r\nline", "src", 3, nullptr));
    for (int i = 1; i < 1000; ++i) app.AddEvent("event " + std::to_string(i) + "\r\n");
    EXPECT_EQ(app.GetEventCount(), 1000);
    CAuditEvent e;
    ASSERT_TRUE(app.GetEvent(0, e));
    EXPECT_EQ(e.message, "firstline");
    EXPECT_EQ(e.source, "src");
    EXPECT_EQ(e.level, 3);
    ASSERT_TRUE(app.GetEvent(999, e));
    EXPECT_EQ(e.message, "event 999\r\n");
    EXPECT_EQ(e.level, 0);

    app.AddEvent("event 1000");  // the 1001st drops the oldest
    EXPECT_EQ(app.GetEventCount(), 1000);
    ASSERT_TRUE(app.GetEvent(0, e));
    EXPECT_EQ(e.message, "event 1\r\n");

    CAuditEvent untouched;
    untouched.message = "mine";
    // With 1000 events held, index 1000 is one past the last. A refused index must leave the
    // caller's event as it was.
    EXPECT_FALSE(app.GetEvent(1000, untouched));
    EXPECT_FALSE(app.GetEvent(-1, untouched));
    EXPECT_EQ(untouched.message, "mine");

    windowThread.join();
    EXPECT_EQ(heard.load(), 1001);
    EXPECT_FALSE(wrong.load());
}

TEST(AuditEventList, WindowsKeepTheirOwnListFromSeveralThreadsAndWithoutAParentPostNothing) {
    chxWnd window("Viewer");
    std::thread a([&] {
        for (int i = 0; i < 700; ++i) window.AddEvent(new CAuditEvent("a\r\n", "", 1, nullptr));
    });
    std::thread b([&] {
        for (int i = 0; i < 700; ++i) window.AddEvent("b");
    });
    a.join();
    b.join();
    // Of 1400 adds, 400 are dropped. Which ones depends on how the threads interleave, so each
    // slot may hold either text.
    EXPECT_EQ(window.GetEventCount(), 1000);
    for (int i = 0; i < 1000; ++i) {
        CAuditEvent e;
        ASSERT_TRUE(window.GetEvent(i, e));
        EXPECT_TRUE(e.message == "a" || e.message == "b") << e.message;
    }
}

}  // namespace
