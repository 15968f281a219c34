#pragma once
#include <memory>

#include "CommonLibrary/audioVideo/AudioChunk.h"
#include "CommonLibrary/audioVideo/VideoSegmentFrame.h"

// A piece of mixed audio and the video frame to show with it (or null).
// Owns both.
class AudioChunkWithCorrelatedVideoFrame {
public:
    AudioChunkWithCorrelatedVideoFrame(AudioChunk* audioChunk, VideoSegmentFrame* videoFrame)
        : audioChunk_(audioChunk), videoFrame_(videoFrame) {}
    virtual ~AudioChunkWithCorrelatedVideoFrame() = default;
    AudioChunkWithCorrelatedVideoFrame(const AudioChunkWithCorrelatedVideoFrame&) = delete;
    AudioChunkWithCorrelatedVideoFrame& operator=(const AudioChunkWithCorrelatedVideoFrame&) = delete;

    AudioChunk* getAudioChunk() const { return audioChunk_.get(); }
    VideoSegmentFrame* getVideoFrame() const { return videoFrame_.get(); }

private:
    std::unique_ptr<AudioChunk> audioChunk_;
    std::unique_ptr<VideoSegmentFrame> videoFrame_;
};
