#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The channel files of a recordings root as the playback manager reads them:
// root/NNN/YYYYMMDD/ day folders, channel file names (location~time~zone~
// channel~type[~ms].ext, the type a format type index), durations from the
// format table, and the header of wave-wrapped files.
namespace gavinor {

// Whole seconds: the file's size divided by bytesPerSecond; 0 when the file
// cannot be read or bytesPerSecond is not positive.
long GetAudioFileDuration(const std::string& path, long bytesPerSecond);

}  // namespace gavinor

// The helpers libGavinor.so keeps inside.
namespace gavinor_files {

// "%d%.2d%.2d" of the local calendar day of time.
std::string DayText(long time);
// root (ending in a separator) + "%.3d/" channel + DayText(time) + "/".
std::string ChannelDayFolder(const std::string& root, int channel, long time);
// A calendar time (local) as epoch seconds; -1 when it is no time.
long EpochFromCalendar(const struct tm& calendar);
// The ".wav" files of a folder as full paths in name order, or, when there
// are none, its ".mp3" files: never both.
std::vector<std::string> ListAudioFiles(const std::string& folder);
// The full paths of the files of a folder whose names end in suffix, in
// name order.
std::vector<std::string> ListFilesEndingIn(const std::string& folder, const std::string& suffix);

// Opens a regular file for reading; -1 for anything else (a folder, a FIFO
// or a device is never waited on) or when it cannot be opened.
int OpenRegularFile(const std::string& path);
// Reads count bytes at offset of an open file (retrying short reads); true
// when all were read. *got, when given, tells how many were.
bool ReadAt(int fd, int64_t offset, void* data, size_t count, size_t* got = nullptr);

// Where the data of a wave-wrapped channel file begin and how many bytes
// they hold, from its RIFF header: the chunks are walked within the file and
// the data chunk must lie inside it. False for a file that is no RIFF/WAVE
// file, whose format chunk does not name formatTag, or whose header lies
// about a size.
bool ReadWaveDataChunk(const std::string& path, uint16_t formatTag, int64_t* dataOffset, int64_t* dataBytes);

}  // namespace gavinor_files
