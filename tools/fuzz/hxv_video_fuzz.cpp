// Fuzz target: a video file as the player and the exporter read it. The
// input's first bytes choose the calls; the rest is the file. Its headers are
// read, frames are found by time, by offset and by number, read in order to
// the end, and the current frame's picture is decoded as JPEG.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "CommonLibrary/audioVideo/VideoSegmentFrame.h"
#include "CommonLibrary/audioVideo/hxv/HxvNavigatorAndFormatter.h"
#include "CommonLibrary/audioVideo/hxv/ImageStreamVideoCodec.h"
#include "CommonLibrary/audioVideo/hxv/JpegImageCompressor.h"
#include "tools/fuzz/support/FuzzParams.h"
#include "tools/fuzz/support/FuzzSupport.h"

namespace {

void DecodeCurrent(HxvNavigatorAndFormatter& navigator) {
    VideoSegmentFrame* raw = nullptr;
    if (!navigator.getCurrentFrame(&raw)) return;
    std::unique_ptr<VideoSegmentFrame> frame(raw);
    fuzz::Check(frame != nullptr, "a frame read without a frame");
    JpegImageCompressor jpeg(70, 2, JpegImageCompressor::kFlagBgr);
    ImageStreamVideoCodec codec(&jpeg);
    VideoSegmentFrame* decoded = nullptr;
    if (codec.decodeFrame(frame.get(), &decoded)) {
        std::unique_ptr<VideoSegmentFrame> owned(decoded);
        fuzz::Check(owned && owned->getImage(), "a decoded frame without a picture");
    }
}

void ReadToEnd(HxvNavigatorAndFormatter& navigator, uint64_t fileSize) {
    // A frame takes at least its header's bytes, so a file cannot hold more
    // frames than bytes.
    for (uint64_t round = 0; round <= fileSize + 1; ++round) {
        VideoSegmentFrame* raw = nullptr;
        bool endOfFile = false;
        const bool ok = navigator.getCurrentFrameAndAdvance(&raw, &endOfFile);
        std::unique_ptr<VideoSegmentFrame> frame(raw);
        if (!ok || endOfFile) return;
        fuzz::Check(frame != nullptr, "a frame read without a frame");
        fuzz::Check(std::isfinite(frame->getEpochTime()), "a frame's time is not finite");
    }
    fuzz::Check(false, "reading a file to its end does not end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (4u << 20)) return 0;
    const fuzz::Params params(data, size, 6);
    const std::string path = fuzz::WriteInput("Court~5f5e1000~0~001~V.hxv", data, size);
    {
        HxvNavigatorAndFormatter navigator;
        navigator.setFilePath(path, true);
        const double start = navigator.getStartTime();
        const double duration = navigator.getDuration();
        fuzz::Check(std::isfinite(start) && std::isfinite(duration), "a file's times are not finite");

        if (navigator.setCurrentFrameByWallClockTime(start + params.Fraction(0) * duration, 1.0f))
            DecodeCurrent(navigator);
        navigator.setCurrentFrameByWallClockTimeLinearSearch(start + params.Fraction(1) * duration, 1.0f);
        navigator.setCurrentFrameByTimeOffsetFromStart(params.Fraction(2) * duration, 1.0f);
        navigator.setCurrentFrameByTimeOffsetFromCurrent((params.Fraction(3) - 0.6) * duration, 1.0f);
        if (navigator.setCurrentFrameByFrameNumber(params.Byte(4))) DecodeCurrent(navigator);
        navigator.stepToPriorFrame();
        navigator.stepToNextFrame();
        if (navigator.setCurrentFrameByTimeOffsetFromStart(0.0, 1.0f)) ReadToEnd(navigator, size);
        HxvFrameHeader last;
        navigator.getFinalFrameHeader(last);
        navigator.closeFile();
    }
    fuzz::ClearPrivateFolder();
    return 0;
}
