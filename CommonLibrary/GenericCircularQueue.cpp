/*
 * Moves element pointers between two rings under one lock: a push takes the front of free_, fills
 * it and appends it to filled_, and a pop takes the front of filled_, reads it and returns it to
 * the front of free_. The public push and pop forms differ only in the callable they hand to
 * PushWith or PopWith. Both counters are written under the lock, so the getters can read them
 * without it. Initialize has to run first, since both rings start empty.
 */
#include "CommonLibrary/GenericCircularQueue.h"

#include <algorithm>

#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/WallClockTime.h"

GenericCircularQueue::GenericCircularQueue() : creationTime_(NowSeconds()) {}

bool GenericCircularQueue::Initialize(GenericCircularQueueElement::List elements,
                                      plat::Event* dataEvent) {
    plat::MutexLock guard(lock_);
    dataEvent_ = dataEvent;
    size_t usable = 0;
    while (usable < elements.size() && elements[usable] != nullptr) ++usable;
    // Includes what earlier calls added: with 4 elements pooled and 3 more before the first null,
    // total is 7.
    const size_t total = free_.Size() + filled_.Size() + usable;
    // Either ring may come to hold every element.
    free_.Reserve(total);
    filled_.Reserve(total);
    for (size_t i = 0; i < usable; ++i) free_.PushBack(elements[i]);
    totalCount_.store(static_cast<int32_t>(total), std::memory_order_release);
    // A list that starts with a null adds nothing yet still returns true; IsValid tells whether
    // the pool holds elements.
    return !elements.empty();
}

template <typename Fill>
bool GenericCircularQueue::PushWith(Fill fill, bool* overwrote) {
    plat::MutexLock guard(lock_);
    bool replaced = false;
    GenericCircularQueueElement* element = free_.PopFront();
    if (element && !element->Provision()) {
        // No storage for it: the pool is as good as full. The element goes
        // behind the free ones that hold storage.
        free_.PushBack(element);
        element = nullptr;
    }
    if (!element) {
        element = filled_.PopFront();
        if (element) {
            replaced = true;
            filledCount_.fetch_sub(1, std::memory_order_acq_rel);
        }
    }
    // Reported before the fill, because the oldest record is already given up at this point, even
    // if the fill then fails.
    if (overwrote) *overwrote = replaced;
    bool ok = false;
    if (element) {
        ok = fill(element);
        if (ok) {
            filled_.PushBack(element);
            filledCount_.fetch_add(1, std::memory_order_acq_rel);
        } else {
            free_.PushFront(element);
        }
    }
    // Set even after a failed push, so a woken consumer must be ready to find nothing queued.
    if (dataEvent_) dataEvent_->Set();
    return ok;
}

template <typename Take>
bool GenericCircularQueue::PopWith(GenericCircularQueueElement* destination, Take take) {
    // A missing destination is the caller's fault: keep the data queued.
    CHECK_POINTER(destination, false);
    plat::MutexLock guard(lock_);
    if (filled_.Empty()) return false;
    GenericCircularQueueElement* element = filled_.PopFront();
    filledCount_.fetch_sub(1, std::memory_order_acq_rel);
    // Runs under the lock, so no push can refill the element while it is being read.
    const bool ok = take(element);
    // Filled next: its storage is the one most likely still in the caches.
    free_.PushFront(element);
    return ok;
}

bool GenericCircularQueue::Push(const GenericCircularQueueElement* source, bool* overwrote) {
    return PushWith([source](GenericCircularQueueElement* element) { return element->CopyFrom(source); },
                    overwrote);
}

bool GenericCircularQueue::Pop(GenericCircularQueueElement* destination) {
    return PopWith(destination, [destination](GenericCircularQueueElement* element) {
        return destination->CopyFrom(element);
    });
}

bool GenericCircularQueue::PushExchange(GenericCircularQueueElement* source, bool* overwrote) {
    return PushWith(
        [source](GenericCircularQueueElement* element) {
            // A refused swap leaves both sides untouched, so the copy that follows still sees the
            // source's own content.
            return source && (element->SwapContent(source) || element->CopyFrom(source));
        },
        overwrote);
}

bool GenericCircularQueue::PopExchange(GenericCircularQueueElement* destination) {
    return PopWith(destination, [destination](GenericCircularQueueElement* element) {
        return destination->SwapContent(element) || destination->CopyFrom(element);
    });
}

bool GenericCircularQueue::PrepareLike(GenericCircularQueueElement* target) {
    plat::MutexLock guard(lock_);
    if (!IsValid() || free_.Empty() || target == nullptr) return false;
    return free_.Front()->AllocateLike(target);
}

bool GenericCircularQueue::ProvisionFree(int32_t count, int32_t* provisioned) {
    plat::MutexLock guard(lock_);
    bool ok = true;
    int32_t made = 0;
    // A negative count is raised to 0 first; cast directly, -1 would become the largest size_t and
    // the loop would walk the whole ring.
    for (size_t i = 0; i < free_.Size() && i < static_cast<size_t>(std::max(count, 0)); ++i) {
        GenericCircularQueueElement* element = free_.At(i);
        // An element that already holds storage still uses up one of the count places: with count
        // 3 and two such elements in front, at most one is provisioned.
        if (element->HoldsStorage()) continue;
        if (element->Provision())
            ++made;
        else
            ok = false;
    }
    if (provisioned) *provisioned = made;
    return ok;
}

double GenericCircularQueue::GetAgeSeconds() const { return NowSeconds() - creationTime_; }

double GenericCircularQueue::NowSeconds() { return WallClockTime().ToDouble(); }
