#pragma once
#include "CommonLibrary/audioVideo/hxv/VideoCodec.h"
#include "CommonLibrary/audioVideo/hxv/VideoSegmentNavigator.h"

// Joins a frame source with a codec: frames as stored, or decoded to RGB
// pixels. Neither is owned. Frames returned belong to the caller.
class VideoSegment {
public:
    VideoSegment(VideoSegmentNavigator* navigator, VideoCodec* codec) : navigator_(navigator), codec_(codec) {}
    virtual ~VideoSegment() = default;
    VideoSegment(const VideoSegment&) = delete;
    VideoSegment& operator=(const VideoSegment&) = delete;

    bool getNextCompressedFrame(VideoSegmentFrame** out);
    // The next frame decoded; a frame that does not decode is still passed.
    bool getNextUncompressedFrame(VideoSegmentFrame** out);
    bool setPositionByEpochTime(double epochTime, float endTolerance);
    bool setPositionByTimeOffsetFromStart(double seconds, float endTolerance);
    bool setPositionByTimeOffsetFromCurrent(double seconds, float endTolerance);

private:
    VideoSegmentNavigator* navigator_;
    VideoCodec* codec_;
};
