/*
 * Walks ALSA's hint list of PCM names and keeps the entries that can record, each with a short
 * product name cut from its description.
 */
#include <alsa/asoundlib.h>

#include <cstdio>
#include <cstdlib>

#include "platform/audio/backend/audio_module.h"

namespace plat::audio {
namespace {

constexpr size_t kMaxProductName = 31;

// ALSA allocates the hint text for the caller, so it is copied and freed here; a missing hint
// becomes "".
std::string TakeHint(void* hint, const char* id) {
    char* text = ::snd_device_name_get_hint(hint, id);
    if (text == nullptr) return "";
    std::string value(text);
    std::free(text);
    return value;
}

}  // namespace

std::vector<WaveInDevice> ListAlsaCapturePcms(std::vector<std::string>* diagnostics) {
    std::vector<WaveInDevice> devices;
    void** hints = nullptr;
    const int code = ::snd_device_name_hint(-1, "pcm", &hints);
    if (code != 0 || hints == nullptr) {
        // ALSA's error number, made positive.
        char text[64];
        // Printed in hexadecimal: a code of -19 shows as 13.
        std::snprintf(text, sizeof text, "Unable to retrieve device collection: %x",
                      static_cast<unsigned>(code < 0 ? -code : code));
        diagnostics->push_back(text);
        return devices;
    }
    for (void** hint = hints; *hint != nullptr; ++hint) {
        std::string name = TakeHint(*hint, "NAME");
        std::string io = TakeHint(*hint, "IOID");
        // ALSA gives no IOID for a PCM that works in both directions, so an empty io stays in the
        // list.
        if (name.empty() || name == "null" || io == "Output") continue;
        std::string description = TakeHint(*hint, "DESC");
        // A description can span several lines; only the first is kept, or all of it when there is
        // no line break.
        std::string product = description.empty() ? name : description.substr(0, description.find('\n'));
        if (product.size() > kMaxProductName) product.resize(kMaxProductName);
        devices.push_back(WaveInDevice{name, product});
    }
    ::snd_device_name_free_hint(hints);
    return devices;
}

}  // namespace plat::audio
