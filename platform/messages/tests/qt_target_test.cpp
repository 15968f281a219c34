/*
 * Checks the Qt backend: messages posted from other threads or this one wait as Qt events until
 * the test spins its event loop, then reach the handler registered for their id. Each test calls
 * App first, because event delivery needs the application object. Order, owning thread, payload
 * release, direct Send and ids shared with the plain queue are covered.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "platform/messages/qt_target.h"
#include "platform/messages/queue_target.h"
#include "platform/messages/tests/spin_events.h"

namespace {

using plat::msg::LParam;
using plat::msg::Payload;
using plat::msg::QtTarget;
using plat::msg::WParam;

struct Tracked {
    // Atomic because poster threads create these objects while the owning thread deletes them.
    static inline std::atomic<int> alive{0};
    explicit Tracked(int v) : value(v) { ++alive; }
    ~Tracked() { --alive; }
    int value;
};

QCoreApplication& App() {
    // Qt keeps references to argc and argv for as long as the application lives, so they are
    // static like the application itself.
    static int argc = 1;
    static char name[] = "qt_target_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

using testsupport::SpinEventsUntil;

TEST(QtTarget, MessagesFromManyThreadsArriveOnTheOwningThreadInEachPostersOrder) {
    App();
    QtTarget target;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::map<WParam, std::vector<LParam>> seen;
    bool allOnOwner = true;
    int received = 0;
    target.On(0x541, [&](WParam w, LParam l, Payload& payload) -> intptr_t {
        // Once false it stays false, so a single delivery on a wrong thread fails the test at the
        // end.
        allOnOwner = allOnOwner && QThread::currentThread() == target.thread();
        // Grouped by the poster's number in wParam: posters may interleave freely, and only the
        // order within each one is fixed.
        seen[w].push_back(l);
        // The payload was made with the same i as lParam, which shows that each message kept its
        // own.
        EXPECT_EQ(payload.As<Tracked>()->value, static_cast<int>(l));
        ++received;
        return 0;
    });
    // Asked for here so that the target is reachable before any poster starts.
    const plat::msg::TargetId id = target.Id();
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([id, t] {
            for (int i = 0; i < kPerThread; ++i) {
                ASSERT_TRUE(plat::msg::PostMessage(id, 0x541, t, i, Payload::Of(std::make_unique<Tracked>(i))));
            }
        });
    }
    // Posting does not wait for the receiver, so all 2000 messages can be queued before the loop
    // first runs.
    for (auto& poster : posters) poster.join();
    ASSERT_TRUE(SpinEventsUntil([&] { return received == kThreads * kPerThread; }));
    EXPECT_TRUE(allOnOwner);
    for (int t = 0; t < kThreads; ++t) {
        const auto& values = seen[t];
        ASSERT_EQ(values.size(), static_cast<size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(values[i], i);
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(QtTarget, MessagesOfOneThreadKeepTheirOrderAcrossIds) {
    App();
    QtTarget target;
    std::vector<uint32_t> order;
    for (uint32_t id : {0x541u, 0x542u, 0x543u}) {
        // The id is captured by value, since the loop variable is gone when the handler runs.
        target.On(id, [&order, id](WParam, LParam, Payload&) -> intptr_t {
            order.push_back(id);
            return 0;
        });
    }
    // Differs from the order of registration and repeats 0x541, so delivery grouped or sorted by
    // id would fail.
    for (uint32_t id : {0x543u, 0x541u, 0x542u, 0x541u}) plat::msg::PostMessage(target.Id(), id, 0, 0);
    ASSERT_TRUE(SpinEventsUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<uint32_t>{0x543, 0x541, 0x542, 0x541}));
}

TEST(QtTarget, UnhandledQueuedAndLateMessagesReleaseTheirPayloads) {
    App();
    plat::msg::TargetId id = 0;
    {
        QtTarget target;
        id = target.Id();
        // No handler for this id: delivered, dropped, released.
        ASSERT_TRUE(plat::msg::PostMessage(id, 0x700, 0, 0, Payload::Of(std::make_unique<Tracked>(1))));
        // The result is not needed here: the next check reports a payload still alive after the
        // deadline.
        SpinEventsUntil([] { return Tracked::alive == 0; });
        EXPECT_EQ(Tracked::alive, 0);
        // Still queued when the target goes.
        ASSERT_TRUE(plat::msg::PostMessage(id, 0x700, 0, 0, Payload::Of(std::make_unique<Tracked>(2))));
        // No events are processed between the post and the end of the scope, so the message cannot
        // have been delivered.
        EXPECT_EQ(Tracked::alive, 1);
    }
    EXPECT_EQ(Tracked::alive, 0);
    EXPECT_FALSE(plat::msg::PostMessage(id, 0x700, 0, 0, Payload::Of(std::make_unique<Tracked>(3))));
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(QtTarget, SendRunsTheHandlerAtOnceAndReturnsItsResult) {
    App();
    QtTarget target;
    target.On(0x4A, [](WParam w, LParam l, Payload&) -> intptr_t { return static_cast<intptr_t>(w) + l; });
    // No event loop runs here: the handler is called inside Send, and 40 + 2 comes straight back.
    EXPECT_EQ(target.Send(0x4A, 40, 2), 42);
    EXPECT_EQ(target.Send(0x4B, 40, 2), 0);
}

TEST(QtTarget, RegisteredIdsAreSharedWithThePlainQueueBackend) {
    App();
    const uint32_t id = plat::msg::RegisterMessage("Kestrane2_StopServices");
    QtTarget gui;
    plat::msg::QueueTarget plain;
    int guiGot = 0;
    // Spelled in lower case on purpose: it must give the id registered above, or the post below
    // finds no handler.
    gui.On(plat::msg::RegisterMessage("kestrane2_stopservices"), [&](WParam, LParam, Payload&) -> intptr_t {
        ++guiGot;
        return 0;
    });
    plat::msg::PostMessage(gui.Id(), id, 0, 0);
    plat::msg::PostMessage(plain.Id(), id, 0, 0);
    plat::msg::Message m;
    // The plain queue holds the message as soon as PostMessage returns, so polling is enough; the
    // Qt target needs its events processed first.
    ASSERT_TRUE(plain.Get(&m, 0));
    EXPECT_EQ(m.id, id);
    ASSERT_TRUE(SpinEventsUntil([&] { return guiGot == 1; }));
}

}  // namespace
