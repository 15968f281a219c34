/*
 * Turns a compressed frame into a decoded one by handing its picture to the compressor and
 * wrapping the result with the frame's own two time stamps.
 */
#include "CommonLibrary/audioVideo/hxv/ImageStreamVideoCodec.h"

#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/audioVideo/CompressedImage.h"

bool ImageStreamVideoCodec::canDecodeFrame(VideoSegmentFrame* frame) {
    if (!frame || !compressor_) return false;
    const auto* image = dynamic_cast<const CompressedImage*>(frame->getImage());
    return image && image->getFormatName() == "Compressed" && image->getEncoding() == compressor_->getName();
}

bool ImageStreamVideoCodec::decodeFrame(VideoSegmentFrame* compressed, VideoSegmentFrame** decoded) {
    CHECK_POINTER(decoded, false);
    if (!canDecodeFrame(compressed)) return false;
    Image* picture = nullptr;
    std::string errorText;
    // A success that leaves no picture counts as a failure, so *decoded stays untouched and no
    // frame wraps a null image.
    if (!compressor_->decompress(compressed->getImage(), &picture, &errorText) || !picture) return false;
    *decoded = new VideoSegmentFrame(picture, compressed->getEpochTime(), compressed->getHighResolutionTimeStamp());
    return true;
}
