/*
 * Frames come from the navigator and positioning goes straight to it; decoding adds one step, in
 * which the codec gets the frame just read.
 */
#include "CommonLibrary/audioVideo/hxv/VideoSegment.h"

#include <memory>

#include "CommonLibrary/PointerChecks.h"

bool VideoSegment::getNextCompressedFrame(VideoSegmentFrame** out) {
    CHECK_POINTER(navigator_, false);
    bool endOfFile = false;
    return navigator_->getCurrentFrameAndAdvance(out, &endOfFile);
}

bool VideoSegment::getNextUncompressedFrame(VideoSegmentFrame** out) {
    CHECK_POINTER(codec_, false);
    CHECK_POINTER(out, false);
    VideoSegmentFrame* compressed = nullptr;
    // The navigator has moved on by the time decoding starts, so after a failed decode the next
    // call takes the following frame.
    if (!getNextCompressedFrame(&compressed) || !compressed) return false;
    // Frees the compressed frame whether or not decoding works; the decoded one is a separate
    // object.
    std::unique_ptr<VideoSegmentFrame> owned(compressed);
    return codec_->decodeFrame(compressed, out);
}

bool VideoSegment::setPositionByEpochTime(double epochTime, float endTolerance) {
    CHECK_POINTER(navigator_, false);
    return navigator_->setCurrentFrameByWallClockTime(epochTime, endTolerance);
}

bool VideoSegment::setPositionByTimeOffsetFromStart(double seconds, float endTolerance) {
    CHECK_POINTER(navigator_, false);
    return navigator_->setCurrentFrameByTimeOffsetFromStart(seconds, endTolerance);
}

bool VideoSegment::setPositionByTimeOffsetFromCurrent(double seconds, float endTolerance) {
    CHECK_POINTER(navigator_, false);
    return navigator_->setCurrentFrameByTimeOffsetFromCurrent(seconds, endTolerance);
}
