/*
 * Builds recorder configurations for tests and checks the audio files a recorder leaves behind. A
 * recipe is turned into a configuration object in memory, which can then be saved to the default
 * configuration path. The short form of the writer goes through the same steps with a one-to-one
 * channel recipe. The file helpers work separately, on paths alone: one collects files, the other
 * reports the first reason an MP3 is incomplete.
 */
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

RecorderConfigRecipe OneInputPerChannel(const std::string& type, const std::string& device, int32_t deviceChannels,
                                      int32_t recorderChannels) {
    RecorderConfigRecipe recipe;
    recipe.type = type;
    recipe.device = device;
    recipe.deviceChannels = deviceChannels;
    // Two channels give maps {{0}, {1}}; zero leaves maps empty. The count is not limited to
    // deviceChannels.
    for (int32_t c = 0; c < recorderChannels; ++c) recipe.maps.push_back({c});
    return recipe;
}

bool MakeRecorderConfig(const RecorderConfigRecipe& recipe, CCoreRecorderConfig* config) {
    config->InputDeviceType = recipe.type;
    config->InputDevice = recipe.device;
    config->LoopbackDevice = recipe.loopback;
    config->DeviceChannelCount = recipe.deviceChannels;
    config->SamplingRate = recipe.rate;
    auto* recorder = new CRecorderConfig();
    recorder->Location = "Court1";
    for (size_t c = 0; c < recipe.maps.size(); ++c) {
        auto* channel = new ChxVirtualChannel();
        channel->channelIndex = static_cast<int32_t>(c);
        channel->description = "Input " + std::to_string(c + 1);
        for (int32_t input : recipe.maps[c]) channel->AddMap(input);
        recorder->AddChannel(channel);
    }
    // Runs before the recorder is added, so the configuration accepts or refuses it in its
    // adjusted form.
    if (recipe.adjust) recipe.adjust(*recorder);
    // A refused recorder still belongs to this function and is deleted here; adjustMachine is then
    // skipped.
    if (!config->AddVirtualRecorderConfiguration(recorder)) {
        delete recorder;
        return false;
    }
    if (recipe.adjustMachine) recipe.adjustMachine(*config);
    return true;
}

bool WriteRecorderConfig(const RecorderConfigRecipe& recipe) {
    CCoreRecorderConfig config;
    if (!MakeRecorderConfig(recipe, &config)) return false;
    const std::string path = corerecorderconfigfile::DefaultPath();
    // A failure to make the folder is not reported by itself; the result comes from Save alone.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    IAmLoggable logger("test");
    return corerecorderconfigfile::Save(path, &config, &logger);
}

bool WriteRecorderConfig(const std::string& type, const std::string& device, int32_t deviceChannels,
                         int32_t recorderChannels) {
    return WriteRecorderConfig(OneInputPerChannel(type, device, deviceChannels, recorderChannels));
}

std::vector<std::string> FilesBelow(const std::string& folder, const std::string& extension) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code error;
    // With the error code, a missing folder gives an empty list instead of an exception.
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->is_regular_file() && it->path().extension() == extension) files.push_back(it->path().string());
    // Directory iteration has no specified order, so sorting keeps results repeatable.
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
    // At a rate of 16000, 16000 samples are refused and 16001 pass. Without the first test, a zero
    // rate would let any non-empty audio through.
    if (rate <= 0 || pcm.size() <= static_cast<size_t>(rate)) return path + ": holds less than a second";
    return {};
}

}  // namespace testsupport
