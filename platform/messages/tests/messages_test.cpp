/*
 * Checks posting, queueing and name registration through the plain-queue backend, without an event
 * loop. Messages go in through PostMessage and come out through Get or Dispatch, some of them
 * posted from other threads. Payload ownership is checked with a shared count of live objects,
 * which has to be back at zero when a test ends, because the next one compares it with absolute
 * numbers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages/message_target.h"
#include "platform/messages/queue_target.h"

namespace {

using plat::msg::Message;
using plat::msg::Payload;
using plat::msg::QueueTarget;

// Counts how many of its kind are alive, so a test sees a payload released.
struct Tracked {
    static inline std::atomic<int> alive{0};
    explicit Tracked(int v) : value(v) { ++alive; }
    ~Tracked() { --alive; }
    int value;
};

TEST(Messages, PostedMessagesArriveInOrderWithTheirNumbers) {
    QueueTarget target;
    for (int i = 0; i < 5; ++i) {
        // The loop posts 0x400 with 0 and 0 first and 0x404 with 4 and -4 last, so a swapped or
        // reordered field shows.
        ASSERT_TRUE(plat::msg::PostMessage(target.Id(), 0x400 + i, i, -i));
    }
    EXPECT_EQ(target.Pending(), 5u);
    for (int i = 0; i < 5; ++i) {
        Message m;
        ASSERT_TRUE(target.Get(&m, 0));
        EXPECT_EQ(m.target, target.Id());
        EXPECT_EQ(m.id, 0x400u + i);
        EXPECT_EQ(m.wParam, static_cast<plat::msg::WParam>(i));
        EXPECT_EQ(m.lParam, -i);
    }
    Message none;
    EXPECT_FALSE(target.Get(&none, 0));
}

TEST(Messages, GetWaitsForAPostFromAnotherThread) {
    QueueTarget target;
    const auto id = target.Id();
    // The thread may post before or after Get starts to wait; both must work. It holds the id, not
    // the target.
    std::thread poster([id] { plat::msg::PostMessage(id, 7, 1, 2); });
    Message m;
    // The limit turns a lost wake-up into a failed test instead of a hang.
    EXPECT_TRUE(target.Get(&m, 5000));
    EXPECT_EQ(m.id, 7u);
    poster.join();
}

TEST(Messages, DispatchHandsOverThePayload) {
    QueueTarget target;
    ASSERT_TRUE(plat::msg::PostMessage(target.Id(), 1, 0, 0, Payload::Of(std::make_unique<Tracked>(42))));
    EXPECT_EQ(Tracked::alive, 1);
    int seen = 0;
    // The handler only looks at the payload. It stays in Dispatch's batch, which is destroyed
    // before Dispatch returns.
    EXPECT_EQ(target.Dispatch([&](Message& m) { seen = m.payload.As<Tracked>()->value; }), 1);
    EXPECT_EQ(seen, 42);
    EXPECT_EQ(Tracked::alive, 0);  // released after the handler, with the message
}

TEST(Messages, DroppedMessagesReleaseWhatTheyCarry) {
    plat::msg::TargetId stale;
    {
        QueueTarget target;
        stale = target.Id();
        // Still queued when the target goes: released with it.
        ASSERT_TRUE(plat::msg::PostMessage(stale, 1, 0, 0, Payload::Of(std::make_unique<Tracked>(1))));
        EXPECT_EQ(Tracked::alive, 1);
    }
    EXPECT_EQ(Tracked::alive, 0);
    // Posted after the target is gone: refused and released at once.
    EXPECT_FALSE(plat::msg::PostMessage(stale, 1, 0, 0, Payload::Of(std::make_unique<Tracked>(2))));
    EXPECT_EQ(Tracked::alive, 0);
    // A new target never takes over an old id.
    QueueTarget next;
    EXPECT_NE(next.Id(), stale);
    // Ids are given out from 1, so 0 is never found in the table.
    EXPECT_FALSE(plat::msg::PostMessage(plat::msg::kNoTarget, 1, 0, 0));
}

TEST(Messages, PostersRacingTheTargetsEndNeverLeakOrCrash) {
    std::atomic<bool> go{true};
    auto target = std::make_unique<QueueTarget>();
    const auto id = target->Id();
    std::vector<std::thread> posters;
    std::atomic<int> accepted{0};
    for (int t = 0; t < 3; ++t) {
        // The threads use only the id, never the target pointer, which is reset while they still
        // run.
        posters.emplace_back([&] {
            while (go) {
                if (plat::msg::PostMessage(id, 1, 0, 0, Payload::Of(std::make_unique<Tracked>(0)))) ++accepted;
            }
        });
    }
    while (accepted < 100) std::this_thread::yield();
    // At least 100 messages were accepted and none taken out, so the target dies with a full queue
    // while posts keep coming.
    target.reset();
    go = false;
    for (auto& p : posters) p.join();
    // Exact only after the joins: by then refused payloads were released by their posts and queued
    // ones with the target.
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(Messages, RegisteredIdsAreStablePerName) {
    const uint32_t a = plat::msg::RegisterMessage("Kestrane2_RecorderStatus");
    const uint32_t b = plat::msg::RegisterMessage("WM_GRAPHNOTIFY");
    EXPECT_GE(a, plat::msg::kFirstRegisteredMessage);
    EXPECT_LE(a, plat::msg::kLastRegisteredMessage);
    EXPECT_GE(b, plat::msg::kFirstRegisteredMessage);
    EXPECT_NE(a, b);
    EXPECT_EQ(plat::msg::RegisterMessage("Kestrane2_RecorderStatus"), a);
    EXPECT_EQ(plat::msg::RegisterMessage("wm_graphnotify"), b);
    EXPECT_EQ(plat::msg::RegisterMessage(""), 0u);

    // Registration from several threads at once agrees on one id per name.
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes its own element and needs no lock.
    std::vector<uint32_t> ids(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&ids, t] { ids[t] = plat::msg::RegisterMessage("ConcurrentName"); });
    }
    for (auto& th : threads) th.join();
    // Eight equal ids collapse to one set element; a second element would mean the name was
    // registered twice.
    EXPECT_EQ(std::set<uint32_t>(ids.begin(), ids.end()).size(), 1u);
}

}  // namespace
