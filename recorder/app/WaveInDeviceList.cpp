/*
 * Turns each wave-input device the platform lists into a record with its name and two channels,
 * and adds it to the caller's collection.
 */
#include "recorder/app/WaveInDeviceList.h"

#include <algorithm>
#include <cstring>

#include "CommonLibrary/DeviceInfo.h"
#include "CommonLibrary/serialization/PackableObjectCollection.h"
#include "platform/audio/wave_in_list.h"

bool EnumerateWaveInDeviceInfo(PackableObjectCollection* collection) {
    if (collection == nullptr) return false;
    for (const plat::audio::WaveInDevice& device : plat::audio::ListWaveInDevices()) {
        WAVEINCAPSA caps;
        // One byte is kept back for the terminating zero; a longer name is cut here but stays
        // whole in the description.
        const size_t length = std::min(device.productName.size(), size_t(WAVEINCAPSA::kNameLength - 1));
        std::memcpy(caps.szPname, device.productName.data(), length);
        caps.wChannels = 2;
        auto* info = new WaveDeviceInfo();
        info->SetDescription(device.productName);
        info->SetCaps(caps);
        collection->Add(info);
    }
    return true;
}
