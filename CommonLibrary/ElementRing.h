#pragma once
#include <cstddef>
#include <vector>

class GenericCircularQueueElement;

// A ring of element pointers whose storage is set aside once: pushing and
// popping never allocate, so a queue built on it moves data without touching
// the heap. PushBack and PopFront make it first-in first-out; PushFront puts
// an element where the next PopFront takes it (last-in first-out).
class ElementRing {
public:
    // Makes room for capacity pointers, keeping the content and its order.
    void Reserve(size_t capacity);
    // False when the ring is full.
    bool PushBack(GenericCircularQueueElement* element);
    // False when the ring is full.
    bool PushFront(GenericCircularQueueElement* element);
    // Null when the ring is empty.
    GenericCircularQueueElement* PopFront();
    // The oldest element without taking it; null when empty.
    GenericCircularQueueElement* Front() const { return count_ ? slots_[head_] : nullptr; }
    // The element i places behind the front (0: the front); null past the end.
    GenericCircularQueueElement* At(size_t i) const { return i < count_ ? slots_[(head_ + i) % slots_.size()] : nullptr; }
    size_t Size() const { return count_; }
    bool Empty() const { return count_ == 0; }

private:
    std::vector<GenericCircularQueueElement*> slots_;
    size_t head_ = 0;
    size_t count_ = 0;
};
