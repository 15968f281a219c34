/*
 * Gets the capture PCMs from the loaded audio backend and reports its diagnostic lines; when no
 * backend can be loaded, the reason is reported and the list is empty, as with a machine without
 * capture devices.
 */
#include "platform/audio/wave_in_list.h"

#include "platform/audio/audio_backend.h"
#include "platform/diag/diagnostics.h"

namespace plat::audio {

std::vector<WaveInDevice> ListWaveInDevices() {
    std::string why;
    const AudioBackend* audio = LoadedAudioBackend(&why);
    if (audio == nullptr) {
        plat::diag::Report("Unable to retrieve device collection: " + why);
        return {};
    }
    std::vector<std::string> diagnostics;
    std::vector<WaveInDevice> devices = audio->ListCapturePcms(&diagnostics);
    for (const std::string& line : diagnostics) plat::diag::Report(line);
    return devices;
}

}  // namespace plat::audio
