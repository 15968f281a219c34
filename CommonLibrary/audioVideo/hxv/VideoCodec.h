#pragma once
#include <string>

#include "CommonLibrary/audioVideo/VideoSegmentFrame.h"

// Decodes (and perhaps encodes) the frames of a video. Frames produced are
// new and owned by the caller; the frames given are not changed.
class VideoCodec {
public:
    explicit VideoCodec(std::string name) : name_(std::move(name)) {}
    virtual ~VideoCodec() = default;
    VideoCodec(const VideoCodec&) = delete;
    VideoCodec& operator=(const VideoCodec&) = delete;

    virtual bool decodeFrame(VideoSegmentFrame* compressed, VideoSegmentFrame** decoded) = 0;
    virtual bool encodeFrame(VideoSegmentFrame* source, VideoSegmentFrame** encoded) = 0;
    virtual bool canDecodeFrame(VideoSegmentFrame* frame) = 0;
    std::string getName() const { return name_; }

private:
    std::string name_;
};
