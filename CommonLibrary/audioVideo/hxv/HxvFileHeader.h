#pragma once
#include <array>
#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <string>

// The names of the frame-header fields and the standard layout every writer
// of video files uses: field name, byte offset and number format. The media
// library's reader takes the layout of each file from the file's own table;
// this table is what the writers put there.
namespace hxvfield {
inline constexpr const char* kStartMarker = "Start_Marker";
inline constexpr const char* kEpochTime = "Epoch_Time";
inline constexpr const char* kHighResolutionTimeStamp = "High_Resolution_Time_Stamp";
inline constexpr const char* kFrameNumber = "Frame_Number";
inline constexpr const char* kOffsetToThisFrame = "Offset_To_This_Frame";
inline constexpr const char* kOffsetToNextFrame = "Offset_To_Next_Frame";
inline constexpr const char* kOffsetToPriorFrame = "Offset_To_Prior_Frame";
inline constexpr const char* kLengthOfFrameData = "Length_Of_Frame_Data";
inline constexpr const char* kHeaderChecksum = "Header_Checksum";
inline constexpr const char* kFrameDataChecksum = "Frame_Data_Checksum";

inline constexpr const char* kUnsignedLongInteger = "Unsigned Long Integer";
inline constexpr const char* kUnsignedLongLong = "Unsigned Long Long";
inline constexpr const char* kIeeeDouble = "IEEE Double";

struct StandardField {
    const char* name;
    uint32_t offset;
    const char* format;
};
// In layout order; the lengths follow from the formats (48 bytes in all).
inline constexpr StandardField kStandardLayout[] = {
    {kStartMarker, 0, kUnsignedLongInteger},
    {kEpochTime, 4, kIeeeDouble},
    {kHighResolutionTimeStamp, 12, kUnsignedLongLong},
    {kFrameNumber, 20, kUnsignedLongInteger},
    {kOffsetToThisFrame, 24, kUnsignedLongInteger},
    {kOffsetToNextFrame, 28, kUnsignedLongInteger},
    {kOffsetToPriorFrame, 32, kUnsignedLongInteger},
    {kLengthOfFrameData, 36, kUnsignedLongInteger},
    {kHeaderChecksum, 40, kUnsignedLongInteger},
    {kFrameDataChecksum, 44, kUnsignedLongInteger},
};
}  // namespace hxvfield

// One entry of a file's frame-header field table.
struct FrameHeaderFieldInfo {
    std::string name;
    uint32_t offset = 0;
    uint32_t length = 0;
    std::string format;
    bool complete = false;  // all four attributes were present

    bool operator==(const FrameHeaderFieldInfo&) const = default;
};

// The XML text header of a video file: start time, counter frequency, frame
// size and rate, encoding, and the table that describes the binary frame
// header. The file begins with the text, a zero byte and a zero 32-bit word;
// the first frame follows.
//
// Reading bounds what a damaged or hostile file can make it do: the text is
// read up to kMaximumTextBytes and refused unparsed when its elements nest
// deeper than the suite's XML limit; a table whose frame header would pass
// kMaximumFrameHeaderSize bytes, or whose known fields would lie outside
// the frame header, and a frame size or rate out of range
// (isFrameSizeInRange) make the header invalid. Not thread-safe; the owner
// serialises access.
class HxvFileHeader {
public:
    static constexpr size_t kMaximumTextBytes = 1024 * 1024;
    static constexpr uint32_t kMaximumFrameHeaderSize = 256;
    // A picture larger than this (at 4 bytes a pixel) or a rate above this
    // is no camera's: a reader that sized buffers by them could be made to
    // allocate gigabytes. 0 (unknown) is allowed for each.
    static constexpr uint32_t kMaximumFrameDimension = 65535;
    static constexpr uint64_t kMaximumFrameBytes = 256ull * 1024 * 1024;
    static constexpr uint32_t kMaximumFrameRate = 1000;
    static bool isFrameSizeInRange(int64_t width, int64_t height, int64_t frameRate);

    // Version 1.1, the standard table, first-frame offset 0, not valid.
    HxvFileHeader(uint32_t frameWidth = 0, uint32_t frameHeight = 0, uint32_t targetFrameRate = 0,
                  double startTime = 0.0, int64_t counterFrequency = 0, std::string frameEncoding = {});
    virtual ~HxvFileHeader() = default;
    HxvFileHeader(const HxvFileHeader& other) { copyFromAnotherHeader(other); valid = other.valid; }
    HxvFileHeader& operator=(const HxvFileHeader& other);

    // Reads the header from the start of the stream. True when every value
    // element and a complete, usable field table were found; values that
    // could be parsed are kept even when false. The stream is left after the
    // zero word (unless the text was never terminated).
    bool readFromStream(std::istream& in);
    // Writes the text (compact XML, fields in name order), a zero byte and a
    // zero word; sets the first-frame offset. Success shows in the stream.
    void writeToStream(std::ostream& out);
    // Every member but the valid flag; the table is replaced by a copy.
    void copyFromAnotherHeader(const HxvFileHeader& other);

    // Offset of a field by name; 0 when the table has no such field.
    uint32_t getFieldOffset(const std::string& name) const;
    // Offset of the standard field at index (hxvfield::kStandardLayout's
    // order) in this file's table; 0 when the table lacks it. Kept with the
    // table, so a frame header decodes without looking names up.
    uint32_t getStandardFieldOffset(size_t index) const {
        return index < standardOffsets.size() ? standardOffsets[index] : 0;
    }
    // Whether the frame-header layout can be read safely: its size fits the
    // reader's buffer and the ten known fields lie inside it.
    bool hasUsableFrameLayout() const { return usableLayout; }

    uint32_t getFrameHeaderSize() const { return frameHeaderSize; }
    uint32_t getFirstFrameOffset() const { return firstFrameOffset; }
    bool isValid() const { return valid; }
    std::string getEncoding() const { return frameEncoding; }
    double getStartTime() const { return startTime; }
    int64_t getHighResolutionCounterFrequency() const { return highResolutionCounterFrequency; }
    uint32_t getFrameWidth() const { return frameWidth; }
    uint32_t getFrameHeight() const { return frameHeight; }
    uint32_t getTargetFrameRate() const { return targetFrameRate; }
    uint32_t getFormatVersionMajor() const { return formatVersionMajor; }
    uint32_t getFormatVersionMinor() const { return formatVersionMinor; }
    const std::map<std::string, FrameHeaderFieldInfo>& getFieldTable() const { return fieldTable; }

private:
    void buildStandardTable();
    // Computes the standard fields' offsets and the layout's usability from
    // the table and the frame-header size.
    void indexFields();

    uint32_t formatVersionMajor = 1;
    uint32_t formatVersionMinor = 1;
    double startTime = 0.0;
    int64_t highResolutionCounterFrequency = 0;
    uint32_t frameWidth = 0;
    uint32_t frameHeight = 0;
    uint32_t targetFrameRate = 0;
    std::string frameEncoding;
    uint32_t frameHeaderSize = 0;
    uint32_t firstFrameOffset = 0;
    bool valid = false;
    std::map<std::string, FrameHeaderFieldInfo> fieldTable;  // byte order of names
    std::array<uint32_t, std::size(hxvfield::kStandardLayout)> standardOffsets{};
    bool usableLayout = false;
};

std::istream& operator>>(std::istream& in, HxvFileHeader& header);
std::ostream& operator<<(std::ostream& out, HxvFileHeader& header);
