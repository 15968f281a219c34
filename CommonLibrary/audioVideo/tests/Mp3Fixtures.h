#pragma once
#include <cstdint>
#include <string>

namespace mediatest {

// A 144-byte MPEG-2 layer III frame header of the recorder's streams:
// 32 kbit/s, 16 kHz, single channel, no CRC; stamped frames set the private bit.
constexpr uint8_t kFrameHeader[4] = {0xFF, 0xF3, 0x48, 0xC0};
constexpr unsigned kFrameBytes = 144;

// count frames, each with its number in bytes 4..7 (little-endian) and the
// rest zero, so a part of a split tells which frames it holds.
std::string NumberedFrames(uint32_t count, uint32_t firstNumber = 0);
// Writes the frame number of the frame at offset into the returned list, for
// every whole frame of bytes.
std::string FrameNumbers(const std::string& bytes);
// Puts a stamp (private bit, 'V', little-endian double, 'T' in the last 10
// bytes) into the frame at index of a stream of 144-byte frames.
void StampFrame(std::string* bytes, uint32_t index, double time);

// The trailing header of a sealed media file as the sealer writes it: one
// element, stream-printed, with the original folder and name, the length, the
// covered range ("%0.3f"), the two hashes and the cipher.
std::string SealedHeader(const std::string& originalName, double start, double end);
// A sealed file: payloadBytes of stand-in ciphertext (NULs among them), one
// NUL, then the header.
bool WriteSealedFile(const std::string& path, const std::string& originalName, double start, double end,
                     size_t payloadBytes);

}  // namespace mediatest
