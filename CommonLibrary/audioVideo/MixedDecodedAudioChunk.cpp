/*
 * Keeps the per-channel chunks behind a mixed chunk, found by channel index; ownership comes in
 * through addComponent and leaves through releaseComponent.
 */
#include "CommonLibrary/audioVideo/MixedDecodedAudioChunk.h"

MixedDecodedAudioChunk::MixedDecodedAudioChunk(uint32_t sampleCount, uint32_t sampleRate, uint32_t channelCount,
                                               const char* formatName, double epochTime)
    : DecodedAudioChunk(sampleCount, sampleRate, channelCount, formatName, epochTime, false, 0, 0) {}

bool MixedDecodedAudioChunk::addComponent(DecodedAudioChunk* component) {
    if (!component) return false;
    components_.emplace_back(component);
    return true;
}

DecodedAudioChunk* MixedDecodedAudioChunk::getComponent(int index) const {
    if (index < 0 || index >= getComponentCount()) return nullptr;
    return components_[static_cast<size_t>(index)].get();
}

// The emptied pointer stays in the vector, so later channels keep their index and the count does
// not change. getComponent then gives null for this place, and getPowerLevelForChannel gives 0.
DecodedAudioChunk* MixedDecodedAudioChunk::releaseComponent(int index) {
    if (index < 0 || index >= getComponentCount()) return nullptr;
    return components_[static_cast<size_t>(index)].release();
}

float MixedDecodedAudioChunk::getPowerLevelForChannel(int channel) {
    DecodedAudioChunk* component = getComponent(channel);
    return component ? component->getPowerLevel(true) : 0.0f;
}
