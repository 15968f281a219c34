#pragma once
#include <vector>

// Base of every element a GenericCircularQueue pools. The queue copies content
// in and out; an element kind that can trade storage with another of its
// shape (SwapContent) lets the queue move content without copying it.
class GenericCircularQueueElement {
public:
    using List = std::vector<GenericCircularQueueElement*>;

    GenericCircularQueueElement() = default;
    virtual ~GenericCircularQueueElement() = default;

    // Appends count clones of this element to list (a failed, null clone
    // included); true when list then holds exactly count elements.
    virtual bool CreateCopies(List* list, int count);
    // A new element with this element's layout and content, owned by the caller.
    virtual GenericCircularQueueElement* Clone() const = 0;
    // Zeroes the content, keeps the storage.
    virtual void Clear() = 0;
    // Frees the storage.
    virtual bool Release() = 0;
    // Makes sure the element holds the storage its content needs before it
    // is filled; false when that storage cannot be had. Kinds that take
    // their storage when they are made hold it already.
    virtual bool Provision() { return true; }
    // Whether the element holds that storage now.
    virtual bool HoldsStorage() const { return true; }
    // Makes target allocate storage shaped like this element's.
    virtual bool AllocateLike(GenericCircularQueueElement* target) const = 0;
    // Copies source's content into this element; false for a null source or
    // one this element cannot take (another kind or layout).
    virtual bool CopyFrom(const GenericCircularQueueElement* source) = 0;
    // Copies this element's content into target.
    virtual bool CopyTo(GenericCircularQueueElement* target) const = 0;
    // Exchanges storage and content with other when both are of one kind and
    // shape; false (both untouched) otherwise, and for every kind that does
    // not trade storage.
    virtual bool SwapContent(GenericCircularQueueElement* /*other*/) { return false; }

protected:
    GenericCircularQueueElement(const GenericCircularQueueElement&) = default;
    GenericCircularQueueElement& operator=(const GenericCircularQueueElement&) = default;
};
