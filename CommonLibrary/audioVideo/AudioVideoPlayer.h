#pragma once
#include "CommonLibrary/audioVideo/AudioChunkWithCorrelatedVideoFrame.h"
#include "CommonLibrary/audioVideo/TransactionId.h"

// What the player program plays through: it queues correlated pieces and is
// told, piece by piece, what has just been heard (start time, duration,
// level, transaction id) and that a video frame is due. Callbacks run on the
// implementation's output thread; both are set before playing starts.
class AudioVideoPlayer {
public:
    using VideoFrameCallback = void (*)(void* argument);
    using ChunkPlayedCallback = void (*)(double startEpochTime, double durationSeconds, float level, void* argument,
                                         TransactionId id);

    // Takes the pair (except a null one, false). False when the queue was
    // full (the pair is deleted); true when queued or already held.
    virtual bool playChunk(AudioChunkWithCorrelatedVideoFrame* pair, bool waitForFreeBuffer) = 0;
    // Level 0..1 of one mixed channel in the newest piece heard.
    virtual float powerLevelForChannelIs(int channel);
    virtual int getFreeBufferCount() = 0;

    void setVideoFrameCallback(VideoFrameCallback callback, void* argument);
    void setChunkPlayedCallback(ChunkPlayedCallback callback, void* argument);

protected:
    AudioVideoPlayer() = default;
    ~AudioVideoPlayer() = default;

    VideoFrameCallback videoFrameCallback_ = nullptr;
    void* videoFrameArgument_ = nullptr;
    ChunkPlayedCallback chunkPlayedCallback_ = nullptr;
    void* chunkPlayedArgument_ = nullptr;
};
