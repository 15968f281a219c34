#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "CommonLibrary/serialization/PackableObject.h"

// One virtual channel of a virtual recorder: a label and the capture inputs
// (0-based) whose audio is mixed into it. A channel with an empty map gets no
// input audio.
// Its text form: the number, 0x84, the description, 0x84, the inputs joined
// by 0x83.
class ChxVirtualChannel : public PackableObject {
public:
    ChxVirtualChannel();
    explicit ChxVirtualChannel(const std::string& text);
    // Through the other's text form.
    explicit ChxVirtualChannel(const ChxVirtualChannel* other);

    // "channelIndex", "description", "channelMapCount", then one "channelMap"
    // per entry in map order.
    bool Serialize(ObjectPacker* packer) override;
    // True only when "channelIndex", "description" and "channelMapCount" were
    // all found. Then reads "channelMap" up to the expected count (the count
    // read, else the entries already held), appending without a duplicate
    // check; the first missing one ends the reading.
    bool Deserialize(ObjectPacker* packer) override;
    PackableObject* CreateNew() override;

    // Empties the inputs, then reads the text; a missing number reads as -1,
    // a missing description as empty, an input already listed is skipped.
    void FromSerialized(const std::string& text);
    std::string Serialize() const;
    void Copy(const ChxVirtualChannel* other);
    // Number, description (exactly) or the set of inputs, in any order, differ.
    bool IsDifferent(const ChxVirtualChannel* other) const;

    std::string GetDescription() const { return description; }
    bool HasMappped(int32_t input) const;
    // Appends input unless it is already mapped.
    void AddMap(int32_t input);
    void RemoveMap(int32_t input);
    void RemoveAllMaps() { channelMap.clear(); }
    int GetMappedCount() const { return static_cast<int>(channelMap.size()); }
    const std::vector<int32_t>& GetMap() const { return channelMap; }
    // Drops entries that are no input number (negative), adding a log line
    // for each to notes.
    void DropInvalidMaps(std::vector<std::string>* notes);

    int32_t channelIndex = 0;
    std::string description;

private:
    std::vector<int32_t> channelMap;
};
