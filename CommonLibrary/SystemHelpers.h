#pragma once
#include <cstdint>
#include <string>

// The settings folder company/product under the data root's parent (the
// folder named by PROGRAMDATA, else the user's data folder), created when
// missing with access for its owner alone (the settings decide what the
// programs trust: Carrowin's key, the recorder's peers); a folder that
// exists keeps the access it has. The recorder and its
// companions call it with ("Tamberlo", "Recorder"). Creation failures are
// ignored; the path is returned without a trailing separator, or empty when
// no data folder can be found at all.
std::string GetProgramDataFolder(const std::string& company, const std::string& product);

// The current folder of the process; drive receives its first character.
// Both are cleared first; false when the system gives no current folder.
bool GetCurrentDirectoryText(std::string& folder, char& drive);

// Recording time a volume holds, as a virtual recorder keeps it.
struct DiskSpaceInfo {
    // In: the recording folder. Out: the same with a trailing separator.
    char folder[4096] = {};
    int32_t channelCount = 0;
    // Two numbers of the video path whose product counts as video bytes per second.
    int32_t videoFactor1 = 0;
    int32_t videoFactor2 = 0;
    // Whole days of recording the whole volume holds, and the rest in hours.
    double totalDays = 0;
    double totalHours = 0;
    // The same for the space free to the caller.
    double freeDays = 0;
    double freeHours = 0;
};

// Fills the four results from the folder's volume at the byte rate
// videoFactor1 * videoFactor2 + channelCount * bytesPerSecondPerChannel.
// False (results 0) when the volume cannot be queried or the rate is not
// above 0.
bool GetDiskSpaceInfo(DiskSpaceInfo& info, int32_t bytesPerSecondPerChannel);
