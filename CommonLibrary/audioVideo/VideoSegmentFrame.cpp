/*
 * Stores a picture's times and takes ownership of the image passed in.
 */
#include "CommonLibrary/audioVideo/VideoSegmentFrame.h"

VideoSegmentFrame::VideoSegmentFrame(Image* image, double epochTime, int64_t highResolutionTimeStamp)
    : image_(image), epochTime_(epochTime), highResolutionTimeStamp_(highResolutionTimeStamp) {}
