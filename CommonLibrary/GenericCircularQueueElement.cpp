/*
 * Builds a pool's elements by cloning a prototype, then checks the list's total length.
 */
#include "CommonLibrary/GenericCircularQueueElement.h"

#include "CommonLibrary/PointerChecks.h"

bool GenericCircularQueueElement::CreateCopies(List* list, int count) {
    CHECK_POINTER(list, false);
    for (int i = 0; i < count; ++i) list->push_back(Clone());
    return static_cast<int>(list->size()) == count;
}
