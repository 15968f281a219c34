#include "recorder/app/tests/RecorderTestSetup.h"

#include <algorithm>
#include <filesystem>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/ChxVirtualChannel.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "CommonLibrary/IAmLoggable.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "tools/testsupport/temp_dir.h"

namespace testsupport {

bool WriteRecorderConfig(const std::string& type, const std::string& device, int32_t deviceChannels,
                         int32_t recorderChannels) {
    CCoreRecorderConfig config;
    config.InputDeviceType = type;
    config.InputDevice = device;
    config.DeviceChannelCount = deviceChannels;
    config.SamplingRate = 48000;
    auto* recorder = new CRecorderConfig();
    recorder->Location = "Court1";
    for (int32_t c = 0; c < recorderChannels; ++c) {
        auto* channel = new ChxVirtualChannel();
        channel->channelIndex = c;
        channel->description = "Input " + std::to_string(c + 1);
        channel->AddMap(c);
        recorder->AddChannel(channel);
    }
    if (!config.AddVirtualRecorderConfiguration(recorder)) {
        delete recorder;
        return false;
    }
    const std::string path = corerecorderconfigfile::DefaultPath();
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    IAmLoggable logger("test");
    return corerecorderconfigfile::Save(path, &config, &logger);
}

std::vector<std::string> FilesBelow(const std::string& folder, const std::string& extension) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->is_regular_file() && it->path().extension() == extension) files.push_back(it->path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string IncompleteChannelFile(const std::string& path) {
    const std::string mp3 = ReadWholeFile(path);
    std::string message;
    std::vector<mp3test::Stamp> stamps;
    if (!mp3test::CheckFrames(mp3, &stamps, &message)) return path + ": " + message;
    std::vector<int16_t> pcm;
    long rate = 0;
    int channels = 0;
    if (!mp3test::Decode(mp3, &pcm, &rate, &channels)) return path + ": does not decode";
    if (rate <= 0 || pcm.size() <= static_cast<size_t>(rate)) return path + ": holds less than a second";
    return {};
}

}  // namespace testsupport
