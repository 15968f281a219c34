#pragma once
#include <memory>

#include "CommonLibrary/audioVideo/DecodedAudioChunk.h"

// One channel's chunk waiting in the mixer, with its gain and mute flag. A
// null chunk stands for a channel that had nothing for this step: it adds
// nothing to the sum and becomes a level-0 component, so later channels keep
// their positions. Deleting the entry deletes the chunk it still holds.
struct MixerEntry {
    MixerEntry(DecodedAudioChunk* c, float g, bool m) : chunk(c), gain(g), muted(m) {}

    std::unique_ptr<DecodedAudioChunk> chunk;
    float gain;
    bool muted;
};
