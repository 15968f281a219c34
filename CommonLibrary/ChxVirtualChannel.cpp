/*
 * Keeps the list of inputs mixed into one virtual channel and packs it with the channel's number
 * and label. The list keeps the order of insertion. AddMap is the way in that refuses duplicates,
 * while Deserialize appends what it reads, and DropInvalidMaps removes negative entries
 * afterwards.
 */
#include "CommonLibrary/ChxVirtualChannel.h"

#include <algorithm>

#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/serialization/ObjectPacker.h"
#include "platform/fmt/c_format.h"

ChxVirtualChannel::ChxVirtualChannel() : PackableObject("ChxVirtualChannel") {}

bool ChxVirtualChannel::Serialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    packer->PutInt("channelIndex", channelIndex);
    packer->PutString("description", description);
    // The count goes before the entries because Deserialize uses it as the limit of its loop.
    packer->PutInt("channelMapCount", static_cast<int32_t>(channelMap.size()));
    for (int32_t input : channelMap) packer->PutInt("channelMap", input);
    return true;
}

bool ChxVirtualChannel::Deserialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    int32_t expected = static_cast<int32_t>(channelMap.size());
    bool all = packer->GetInt("channelIndex", &channelIndex);
    all &= packer->GetString("description", &description);
    all &= packer->GetInt("channelMapCount", &expected);
    for (int32_t i = 0; i < expected; ++i) {
        int32_t input = 0;
        if (!packer->GetInt("channelMap", &input)) break;
        channelMap.push_back(input);
    }
    return all;
}

PackableObject* ChxVirtualChannel::CreateNew() { return new ChxVirtualChannel(); }

bool ChxVirtualChannel::HasMappped(int32_t input) const {
    return std::find(channelMap.begin(), channelMap.end(), input) != channelMap.end();
}

void ChxVirtualChannel::AddMap(int32_t input) {
    if (!HasMappped(input)) channelMap.push_back(input);
}

void ChxVirtualChannel::DropInvalidMaps(std::vector<std::string>* notes) {
    // The loop header has no step, because erase already returns the entry after the removed one;
    // a further step would skip it. {2, -1, 5} becomes {2, 5}.
    for (auto it = channelMap.begin(); it != channelMap.end();) {
        if (*it >= 0) {
            ++it;
            continue;
        }
        // Without a notes list the entries are still dropped, just not reported.
        if (notes != nullptr) {
            notes->push_back(plat::Format(
                "**WARNING * ChxVirtualChannel, channel %d \"%s\": input %d is no input number, "
                "dropped from its map",
                static_cast<int>(channelIndex), description.c_str(), static_cast<int>(*it)));
        }
        it = channelMap.erase(it);
    }
}
