/*
 * Packs and unpacks the tag number through a signed 32-bit field, with casts that keep its bits.
 * Copies carry the number alone; the base is built afresh with the type name.
 */
#include "CommonLibrary/audioVideo/TransactionId.h"

#include <new>

#include "CommonLibrary/serialization/ObjectPacker.h"

TransactionId::TransactionId() : PackableObject("TransactionId") {}

TransactionId::TransactionId(const TransactionId& other) : PackableObject("TransactionId"), number_(other.number_) {}

TransactionId& TransactionId::operator=(const TransactionId& other) {
    number_ = other.number_;
    return *this;
}

bool TransactionId::Serialize(ObjectPacker* packer) {
    if (!packer) return false;
    packer->PutLong("thisIdNumber", static_cast<int32_t>(number_));
    return true;
}

bool TransactionId::Deserialize(ObjectPacker* packer) {
    int32_t value = 0;
    const bool found = packer && packer->GetLong("thisIdNumber", &value);
    // A stored -1 becomes 4294967295 again; a null packer leaves 0.
    number_ = static_cast<uint32_t>(value);
    return found;
}

PackableObject* TransactionId::CreateNew() { return new (std::nothrow) TransactionId(); }
