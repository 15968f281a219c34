#pragma once
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

class HxvFileHeader;

// One binary frame header of a video file. The layout (field offsets and the
// header size) comes from the file header's table; the values are the marker
// (bytes 0B AF F1 ED), the epoch time (8 bytes in the machine's little-endian
// order), and big-endian integers for the rest. Offsets count from the
// file's first-frame offset.
//
// The file header is not owned and must outlive this object. A header whose
// layout is not usable (see HxvFileHeader::hasUsableFrameLayout) is never
// read or written.
class HxvFrameHeader {
public:
    static constexpr uint32_t kStartMarkerValue = 0x0BAFF1ED;
    // 1 January 2000 and 1 January 3000, 00:00 UTC: times before the first
    // or from the second on (and times that are not numbers) are not
    // read-valid.
    static constexpr double kEarliestEpochTime = 946684800.0;
    static constexpr double kLatestEpochTime = 32503680000.0;
    static constexpr uint32_t kMinimumFrameDataLength = 100;

    explicit HxvFrameHeader(const HxvFileHeader* fileHeader = nullptr);
    HxvFrameHeader(const HxvFileHeader* fileHeader, double epochTime, int64_t highResolutionTimeStamp,
                   uint32_t frameNumber, uint32_t offsetToThisFrame, uint32_t offsetToNextFrame,
                   uint32_t offsetToPriorFrame, uint32_t lengthOfFrameData);
    virtual ~HxvFrameHeader() = default;
    HxvFrameHeader(const HxvFrameHeader&) = default;
    HxvFrameHeader& operator=(const HxvFrameHeader&) = default;

    // Reads frame-header-size bytes at the stream position and decodes them.
    // Returns the read-valid flag: the stream neither failed nor reached its
    // end, and the marker, time (from 2000 to before 3000), data length (at least
    // 100) and both checksums (0) passed. Values are kept when a check fails.
    bool readFromStream(std::istream& in);
    // Decodes a header from memory (size must cover the frame-header size);
    // the same checks as readFromStream but for the stream state.
    bool decode(const uint8_t* bytes, size_t size);
    // Writes frame-header-size bytes; the marker is always the constant.
    bool writeToStream(std::ostream& out) const;
    // Encodes into out, which must hold getFrameHeaderSize() bytes.
    bool encode(uint8_t* out, size_t size) const;

    // Marker right and header checksum 0 or 0xFFFFFFFF: what navigation tests.
    bool isValid() const;
    bool wasReadValid() const { return readValid; }
    // The time is a number from 2000 to before 3000 (one of the read checks).
    bool hasPlausibleTime() const { return epochTime >= kEarliestEpochTime && epochTime < kLatestEpochTime; }
    uint32_t getFrameHeaderSize() const;
    const HxvFileHeader* getFileHeader() const { return fileHeader; }

    double getEpochTime() const { return epochTime; }
    int64_t getHighResolutionTimeStamp() const { return highResolutionTimeStamp; }
    uint32_t getFrameNumber() const { return frameNumber; }
    uint32_t getOffsetToThisFrame() const { return offsetToThisFrame; }
    uint32_t getOffsetToNextFrame() const { return offsetToNextFrame; }
    uint32_t getOffsetToPriorFrame() const { return offsetToPriorFrame; }
    uint32_t getLengthOfFrameData() const { return lengthOfFrameData; }
    uint32_t getHeaderChecksum() const { return headerChecksum; }
    uint32_t getFrameDataChecksum() const { return frameDataChecksum; }
    uint32_t getStartMarker() const { return startMarker; }
    // Both are written 0 by the media library; a writer may set other values.
    void setChecksums(uint32_t header, uint32_t data) {
        headerChecksum = header;
        frameDataChecksum = data;
    }

    // 4 for "Unsigned Long Integer", 8 for "Unsigned Long Long" and
    // "IEEE Double", 0 for any other name.
    static uint32_t fieldLengthForFormat(const std::string& format);

private:
    const HxvFileHeader* fileHeader = nullptr;
    uint32_t startMarker = 0;
    double epochTime = 0.0;
    int64_t highResolutionTimeStamp = 0;
    uint32_t frameNumber = 0;
    uint32_t offsetToThisFrame = 0;
    uint32_t offsetToNextFrame = 0;
    uint32_t offsetToPriorFrame = 0;
    uint32_t lengthOfFrameData = 0;
    uint32_t headerChecksum = 0;
    uint32_t frameDataChecksum = 0;
    bool readValid = false;
};

std::istream& operator>>(std::istream& in, HxvFrameHeader& header);
std::ostream& operator<<(std::ostream& out, const HxvFrameHeader& header);
