#pragma once
#include <cstdint>
#include <string>

#include "CommonLibrary/DeviceStructs.h"

// The older .hxv video layout that the playback manager reads: a 40-byte
// bitmap information header of the frames, then frames, each a 29-byte
// header and its data, with no gap (all integers little-endian).
#pragma pack(push, 1)
struct sFrameInfo {
    uint8_t kind;           // not read here
    uint32_t length;        // bytes of frame data after the header
    uint32_t reserved;      // not read here
    uint32_t offset;        // file offset of this header
    uint16_t year;          // the frame's local time (SYSTEMTIME order)
    uint16_t month;
    uint16_t dayOfWeek;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};
#pragma pack(pop)
static_assert(sizeof(sFrameInfo) == 29);

namespace gavinor {

constexpr int64_t kVideoHeaderBytes = 40;
constexpr int64_t kFrameHeaderBytes = 29;

// Reads the bitmap header, walks every frame header and gives the last
// frame's time as *endTime and the start time of the file's name as
// *startTime. False when the file cannot be opened or is damaged: a header
// cut short, or a frame whose data would run past the end of the file. A
// file without frames ends at time 0.
bool GetVideoFileTimes(const std::string& path, BITMAPINFOHEADER* header, long* endTime, long* startTime);

}  // namespace gavinor

namespace gavinor_files {
// The frame's local time as epoch seconds; -1 when it is no time.
long FrameTime(const sFrameInfo& frame);
}  // namespace gavinor_files
