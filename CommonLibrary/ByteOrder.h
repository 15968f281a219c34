#pragma once
#include <cstdint>

// Field readers and writers of the video file's frame headers: doubles in the
// machine's (little-endian) order, integers most significant byte first.
double ReadDoubleAt(const uint8_t* bytes, int offset);
uint32_t ReadUInt32BE(const uint8_t* bytes, int offset);
uint64_t ReadUInt64BE(const uint8_t* bytes, int offset);
void WriteDouble(double value, uint8_t* bytes);
void WriteUInt32BE(uint32_t value, uint8_t* bytes);
void WriteUInt64BE(uint64_t value, uint8_t* bytes);

// Little-endian fields, as RIFF (AVI, WAV), the device structures and the
// framed TCP packets' header words lay them out.
uint16_t ReadUInt16LE(const uint8_t* bytes, int offset);
uint32_t ReadUInt32LE(const uint8_t* bytes, int offset);
void WriteUInt16LE(uint16_t value, uint8_t* bytes);
void WriteUInt32LE(uint32_t value, uint8_t* bytes);

// The widths the header code steps by.
constexpr int SizeOfDouble() { return 8; }
constexpr int SizeOfUInt32() { return 4; }
constexpr int SizeOfUInt64() { return 8; }
