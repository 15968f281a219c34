#pragma once
#include <memory>
#include <vector>

#include "CommonLibrary/audioVideo/DecodedAudioChunk.h"

// The sum of several channels for one time step, with the per-channel chunks
// it was made from as components, in channel order, owned by the mix.
class MixedDecodedAudioChunk : public DecodedAudioChunk {
public:
    MixedDecodedAudioChunk(uint32_t sampleCount, uint32_t sampleRate, uint32_t channelCount, const char* formatName,
                           double epochTime);

    // Room for count components without taking memory again.
    void reserveComponents(size_t count) { components_.reserve(count); }
    // Takes ownership; false (nothing appended) for null.
    bool addComponent(DecodedAudioChunk* component);
    int getComponentCount() const { return static_cast<int>(components_.size()); }
    // The component at index (still owned by the mix), null when out of range.
    DecodedAudioChunk* getComponent(int index) const;
    // 0 for a channel without a component; otherwise its cached level.
    float getPowerLevelForChannel(int channel);
    void deleteAllComponents() { components_.clear(); }
    // Hands the component at index to the caller (null when out of range);
    // the mix keeps an empty place for it.
    DecodedAudioChunk* releaseComponent(int index);

private:
    std::vector<std::unique_ptr<DecodedAudioChunk>> components_;
};
