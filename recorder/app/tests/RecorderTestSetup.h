#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CCoreRecorderConfig;
class CRecorderConfig;

namespace testsupport {

// The machine configuration a recorder test starts from: one recorder
// "Court1" whose channel c ("Input c+1") records the inputs maps[c] of the
// capture device.
struct RecorderConfigRecipe {
    std::string type, device, loopback;
    int32_t deviceChannels = 2;
    int32_t rate = 48000;
    std::vector<std::vector<int32_t>> maps;
    // May change the recorder, and the machine configuration, before use.
    std::function<void(CRecorderConfig&)> adjust = {};
    std::function<void(CCoreRecorderConfig&)> adjustMachine = {};
};
// The recipe's channels: channel c records input c, for recorderChannels
// channels (none: the recorder takes the device's inputs at the open).
RecorderConfigRecipe OneInputPerChannel(const std::string& type, const std::string& device, int32_t deviceChannels,
                                      int32_t recorderChannels);
// Fills a configuration from the recipe; false when the recorder was refused.
bool MakeRecorderConfig(const RecorderConfigRecipe& recipe, CCoreRecorderConfig* config);
// Writes it as the configuration program would, in the settings folder of
// PROGRAMDATA (made when missing). False when it could not be written.
bool WriteRecorderConfig(const RecorderConfigRecipe& recipe);
bool WriteRecorderConfig(const std::string& type, const std::string& device, int32_t deviceChannels,
                         int32_t recorderChannels);
// The files below a folder with that extension (".mp3"), sorted.
std::vector<std::string> FilesBelow(const std::string& folder, const std::string& extension);
// What a whole channel MP3 file must be: its frames end on a frame boundary,
// it decodes, and holds more than a second of audio; empty when it is,
// otherwise why not.
std::string IncompleteChannelFile(const std::string& path);

}  // namespace testsupport
