#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Writes the machine configuration (in the settings folder of PROGRAMDATA)
// with one recorder "Court1" whose channels map inputs 0..recorderChannels-1.
// False when it could not be written.
bool WriteRecorderConfig(const std::string& type, const std::string& device, int32_t deviceChannels,
                         int32_t recorderChannels);
// The files below a folder with that extension (".mp3"), sorted.
std::vector<std::string> FilesBelow(const std::string& folder, const std::string& extension);
// What a whole channel MP3 file must be: its frames end on a frame boundary,
// it decodes, and holds more than a second of audio; empty when it is,
// otherwise why not.
std::string IncompleteChannelFile(const std::string& path);

}  // namespace testsupport
