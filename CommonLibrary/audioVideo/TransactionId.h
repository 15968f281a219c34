#pragma once
#include <cstdint>

#include "CommonLibrary/serialization/PackableObject.h"

// The 32-bit tag an audio chunk carries through decoding, mixing, correlation
// and playing; the wave-out player hands it back with every played piece.
// Packed as element "TransactionId" with one 32-bit field "thisIdNumber"
// (stored as a signed 32-bit value: 4294967295 is written as -1).
class TransactionId : public PackableObject {
public:
    TransactionId();
    TransactionId(const TransactionId& other);
    TransactionId& operator=(const TransactionId& other);
    ~TransactionId() override = default;

    bool Serialize(ObjectPacker* packer) override;
    // The number becomes the stored value, or 0 when the field is missing;
    // true only when it was found.
    bool Deserialize(ObjectPacker* packer) override;
    // A new id with number 0, owned by the caller.
    PackableObject* CreateNew() override;

    uint32_t getNumber() const { return number_; }
    void setNumber(uint32_t number) { number_ = number; }

private:
    uint32_t number_ = 0;
};
