/*
 * Holds the rules of the capture device dialog apart from its widgets. The object starts with the
 * configured values as both the current and the chosen ones, and the device lists are filled in
 * later, kind by kind. Accept turns the typed texts into numbers, checks them with the same range
 * checks that ShownRate uses, and replaces the chosen values only when every check has passed.
 */
#include "recorder/devices/AudioCaptureDeviceChoice.h"

#include <algorithm>

#include "platform/fmt/c_format.h"

namespace {

// The value of the leading digits (after optional blanks and a sign), as the
// C library's atoi reads them; no digits give 0. Saturates instead of
// overflowing.
int64_t LeadingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    // Just one sign is consumed, so "-+5" stops at the plus and reads as 0.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    // The cap is applied after each digit, so the next multiplication by ten stays far inside 64
    // bits. At 2^40 it lies above every accepted maximum, so 9999999999999 becomes 1099511627776
    // and is still refused as out of range.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(1) << 40);
    return negative ? -value : value;
}

}  // namespace

// chosen_ copies current_, not the parameter, which has been moved from by then. This relies on
// current_ being declared first in the class.
AudioCaptureDeviceChoice::AudioCaptureDeviceChoice(CaptureDeviceValues current)
    : current_(std::move(current)), chosen_(current_) {}

// Returns a reference to one static list, so the begin and end that Accept takes from separate
// calls belong to the same vector.
const std::vector<std::string>& AudioCaptureDeviceChoice::Kinds() {
    static const std::vector<std::string> kinds = {"ASIO", "WASAPI", "Streaming", "Tone"};
    return kinds;
}

std::vector<std::string> AudioCaptureDeviceChoice::RateTexts() {
    return {"8000", "11025", "16000", "22050", "32000", "44100", "48000", "96000"};
}

int32_t AudioCaptureDeviceChoice::ShownRate() const {
    std::string unused;
    return CheckRate(current_.rate, &unused) ? current_.rate : kDefaultRate;
}

// Takes 64 bits so that a typed number is checked before it is narrowed. The error text is written
// only on refusal.
bool AudioCaptureDeviceChoice::CheckRate(int64_t rate, std::string* error) {
    if (rate >= kMinRate && rate <= kMaxRate) return true;
    *error = plat::Format("The sample rate must be a number from %d to %d.", kMinRate, kMaxRate);
    return false;
}

bool AudioCaptureDeviceChoice::CheckChannels(int64_t channels, std::string* error) {
    if (channels >= kMinChannels && channels <= kMaxChannels) return true;
    *error = plat::Format("The channel count must be a number from %d to %d.", kMinChannels, kMaxChannels);
    return false;
}

// std::unique removes only neighbouring duplicates, so the sort must come first. A new list
// replaces the old one, and an empty one still makes IsListed true for the kind.
void AudioCaptureDeviceChoice::SetDevices(const std::string& kind, std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    devices_[kind] = std::move(names);
}

std::vector<std::string> AudioCaptureDeviceChoice::DevicesOf(const std::string& kind) const {
    const auto it = devices_.find(kind);
    return it == devices_.end() ? std::vector<std::string>() : it->second;
}

void AudioCaptureDeviceChoice::SetLoopbackDevices(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    loopbacks_ = std::move(names);
}

bool AudioCaptureDeviceChoice::NeedsDevice(const std::string& kind) { return kind == "ASIO" || kind == "WASAPI"; }

bool AudioCaptureDeviceChoice::Accept(const std::string& kind, const std::string& device, const std::string& loopback,
                                      const std::string& channels, const std::string& rate, const std::string& buffer,
                                      std::string* error) {
    if (std::find(Kinds().begin(), Kinds().end(), kind) == Kinds().end()) {
        *error = "Unknown capture device type '" + kind + "'.";
        return false;
    }
    const std::string name = device.substr(0, kMaxDeviceName);
    if (NeedsDevice(kind) && name.empty()) {
        *error = "Please select the " + kind + " device to record from.";
        return false;
    }
    const int64_t rateValue = LeadingNumber(rate);
    if (!CheckRate(rateValue, error)) return false;
    const int64_t channelCount = LeadingNumber(channels);
    if (!CheckChannels(channelCount, error)) return false;
    // An empty buffer text reads as 0 and so means the driver's default, whereas an empty rate or
    // channel text reads as 0 and is refused.
    const int64_t bufferValue = LeadingNumber(buffer);
    if (bufferValue < 0 || bufferValue > kMaxBuffer) {
        *error = plat::Format("The buffer size must be a number from 0 (the driver's default) to %d.", kMaxBuffer);
        return false;
    }
    chosen_.kind = kind;
    chosen_.device = name;
    // A kind without a loopback keeps the configured name, not one chosen by an earlier Accept.
    chosen_.loopback = HasLoopback(kind) ? loopback.substr(0, kMaxDeviceName) : current_.loopback;
    chosen_.rate = static_cast<int32_t>(rateValue);
    chosen_.channels = static_cast<int32_t>(channelCount);
    chosen_.buffer = static_cast<int32_t>(bufferValue);
    return true;
}
