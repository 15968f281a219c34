#pragma once
#include <cstdint>

// A record with a fixed binary form written into and read from a caller's
// buffer. The operations are its only virtual ones; objects are never
// deleted through this interface.
class CanSerialize {
public:
    // Writes the record; false with *written 0 when capacity is below
    // GetSerializedSize().
    virtual bool SerializeTo(uint8_t* buffer, uint32_t capacity, uint32_t* written) = 0;
    // Reads the record from length bytes; *consumed tells how many were used.
    virtual bool DeserializeFrom(const uint8_t* buffer, uint32_t length, uint32_t* consumed) = 0;
    // The byte count SerializeTo needs.
    virtual uint32_t GetSerializedSize() = 0;

protected:
    ~CanSerialize() = default;
};
