#pragma once
#include <cstdint>
#include <memory>

#include "CommonLibrary/audioVideo/Image.h"

// One picture with its capture times: UTC epoch seconds and the
// high-resolution counter value. The frame owns its image (null allowed).
class VideoSegmentFrame {
public:
    VideoSegmentFrame(Image* image, double epochTime, int64_t highResolutionTimeStamp);
    virtual ~VideoSegmentFrame() = default;
    VideoSegmentFrame(const VideoSegmentFrame&) = delete;
    VideoSegmentFrame& operator=(const VideoSegmentFrame&) = delete;

    Image* getImage() const { return image_.get(); }
    double getEpochTime() const { return epochTime_; }
    int64_t getHighResolutionTimeStamp() const { return highResolutionTimeStamp_; }

private:
    std::unique_ptr<Image> image_;
    double epochTime_;
    int64_t highResolutionTimeStamp_;
};
