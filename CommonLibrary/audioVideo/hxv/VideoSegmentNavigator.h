#pragma once
#include <cstdint>

#include "CommonLibrary/audioVideo/VideoSegmentFrame.h"

// A source of video frames that can be positioned by time: the current frame
// is the one the next getCurrentFrameAndAdvance returns. Frames returned
// belong to the caller. Times are UTC epoch seconds; offsets count from the
// first frame.
class VideoSegmentNavigator {
public:
    virtual ~VideoSegmentNavigator() = default;
    virtual bool setCurrentFrameByWallClockTime(double epochTime, float endTolerance) = 0;
    virtual bool setCurrentFrameByTimeOffsetFromStart(double seconds, float endTolerance) = 0;
    virtual bool setCurrentFrameByTimeOffsetFromCurrent(double seconds, float endTolerance) = 0;
    virtual bool setCurrentFrameByFrameNumber(uint32_t frameNumber) = 0;
    virtual bool getCurrentFrame(VideoSegmentFrame** out) = 0;
    virtual bool getCurrentFrameAndAdvance(VideoSegmentFrame** out, bool* endOfFile) = 0;
    virtual double getCurrentEpochTime() = 0;
    virtual float getCurrentTimeOffset() = 0;
    virtual double getStartTime() = 0;
    virtual float getDuration() = 0;
};
