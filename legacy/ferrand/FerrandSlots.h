#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "legacy/gavinor/AudioConverter.h"

namespace ferrand {

// One channel's buffers of the player, made when the channels are set.
struct ChannelSlot {
    std::vector<uint8_t> input;       // the channel's block of the chunk
    std::vector<uint8_t> decoded;     // its 16-bit samples
    int decodedBytes = 0;             // of the current chunk
    std::vector<uint8_t> codecInput;  // wave-wrapped codecs only
    std::unique_ptr<gavinor::CAudioConverter> converter;
};

}  // namespace ferrand
