#pragma once
#include <deque>
#include <list>
#include <memory>
#include <vector>

#include "CommonLibrary/audioVideo/MixedDecodedAudioChunk.h"
#include "CommonLibrary/audioVideo/MixerEntry.h"
#include "platform/sync/mutex.h"

// Sums the decoded chunks of all channels for one time step into one
// MixedDecodedAudioChunk: every unmuted channel scaled by its gain, each
// addition clamped to 16 bits in channel order, and every channel's own
// chunk (muted or not, unscaled) kept as a component in channel order so
// that meters can show each channel. One thread may queue while another
// mixes. Without sanity checks the caller queues chunks of one rate and one
// time step; a shorter chunk adds only the samples it has.
class AudioMixer {
public:
    explicit AudioMixer(bool performSanityChecks);
    virtual ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // Takes the list object and every chunk in it. gains and mutes are
    // optional and ignored (with a warning in the debug log) when their size
    // differs from the list's. A null chunk keeps its channel's position (a
    // level-0 component) and makes the result false.
    bool addChunksToMix(std::list<DecodedAudioChunk*>* chunks, const std::vector<float>* gains,
                        const std::vector<bool>* mutes);
    // The mix of everything queued, owned by the caller; null when nothing is
    // queued or a sanity check failed (the entries then stay queued).
    MixedDecodedAudioChunk* mixedResultIs();

private:
    bool sanityChecksPassLocked() const;

    std::deque<MixerEntry> queue_;
    bool performSanityChecks_;
    float timeTolerance_ = 0.0001f;
    plat::Mutex mutex_;
};
