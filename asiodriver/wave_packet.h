#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace tessaly {

inline constexpr int kMaxWaveDevices = 8;
inline constexpr int kMaxInputChannels = 2 * kMaxWaveDevices;

// A block of mono 16-bit little-endian samples.
using Chunk = std::vector<uint8_t>;

// One block of every input channel: slot = device index × 2 + channel
// (0 left, 1 right). An empty slot is a channel that had nothing to give.
struct CWavePacket {
    std::array<Chunk, kMaxInputChannels> slots;
    std::array<bool, kMaxInputChannels> filled{};
    uint32_t run = 0;  // the capture run it belongs to
};

// Splits 16-bit stereo frames into a left and a right chunk of half the bytes
// each: bytes 0-1 of each 4-byte frame go left, bytes 2-3 right. A trailing
// partial frame is dropped.
void SplitStereo(const uint8_t* frames, size_t bytes, Chunk* left, Chunk* right);

}  // namespace tessaly
