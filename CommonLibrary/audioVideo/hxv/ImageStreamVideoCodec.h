#pragma once
#include "CommonLibrary/audioVideo/hxv/ImageCompressor.h"
#include "CommonLibrary/audioVideo/hxv/VideoCodec.h"

// A video as a stream of independent pictures, each decoded by one image
// compressor (not owned). Decodes only compressed frames whose encoding is
// the compressor's name, exactly; does not encode.
class ImageStreamVideoCodec : public VideoCodec {
public:
    explicit ImageStreamVideoCodec(ImageCompressor* compressor) : VideoCodec("ImageStream"), compressor_(compressor) {}

    bool decodeFrame(VideoSegmentFrame* compressed, VideoSegmentFrame** decoded) override;
    bool encodeFrame(VideoSegmentFrame*, VideoSegmentFrame**) override { return false; }
    bool canDecodeFrame(VideoSegmentFrame* frame) override;

private:
    ImageCompressor* compressor_;
};
