/*
 * Reads and writes fixed-width fields in raw byte buffers. The integer functions build values by
 * shifts, so their result does not depend on the machine's byte order; the doubles are copied as
 * they lie in memory. No function checks a length: the caller must provide the full width at the
 * offset.
 */
#include "CommonLibrary/ByteOrder.h"

#include <cstring>

double ReadDoubleAt(const uint8_t* bytes, int offset) {
    double value;
    // Copying works at an offset that is not aligned for a double, where a pointer cast would not
    // be valid.
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

uint32_t ReadUInt32BE(const uint8_t* bytes, int offset) {
    const uint8_t* p = bytes + offset;
    // Each byte is widened before the shift, as a byte of 0x80 or more shifted by 24 would
    // overflow an int.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

uint64_t ReadUInt64BE(const uint8_t* bytes, int offset) {
    return (uint64_t{ReadUInt32BE(bytes, offset)} << 32) | ReadUInt32BE(bytes, offset + 4);
}

void WriteDouble(double value, uint8_t* bytes) { std::memcpy(bytes, &value, sizeof value); }

void WriteUInt32BE(uint32_t value, uint8_t* bytes) {
    bytes[0] = static_cast<uint8_t>(value >> 24);
    bytes[1] = static_cast<uint8_t>(value >> 16);
    bytes[2] = static_cast<uint8_t>(value >> 8);
    bytes[3] = static_cast<uint8_t>(value);
}

void WriteUInt64BE(uint64_t value, uint8_t* bytes) {
    WriteUInt32BE(static_cast<uint32_t>(value >> 32), bytes);
    WriteUInt32BE(static_cast<uint32_t>(value), bytes + 4);
}

uint16_t ReadUInt16LE(const uint8_t* bytes, int offset) {
    const uint8_t* p = bytes + offset;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ReadUInt32LE(const uint8_t* bytes, int offset) {
    const uint8_t* p = bytes + offset;
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void WriteUInt16LE(uint16_t value, uint8_t* bytes) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

// The low half goes first: 0x12345678 is written as 78 56 34 12.
void WriteUInt32LE(uint32_t value, uint8_t* bytes) {
    WriteUInt16LE(static_cast<uint16_t>(value), bytes);
    WriteUInt16LE(static_cast<uint16_t>(value >> 16), bytes + 2);
}
