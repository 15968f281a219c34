/*
 * Walks an .hxv file from frame header to frame header, which both checks its structure and finds
 * its last frame. Frame data is skipped rather than read, so the work grows with the number of
 * frames and not with their size. The last header's calendar fields then become the end time
 * through FrameTime.
 */
#include "legacy/gavinor/VideoFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "common/CUniqueFile.h"
#include "legacy/gavinor/ChannelFiles.h"

namespace gavinor_files {

long FrameTime(const sFrameInfo& frame) {
    struct tm parts {};
    parts.tm_year = frame.year - 1900;
    parts.tm_mon = frame.month - 1;
    parts.tm_mday = frame.day;
    parts.tm_hour = frame.hour;
    parts.tm_min = frame.minute;
    parts.tm_sec = frame.second;
    // Lets mktime decide whether daylight saving time applies at that local time.
    parts.tm_isdst = -1;
    // mktime would carry month 13 over into the next January instead of failing, so the month and
    // day are checked here. Day 31 of a shorter month still passes and is carried over: 31 April
    // becomes 1 May.
    if (frame.month < 1 || frame.month > 12 || frame.day < 1 || frame.day > 31) return -1;
    return static_cast<long>(mktime(&parts));
}

}  // namespace gavinor_files

namespace gavinor {

using gavinor_files::FrameTime;
using gavinor_files::OpenRegularFile;
using gavinor_files::ReadAt;

bool GetVideoFileTimes(const std::string& path, BITMAPINFOHEADER* header, long* endTime, long* startTime) {
    const int fd = OpenRegularFile(path);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const int64_t size = ok ? st.st_size : 0;
    BITMAPINFOHEADER bitmap;
    ok = ok && ReadAt(fd, 0, &bitmap, sizeof bitmap);
    sFrameInfo last {};
    bool anyFrame = false;
    // Each pass advances by at least the 29 header bytes, so empty frames cannot stall the loop.
    // Ending exactly at the file size is the regular end.
    for (int64_t at = kVideoHeaderBytes; ok && at < size;) {
        sFrameInfo frame;
        // The header must fit first, which keeps the subtraction for the data length from going
        // below zero. A rest of 1 to 28 bytes counts as damage.
        ok = at + kFrameHeaderBytes <= size && ReadAt(fd, at, &frame, sizeof frame) &&
             frame.length <= static_cast<uint64_t>(size - at - kFrameHeaderBytes);
        if (!ok) break;
        last = frame;
        anyFrame = true;
        at += kFrameHeaderBytes + frame.length;
    }
    ::close(fd);
    // The out values are written after the whole walk has succeeded, so a damaged file leaves them
    // untouched.
    if (!ok) return false;
    if (header != nullptr) *header = bitmap;
    if (endTime != nullptr) *endTime = anyFrame ? FrameTime(last) : 0;
    if (startTime != nullptr) *startTime = CUniqueFile(path).GetTime();
    return true;
}

}  // namespace gavinor
