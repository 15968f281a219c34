#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "CommonLibrary/GenericCircularQueue.h"
#include "platform/sync/event.h"

// Every allocation of this program passes through here, so a test can show
// that a stretch of code allocates nothing.
namespace {
std::atomic<long> g_allocations{0};
}

// gcc flags free() in a replaced operator delete as mismatched with the
// replaced operator new that uses malloc(); the pair is consistent.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A block of bytes with a fixed size: copies refuse blocks of another size,
// and a copy can be made to fail on purpose.
class Block : public GenericCircularQueueElement {
public:
    explicit Block(size_t size) : bytes_(size, 0) {}
    GenericCircularQueueElement* Clone() const override { return new Block(*this); }
    void Clear() override { std::fill(bytes_.begin(), bytes_.end(), 0); }
    bool Release() override {
        bytes_.clear();
        bytes_.shrink_to_fit();
        return true;
    }
    bool AllocateLike(GenericCircularQueueElement* target) const override {
        auto* block = dynamic_cast<Block*>(target);
        if (!block) return false;
        block->bytes_.assign(bytes_.size(), 0);
        return true;
    }
    bool CopyFrom(const GenericCircularQueueElement* source) override {
        auto* block = dynamic_cast<const Block*>(source);
        if (!block || block->failCopies || block->bytes_.size() != bytes_.size()) return false;
        std::memcpy(bytes_.data(), block->bytes_.data(), bytes_.size());
        sequence = block->sequence;
        return true;
    }
    bool CopyTo(GenericCircularQueueElement* target) const override {
        return target && target->CopyFrom(this);
    }
    // Only blocks made swappable trade storage; the others are copied.
    bool SwapContent(GenericCircularQueueElement* other) override {
        auto* block = dynamic_cast<Block*>(other);
        if (!swappable || !block || !block->swappable || block->bytes_.size() != bytes_.size()) return false;
        bytes_.swap(block->bytes_);
        std::swap(sequence, block->sequence);
        return true;
    }
    const uint8_t* Storage() const { return bytes_.data(); }
    int Value() const { return bytes_.empty() ? -1 : bytes_[0]; }
    void SetValue(int v) { std::fill(bytes_.begin(), bytes_.end(), static_cast<uint8_t>(v)); }
    size_t Size() const { return bytes_.size(); }
    bool failCopies = false;
    bool swappable = false;
    long sequence = 0;

private:
    Block(const Block&) = default;
    std::vector<uint8_t> bytes_;
};

// A queue with a pool made from one prototype, and its owner's cleanup.
struct Pool {
    explicit Pool(int count, size_t size = 64, bool swappable = false) : prototype(size) {
        prototype.swappable = swappable;
        EXPECT_TRUE(prototype.CreateCopies(&elements, count));
        for (auto* e : elements) static_cast<Block*>(e)->swappable = swappable;
        EXPECT_TRUE(queue.Initialize(elements, &event));
    }
    ~Pool() {
        for (auto* e : elements) delete e;
    }
    Block prototype;
    GenericCircularQueueElement::List elements;
    plat::Event event{plat::EventReset::Auto};
    GenericCircularQueue queue;
};

TEST(GenericCircularQueue, FullPoolOverwritesTheOldestAndAllocatesNothing) {
    Pool pool(3);
    Block in(64), out(64);
    bool overwrote = true;
    const long before = g_allocations;
    for (int i = 1; i <= 4; ++i) {
        in.SetValue(i);
        ASSERT_TRUE(pool.queue.Push(&in, &overwrote));
        EXPECT_EQ(overwrote, i == 4) << i;
        EXPECT_TRUE(pool.event.Wait(0));  // every push signals
    }
    EXPECT_EQ(pool.queue.GetFilledCount(), 3);
    for (int expected : {2, 3, 4}) {
        ASSERT_TRUE(pool.queue.Pop(&out));
        EXPECT_EQ(out.Value(), expected);
    }
    EXPECT_EQ(g_allocations - before, 0);
    // The counter does see allocations.
    delete new Block(1);
    EXPECT_GT(g_allocations - before, 0);
    EXPECT_FALSE(pool.queue.Pop(&out));
    EXPECT_EQ(out.Value(), 4);  // an empty pop leaves the destination alone
    EXPECT_EQ(pool.queue.GetTotalCount(), 3);
}

TEST(GenericCircularQueue, FailedCopyKeepsCountsAndStillWakesTheConsumer) {
    Pool pool(2);
    Block good(64), bad(64), out(64);
    bad.failCopies = true;
    bool overwrote = false;
    EXPECT_FALSE(pool.queue.Push(&bad, &overwrote));
    EXPECT_FALSE(overwrote);
    EXPECT_EQ(pool.queue.GetFilledCount(), 0);
    EXPECT_TRUE(pool.event.Wait(0));

    // Full pool: a failed copy over the oldest drops that element's data.
    good.SetValue(1);
    pool.queue.Push(&good, &overwrote);
    good.SetValue(2);
    pool.queue.Push(&good, &overwrote);
    EXPECT_FALSE(pool.queue.Push(&bad, &overwrote));
    EXPECT_TRUE(overwrote);
    EXPECT_EQ(pool.queue.GetFilledCount(), 1);
    ASSERT_TRUE(pool.queue.Pop(&out));
    EXPECT_EQ(out.Value(), 2);

    Block wrongSize(8);
    wrongSize.SetValue(9);
    EXPECT_FALSE(pool.queue.Push(&wrongSize, &overwrote));
    EXPECT_FALSE(pool.queue.Pop(&out));
}

TEST(GenericCircularQueue, ExchangesMoveStorageInOrderAndCopyWhereTheyCannot) {
    Pool pool(3, 64, true);
    Block in(64), out(64);
    in.swappable = out.swappable = true;
    bool overwrote = false;
    std::vector<const uint8_t*> pushed;
    for (int i = 1; i <= 4; ++i) {
        in.SetValue(i);
        pushed.push_back(in.Storage());
        ASSERT_TRUE(pool.queue.PushExchange(&in, &overwrote));
        EXPECT_EQ(overwrote, i == 4) << i;
        EXPECT_NE(in.Storage(), pushed.back());  // the producer got other storage back
    }
    // The overwritten first block is gone; the others arrive in order, in the
    // very storage they were filled in.
    for (int expected : {2, 3, 4}) {
        ASSERT_TRUE(pool.queue.PopExchange(&out));
        EXPECT_EQ(out.Value(), expected);
        EXPECT_EQ(out.Storage(), pushed[static_cast<size_t>(expected - 1)]);
    }
    EXPECT_FALSE(pool.queue.PopExchange(&out));
    EXPECT_EQ(out.Value(), 4);

    // A block that cannot trade (another kind of element, or another size
    // that copies refuse as well) is copied, or refused as Push refuses it.
    Block plain(64);
    plain.SetValue(7);
    const uint8_t* kept = plain.Storage();
    ASSERT_TRUE(pool.queue.PushExchange(&plain, &overwrote));
    EXPECT_EQ(plain.Storage(), kept);
    EXPECT_EQ(plain.Value(), 7);
    Block wrongSize(8);
    wrongSize.swappable = true;
    EXPECT_FALSE(pool.queue.PushExchange(&wrongSize, &overwrote));
    EXPECT_FALSE(pool.queue.PushExchange(nullptr, &overwrote));
    Block plainOut(64);
    ASSERT_TRUE(pool.queue.PopExchange(&plainOut));
    EXPECT_EQ(plainOut.Value(), 7);
    EXPECT_EQ(pool.queue.GetFilledCount(), 0);
    EXPECT_EQ(pool.queue.GetTotalCount(), 3);
}

TEST(GenericCircularQueue, AQueueThatKeepsUpWorksInItsMostRecentlyFreedElements) {
    // A deep pool, one element in flight at a time: the same element is
    // filled again and again instead of the pool's every element in turn,
    // whose storage would have gone cold meanwhile.
    for (bool exchange : {false, true}) {
        Pool pool(64, 64, exchange);
        Block in(64), out(64);
        in.swappable = out.swappable = exchange;
        std::vector<const uint8_t*> seen;
        bool overwrote = false;
        for (int i = 0; i < 200; ++i) {
            in.SetValue(i & 0x7f);
            ASSERT_TRUE(exchange ? pool.queue.PushExchange(&in, &overwrote) : pool.queue.Push(&in, &overwrote));
            ASSERT_TRUE(exchange ? pool.queue.PopExchange(&out) : pool.queue.Pop(&out));
            EXPECT_EQ(out.Value(), i & 0x7f);
            if (exchange && std::find(seen.begin(), seen.end(), out.Storage()) == seen.end())
                seen.push_back(out.Storage());
        }
        // Exchanges circulate the producer's, the consumer's and one pooled storage.
        if (exchange) {
            EXPECT_LE(seen.size(), 3u);
        }
        const GenericCircularQueueElement* first = pool.elements.front();
        in.SetValue(1);
        ASSERT_TRUE(pool.queue.Push(&in, &overwrote));
        EXPECT_EQ(static_cast<const Block*>(first)->Value(), 1) << "the element freed last is filled next";
        ASSERT_TRUE(pool.queue.Pop(&out));
    }
}

TEST(GenericCircularQueue, PoolsAndPreparation) {
    // Copies: one element plus three clones is four, not three.
    Block prototype(16);
    GenericCircularQueueElement::List list{prototype.Clone()};
    EXPECT_FALSE(prototype.CreateCopies(&list, 3));
    EXPECT_EQ(list.size(), 4u);

    // The pool stops at the first null element.
    GenericCircularQueue queue;
    plat::Event event(plat::EventReset::Auto);
    EXPECT_TRUE(queue.Initialize({list[0], nullptr, list[1]}, &event));
    EXPECT_EQ(queue.GetTotalCount(), 1);
    EXPECT_TRUE(queue.IsValid());
    // A second call adds to the pool.
    EXPECT_TRUE(queue.Initialize({list[2], list[3]}, &event));
    EXPECT_EQ(queue.GetTotalCount(), 3);

    Block scratch(0);
    EXPECT_TRUE(queue.PrepareLike(&scratch));
    EXPECT_EQ(scratch.Size(), 16u);
    for (auto* e : list) delete e;

    GenericCircularQueue empty;
    Block any(4);
    bool overwrote = true;
    EXPECT_FALSE(empty.Initialize({}, &event));
    EXPECT_FALSE(empty.IsValid());
    EXPECT_FALSE(empty.Push(&any, &overwrote));
    EXPECT_FALSE(overwrote);
    EXPECT_FALSE(empty.Pop(&any));
    EXPECT_FALSE(empty.PrepareLike(&any));
    EXPECT_GE(empty.GetAgeSeconds(), 0.0);
    EXPECT_GT(GenericCircularQueue::NowSeconds(), 1.6e9);
}

TEST(GenericCircularQueue, OneProducerOneConsumerKeepOrder) {
    Pool pool(16, 8);
    constexpr int kItems = 5000;
    std::thread producer([&] {
        Block in(8);
        bool overwrote = false;
        for (int i = 0; i < kItems; ++i) {
            in.sequence = i;
            pool.queue.Push(&in, &overwrote);
            if ((i & 63) == 0) std::this_thread::yield();
        }
    });
    // The consumer pattern: on each wake take the filled count once.
    Block out(8);
    long last = -1;
    int received = 0;
    bool done = false;
    while (!done) {
        done = !pool.event.Wait(500);
        const int waiting = pool.queue.GetFilledCount();
        for (int i = 0; i < waiting; ++i) {
            ASSERT_TRUE(pool.queue.Pop(&out));
            // Overwrites may skip items but never reorder them.
            EXPECT_GT(out.sequence, last);
            last = out.sequence;
            ++received;
        }
    }
    producer.join();
    EXPECT_GT(received, 0);
    EXPECT_LE(received, kItems);
}

}  // namespace
