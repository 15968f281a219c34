/*
 * Keeps pointers in a circular array: the filled slots start at head_, run for count_ places and
 * wrap at the end of the storage.
 */
#include "CommonLibrary/ElementRing.h"

void ElementRing::Reserve(size_t capacity) {
    if (capacity <= slots_.size()) return;
    std::vector<GenericCircularQueueElement*> grown(capacity, nullptr);
    // Unrolls the content from the front, so a wrapped ring starts again at slot 0.
    for (size_t i = 0; i < count_; ++i) grown[i] = slots_[(head_ + i) % slots_.size()];
    slots_.swap(grown);
    head_ = 0;
}

bool ElementRing::PushBack(GenericCircularQueueElement* element) {
    if (count_ == slots_.size()) return false;
    slots_[(head_ + count_) % slots_.size()] = element;
    ++count_;
    return true;
}

bool ElementRing::PushFront(GenericCircularQueueElement* element) {
    if (count_ == slots_.size()) return false;
    // Adding the size before subtracting 1 keeps the unsigned index from underflowing: with 4
    // slots, head 0 becomes 3.
    head_ = (head_ + slots_.size() - 1) % slots_.size();
    slots_[head_] = element;
    ++count_;
    return true;
}

GenericCircularQueueElement* ElementRing::PopFront() {
    if (count_ == 0) return nullptr;
    GenericCircularQueueElement* element = slots_[head_];
    slots_[head_] = nullptr;
    head_ = (head_ + 1) % slots_.size();
    --count_;
    return element;
}
