/*
 * Converts a frame header record to and from its 48 bytes by way of HxvFrameHeader, which does the
 * byte work against one shared layout. Serialize checks the buffer but not the values, whereas
 * Parse decodes into a temporary header and tests it before touching the record.
 */
#include "recorder/engine/video/HxvFrameHeaderRecord.h"

#include "CommonLibrary/audioVideo/hxv/HxvFileHeader.h"
#include "CommonLibrary/audioVideo/hxv/HxvFrameHeader.h"

// The byte layout is the video file format's standard one, kept in one place
// for the recorder and the media library.
namespace {
// Headers are given a pointer to this object, so it has to outlive them; a function static does.
const HxvFileHeader& StandardLayout() {
    static const HxvFileHeader layout;
    return layout;
}
}  // namespace

static_assert(HxvFrameHeaderRecord::kMarker == 0xEDF1AF0B);

bool HxvFrameHeaderRecord::Serialize(uint8_t* out, size_t size) const {
    if (!out || size < kSize) return false;
    HxvFrameHeader header(&StandardLayout(), epochTime, static_cast<int64_t>(counterStamp), frameNumber,
                          offsetToThisFrame, offsetToNextFrame, offsetToPriorFrame, dataLength);
    // The checksums are not constructor arguments and must be set before encoding.
    header.setChecksums(headerChecksum, dataChecksum);
    return header.encode(out, size);
}

bool HxvFrameHeaderRecord::Parse(const uint8_t* in, size_t size) {
    if (!in || size < kSize) return false;
    HxvFrameHeader header(&StandardLayout());
    header.decode(in, size);
    if (header.getStartMarker() != HxvFrameHeader::kStartMarkerValue) return false;
    const double time = header.getEpochTime();
    // Written with "not" so that a NaN time fails as well.
    if (!(time > kEarliestEpochTime && time < kLatestEpochTime)) return false;
    if (header.getLengthOfFrameData() == 0) return false;
    // Nothing can fail from here on, so the record is either replaced whole or left untouched.
    marker = kMarker;
    epochTime = time;
    counterStamp = static_cast<uint64_t>(header.getHighResolutionTimeStamp());
    frameNumber = header.getFrameNumber();
    offsetToThisFrame = header.getOffsetToThisFrame();
    offsetToNextFrame = header.getOffsetToNextFrame();
    offsetToPriorFrame = header.getOffsetToPriorFrame();
    dataLength = header.getLengthOfFrameData();
    headerChecksum = header.getHeaderChecksum();
    dataChecksum = header.getFrameDataChecksum();
    return true;
}
