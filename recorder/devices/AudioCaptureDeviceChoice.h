#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "recorder/devices/CaptureDeviceValues.h"

// What the dialog offers and what it accepts. The rates are offered in
// numeric order and the names sorted; the device and rate fields are
// editable, so a name or rate that is not listed is accepted as typed when
// it can be recorded with.
class AudioCaptureDeviceChoice {
public:
    static constexpr int32_t kMinRate = 8000, kMaxRate = 192000;
    static constexpr int32_t kMinChannels = 1, kMaxChannels = 64;
    static constexpr int32_t kMaxBuffer = 65536;
    static constexpr size_t kMaxDeviceName = 1023;

    explicit AudioCaptureDeviceChoice(CaptureDeviceValues current);

    // The rate shown when the configured one cannot be recorded with.
    static constexpr int32_t kDefaultRate = 44100;

    static const std::vector<std::string>& Kinds();
    // The rates offered, lowest first.
    static std::vector<std::string> RateTexts();
    // The rate the dialog opens with: the configured one when it can be
    // recorded with, else kDefaultRate.
    int32_t ShownRate() const;
    // The checks of one value, with the message that says why it cannot be
    // recorded with.
    static bool CheckRate(int64_t rate, std::string* error);
    static bool CheckChannels(int64_t channels, std::string* error);
    // The names offered for a kind (none for a kind without a list).
    void SetDevices(const std::string& kind, std::vector<std::string> names);
    std::vector<std::string> DevicesOf(const std::string& kind) const;
    // Whether the kind's list was set (possibly empty).
    bool IsListed(const std::string& kind) const { return devices_.count(kind) != 0; }
    // Whether the kind records from a named device (the dialog disables the
    // device field otherwise).
    static bool NeedsDevice(const std::string& kind);
    // The outputs a WASAPI recorder can take as its second channel.
    void SetLoopbackDevices(std::vector<std::string> names);
    const std::vector<std::string>& LoopbackDevices() const { return loopbacks_; }
    // Whether the kind has a loopback device (the dialog shows the field
    // only then).
    static bool HasLoopback(const std::string& kind) { return kind == "WASAPI"; }

    const CaptureDeviceValues& Current() const { return current_; }

    // Takes the texts as typed. Numbers are read as their leading digits;
    // false with the reason (and Chosen() unchanged) when a value cannot be
    // recorded with: a rate outside 8000..192000, a channel count outside
    // 1..64, a buffer above 65536, an unknown kind, or no device for a kind
    // that needs one. The loopback is taken for a kind that has one (empty:
    // none); other kinds keep the current loopback.
    bool Accept(const std::string& kind, const std::string& device, const std::string& loopback,
                const std::string& channels, const std::string& rate, const std::string& buffer,
                std::string* error);
    const CaptureDeviceValues& Chosen() const { return chosen_; }

private:
    CaptureDeviceValues current_;
    CaptureDeviceValues chosen_;
    std::map<std::string, std::vector<std::string>> devices_;
    std::vector<std::string> loopbacks_;
};
