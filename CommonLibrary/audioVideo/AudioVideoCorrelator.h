#pragma once
#include <cstdint>
#include <deque>
#include <memory>

#include "CommonLibrary/audioVideo/AudioChunkWithCorrelatedVideoFrame.h"
#include "CommonLibrary/audioVideo/MixedDecodedAudioChunk.h"
#include "CommonLibrary/audioVideo/VideoSegmentFrame.h"
#include "platform/sync/mutex.h"
#include "platform/sync/semaphore.h"

// Cuts the mixed audio into short pieces of a fixed length and pairs each
// piece with the one waiting video frame whose time falls inside it. The
// first audio chunk fixes the sizes for the object's life: how many chunks
// may wait (audioBufferSeconds of audio), the samples per piece and the
// number of pieces the waiting audio makes. Later chunks may be shorter
// than the first (never longer); their samples are cut on without a gap. Adding blocks (wait true) while
// the audio or video queue is full; taking blocks (wait true) until a piece
// is ready. Every chunk and frame handed in is owned from then on; every
// pair handed out belongs to the caller.
class AudioVideoCorrelator {
public:
    AudioVideoCorrelator(int maxQueuedVideoFrames, int audioBufferSeconds, float outputPieceSeconds,
                         bool flushVideoOnEarlierFrame, double timeOffsetSeconds);
    virtual ~AudioVideoCorrelator();
    AudioVideoCorrelator(const AudioVideoCorrelator&) = delete;
    AudioVideoCorrelator& operator=(const AudioVideoCorrelator&) = delete;

    // Makes the video-slot semaphore; call once before anything else.
    bool initialize();
    // False when the chunk was deleted because the audio queue was full.
    bool addUncompressedAudioChunkToCorrelate(AudioChunk* chunk, bool wait);
    // False when the frame was deleted because the video queue was full.
    bool addVideoFrameToCorrelate(VideoSegmentFrame* frame, bool wait);
    // True with a new pair in *out when a whole piece of audio was there.
    bool getNextCorrelatedChunk(AudioChunkWithCorrelatedVideoFrame** out, bool wait);
    // With the lock held: when a waiting frame is later than time, deletes
    // every waiting frame (the decoders went back) and answers true.
    bool flushAllVideoFramesIfLaterTimeFound(double time);
    // Replaces target's components with level-only chunks holding the
    // per-channel levels of source; false when source is not a mix.
    bool fillComponentsFromAnotherMixedChunk(MixedDecodedAudioChunk* target, AudioChunk* source);
    // Drops all waiting audio and video and the chunk being cut, and refills
    // the slots; the sizes fixed by the first chunk stay.
    void clearAll();

    // Sizes fixed by the first audio chunk (0 before it).
    uint32_t getMaxQueuedAudioChunks() const { return maxQueuedAudioChunks_; }
    uint32_t getSamplesPerOutputPiece() const { return samplesPerOutputPiece_; }
    uint32_t getMaxOutputUnits() const { return maxOutputUnits_; }

private:
    void configureFrom(const AudioChunk* chunk);
    void takeNextInputChunkLocked();

    int maxQueuedVideoFrames_;
    int audioBufferSeconds_;
    std::deque<std::unique_ptr<AudioChunk>> audioQueue_;
    std::deque<std::unique_ptr<VideoSegmentFrame>> videoQueue_;
    std::unique_ptr<plat::Semaphore> audioSlots_;
    std::unique_ptr<plat::Semaphore> videoSlots_;
    std::unique_ptr<plat::Semaphore> outputUnits_;
    std::unique_ptr<plat::Mutex> mutex_;
    uint32_t sampleRate_ = 0;
    uint32_t channelCount_ = 0;
    uint32_t samplesPerInputChunk_ = 0;
    uint32_t samplesPerOutputPiece_ = 0;
    float outputPieceSeconds_;
    uint32_t maxQueuedAudioChunks_ = 0;
    double timeOffset_;
    bool flushVideoOnEarlierFrame_;
    uint32_t maxOutputUnits_ = 0;
    std::unique_ptr<AudioChunk> currentChunk_;
    uint32_t samplesRemaining_ = 0;
    // Samples of the chunks waiting in audioQueue_.
    uint64_t queuedSamples_ = 0;
    // Samples added and pieces signalled since the start or the last clearAll.
    uint64_t samplesAdded_ = 0;
    uint64_t piecesSignalled_ = 0;
};
