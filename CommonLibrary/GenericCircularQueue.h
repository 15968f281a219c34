#pragma once
#include <atomic>
#include <cstdint>

#include "CommonLibrary/ElementRing.h"
#include "CommonLibrary/GenericCircularQueueElement.h"
#include "platform/sync/event.h"
#include "platform/sync/mutex.h"

// A fixed pool of pre-built elements handed between threads. A push copies
// the producer's data into a free element (or, when none is free, over the
// oldest filled one, and says so); a pop copies the oldest filled element out
// into the consumer's own. The exchanging forms trade storage instead of
// copying where the element kind allows. The queue itself allocates nothing
// after Initialize; an element kind may take its storage only when it is
// first filled (GenericCircularQueueElement::Provision), and one whose
// storage cannot be had is passed over as if the pool were full. Every push
// signals the data event, on which the consumer's worker waits. The element
// freed last is the one filled next, so a queue that keeps up works in a few
// warm elements however deep its pool, and elements that took storage in a
// burst go back to the pool with it and are filled first the next time.
//
// The queue owns neither its elements nor its event: their owner deletes them
// after the queue is gone.
class GenericCircularQueue {
public:
    GenericCircularQueue();
    ~GenericCircularQueue() = default;
    GenericCircularQueue(const GenericCircularQueue&) = delete;
    GenericCircularQueue& operator=(const GenericCircularQueue&) = delete;

    // Adds the elements, in order up to the first null one, to the pool and
    // keeps dataEvent; true when elements was not empty. A second call adds
    // to the pool.
    bool Initialize(GenericCircularQueueElement::List elements, plat::Event* dataEvent);
    // See the class comment. False when the copy failed or the pool is empty;
    // the event is signalled in every case.
    bool Push(const GenericCircularQueueElement* source, bool* overwrote);
    // False (destination untouched) when nothing is filled, or when the copy
    // failed; the element returns to the pool either way.
    bool Pop(GenericCircularQueueElement* destination);
    // Push and Pop that move the content by exchanging storage with the
    // pool's element (SwapContent), and copy when the two cannot exchange.
    // After an exchange, source (or destination's former storage) holds a
    // used element's storage: its content is stale and its owner resets it.
    bool PushExchange(GenericCircularQueueElement* source, bool* overwrote);
    bool PopExchange(GenericCircularQueueElement* destination);

    // Lock-free snapshots: exact for the single consumer, hints for others.
    int32_t GetFilledCount() const { return filledCount_.load(std::memory_order_acquire); }
    int32_t GetTotalCount() const { return totalCount_.load(std::memory_order_acquire); }
    bool IsValid() const { return GetTotalCount() > 0; }
    // Shapes target like the pool's elements; false when no element is free.
    bool PrepareLike(GenericCircularQueueElement* target);
    // Makes the next count free elements (those the next pushes fill, fewer
    // when fewer are free) hold their storage; false when some cannot.
    // provisioned (when given) gets how many took their storage in this call.
    bool ProvisionFree(int32_t count, int32_t* provisioned = nullptr);

    // Seconds since the queue was made, and now, as UTC epoch seconds.
    double GetAgeSeconds() const;
    static double NowSeconds();

private:
    template <typename Fill>
    bool PushWith(Fill fill, bool* overwrote);
    template <typename Take>
    bool PopWith(GenericCircularQueueElement* destination, Take take);

    plat::Mutex lock_;
    ElementRing free_;
    ElementRing filled_;
    plat::Event* dataEvent_ = nullptr;
    std::atomic<int32_t> filledCount_{0};
    std::atomic<int32_t> totalCount_{0};
    const double creationTime_;
};
