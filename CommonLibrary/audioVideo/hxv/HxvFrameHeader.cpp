/*
 * Turns one frame header into its bytes and back, with each field's place taken from the file
 * header's layout table. The stream calls wrap the memory calls: readFromStream fills a buffer for
 * decode, and writeToStream sends out what encode built. decode loads the fields even when a check
 * fails and leaves its verdict in readValid, which is stricter than isValid. Without a file header
 * whose layout is usable, neither direction touches the bytes or the stream.
 */
#include "CommonLibrary/audioVideo/hxv/HxvFrameHeader.h"

#include <bit>
#include <cstring>
#include <vector>

#include "CommonLibrary/ByteOrder.h"
#include "CommonLibrary/audioVideo/hxv/HxvFileHeader.h"

// The epoch time is stored in the machine's order, which the format fixes as
// little-endian.
static_assert(std::endian::native == std::endian::little);

namespace {
struct Offsets {
    int marker, epochTime, stamp, frameNumber, thisFrame, nextFrame, priorFrame, length, headerSum, dataSum;
};

Offsets OffsetsOf(const HxvFileHeader& h) {
    // kStandardLayout's order.
    auto at = [&h](size_t index) { return static_cast<int>(h.getStandardFieldOffset(index)); };
    // Filled by position, so the members of Offsets and these indexes must stay in step with the
    // layout table.
    return {at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9)};
}
}  // namespace

HxvFrameHeader::HxvFrameHeader(const HxvFileHeader* fileHeader) : fileHeader(fileHeader) {}

HxvFrameHeader::HxvFrameHeader(const HxvFileHeader* fileHeader, double epochTime, int64_t highResolutionTimeStamp,
                               uint32_t frameNumber, uint32_t offsetToThisFrame, uint32_t offsetToNextFrame,
                               uint32_t offsetToPriorFrame, uint32_t lengthOfFrameData)
    : fileHeader(fileHeader),
      epochTime(epochTime),
      highResolutionTimeStamp(highResolutionTimeStamp),
      frameNumber(frameNumber),
      offsetToThisFrame(offsetToThisFrame),
      offsetToNextFrame(offsetToNextFrame),
      offsetToPriorFrame(offsetToPriorFrame),
      lengthOfFrameData(lengthOfFrameData) {}

uint32_t HxvFrameHeader::fieldLengthForFormat(const std::string& format) {
    if (format == hxvfield::kUnsignedLongInteger) return 4;
    if (format == hxvfield::kUnsignedLongLong || format == hxvfield::kIeeeDouble) return 8;
    return 0;
}

uint32_t HxvFrameHeader::getFrameHeaderSize() const { return fileHeader ? fileHeader->getFrameHeaderSize() : 0; }

// Looser than the read checks: time and data length do not count, and a header checksum of
// 0xFFFFFFFF passes here although decode returns false for it. A header built from values keeps
// startMarker 0, so it is not valid until it has been decoded.
bool HxvFrameHeader::isValid() const {
    return startMarker == kStartMarkerValue && (headerChecksum == 0 || headerChecksum == 0xFFFFFFFF);
}

bool HxvFrameHeader::decode(const uint8_t* bytes, size_t size) {
    // Cleared first, so an early return cannot leave the verdict of an earlier read standing.
    readValid = false;
    if (!fileHeader || !bytes || !fileHeader->hasUsableFrameLayout() || size < fileHeader->getFrameHeaderSize())
        return false;
    const Offsets o = OffsetsOf(*fileHeader);
    bool ok = true;
    startMarker = ReadUInt32BE(bytes, o.marker);
    // A failed check is only noted, so the fields after it are still loaded for callers that go by
    // isValid.
    if (startMarker != kStartMarkerValue) ok = false;
    epochTime = ReadDoubleAt(bytes, o.epochTime);
    if (!hasPlausibleTime()) ok = false;
    highResolutionTimeStamp = static_cast<int64_t>(ReadUInt64BE(bytes, o.stamp));
    frameNumber = ReadUInt32BE(bytes, o.frameNumber);
    offsetToThisFrame = ReadUInt32BE(bytes, o.thisFrame);
    offsetToNextFrame = ReadUInt32BE(bytes, o.nextFrame);
    offsetToPriorFrame = ReadUInt32BE(bytes, o.priorFrame);
    lengthOfFrameData = ReadUInt32BE(bytes, o.length);
    if (lengthOfFrameData < kMinimumFrameDataLength) ok = false;
    headerChecksum = ReadUInt32BE(bytes, o.headerSum);
    if (headerChecksum != 0) ok = false;
    frameDataChecksum = ReadUInt32BE(bytes, o.dataSum);
    if (frameDataChecksum != 0) ok = false;
    readValid = ok;
    return readValid;
}

bool HxvFrameHeader::readFromStream(std::istream& in) {
    readValid = false;
    if (!fileHeader || !fileHeader->hasUsableFrameLayout()) return false;
    uint8_t buffer[HxvFileHeader::kMaximumFrameHeaderSize] = {};
    const uint32_t size = fileHeader->getFrameHeaderSize();
    in.read(reinterpret_cast<char*>(buffer), size);
    if (in.fail()) return false;
    const bool ok = decode(buffer, size);
    // A header that ends exactly at the end of the file passes: reading just the bytes that are
    // there does not set the end flag.
    readValid = ok && !in.fail() && !in.eof();
    return readValid;
}

bool HxvFrameHeader::encode(uint8_t* out, size_t size) const {
    if (!fileHeader || !out || !fileHeader->hasUsableFrameLayout() || size < fileHeader->getFrameHeaderSize())
        return false;
    // Bytes that belong to no field go out as 0, not as leftovers of the buffer.
    std::memset(out, 0, fileHeader->getFrameHeaderSize());
    const Offsets o = OffsetsOf(*fileHeader);
    // Not startMarker, which is still 0 in a header built from values.
    WriteUInt32BE(kStartMarkerValue, out + o.marker);
    WriteDouble(epochTime, out + o.epochTime);
    WriteUInt64BE(static_cast<uint64_t>(highResolutionTimeStamp), out + o.stamp);
    WriteUInt32BE(frameNumber, out + o.frameNumber);
    WriteUInt32BE(offsetToThisFrame, out + o.thisFrame);
    WriteUInt32BE(offsetToNextFrame, out + o.nextFrame);
    WriteUInt32BE(offsetToPriorFrame, out + o.priorFrame);
    WriteUInt32BE(lengthOfFrameData, out + o.length);
    WriteUInt32BE(headerChecksum, out + o.headerSum);
    WriteUInt32BE(frameDataChecksum, out + o.dataSum);
    return true;
}

bool HxvFrameHeader::writeToStream(std::ostream& out) const {
    uint8_t buffer[HxvFileHeader::kMaximumFrameHeaderSize];
    if (!encode(buffer, sizeof buffer)) return false;
    out.clear();
    out.write(reinterpret_cast<const char*>(buffer), fileHeader->getFrameHeaderSize());
    return !out.fail();
}

std::istream& operator>>(std::istream& in, HxvFrameHeader& header) {
    // A header that fails its checks leaves the stream good, so callers must ask wasReadValid, not
    // the stream.
    header.readFromStream(in);
    return in;
}

std::ostream& operator<<(std::ostream& out, const HxvFrameHeader& header) {
    header.writeToStream(out);
    return out;
}
