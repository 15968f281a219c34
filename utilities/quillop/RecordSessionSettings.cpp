/*
 * Moves the session settings between a configuration and a plain struct and keeps the rules that
 * tie them together. Reading fills the struct from the capture fields and recorder 0 and puts
 * defaults in place of numbers not above 0. Picking a device then resets the channel count and
 * rates that depend on it. The check belongs before the write, because applying does not repeat
 * it.
 */
#include "utilities/quillop/RecordSessionSettings.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "platform/fmt/c_format.h"
#include "platform/video/frame_format.h"
#include "recorder/devices/AudioCaptureDeviceChoice.h"

namespace {

constexpr const char kNone[] = "none";

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes of a device name.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool IsMicroCone(const std::string& device) { return Lower(device).find("microcone") != std::string::npos; }

// A picked name as the device field takes it: "none" is no device.
std::string PickedName(const std::string& picked) { return picked == kNone ? std::string() : picked; }

}  // namespace

bool IsOfferedKind(const std::string& kind) {
    return std::find(std::begin(kOfferedKinds), std::end(kOfferedKinds), kind) != std::end(kOfferedKinds);
}

std::string CaptureKindText(const std::string& kind) {
    if (kind.empty()) return {};
    if (kind == "WASAPI")
        return "The sound server's inputs (microphones, line inputs), and as the loopback device what it plays.";
    if (kind == "ASIO") return "A sound card's inputs through the Tessaly driver.";
    if (kind == "Streaming") return "The audio a meeting application streams to the recorder.";
    if (kind == "Tone") return "The recorder's test signal, for demonstrations and tests.";
    return "A driver type this program does not know; it is kept as read.";
}

RecordSessionSettings ReadRecordSessionSettings(CCoreRecorderConfig& config) {
    RecordSessionSettings s;
    s.audio = CaptureDeviceValuesOf(config);
    s.recordedRate = config.outputSamplingRate;
    s.alwaysOnTop = config.topMostWindow;
    // Cleared so that a configuration without recorder 0 ends up with the default of 4 channels
    // below, not with a count from the capture values.
    s.audio.channels = 0;
    if (CRecorderConfig* recorder = config.GetVirtualRecorderConfiguration(0)) {
        s.location = recorder->Location;
        s.audio.channels = recorder->GetChannelCount();
        s.videoDevice = recorder->SelectedVideoName;
        s.videoFormat = recorder->SelectedVideoFormat;
        // Video counts as enabled when both flags are set; ApplyRecordSessionSettings writes the
        // one setting back to both.
        s.videoEnabled = recorder->EnableVideo && recorder->EnableVideoRecorder.load();
        s.quality = recorder->Quality.load();
    }
    if (s.audio.channels <= 0) s.audio.channels = RecordSessionSettings::kDefaultChannels;
    if (s.audio.rate <= 0) s.audio.rate = RecordSessionSettings::kDefaultRate;
    if (s.recordedRate <= 0) s.recordedRate = RecordSessionSettings::kDefaultRecordedRate;
    // With MJPG the driver does the compressing, so the stored quality is dropped here and 0 is
    // what a later apply writes back.
    if (IsMjpgFormat(s.videoFormat)) s.quality = 0;
    return s;
}

bool TakeCaptureDevice(RecordSessionSettings* s, const std::string& previous, const std::string& picked) {
    const std::string name = PickedName(picked);
    s->audio.device = name;
    // With "Mic" shown and "Mic" picked, a typed count of 3 channels survives. An empty previous
    // name does not count as unchanged, so going from "" to "none" still resets the values.
    if (!previous.empty() && previous == name) return false;
    if (s->audio.kind == "WASAPI") {
        s->audio.channels = s->audio.loopback.empty() ? 1 : 2;
    } else if (s->audio.kind == "ASIO") {
        // Defaults come first and the microcone values override them: such a device ends at 6
        // channels and 48000, while the recorded rate stays 16000.
        s->audio.channels = RecordSessionSettings::kDefaultChannels;
        s->audio.rate = RecordSessionSettings::kDefaultRate;
        s->recordedRate = RecordSessionSettings::kDefaultRecordedRate;
        if (IsMicroCone(name)) {
            s->audio.channels = 6;
            s->audio.rate = 48000;
        }
    }
    return true;
}

void TakeLoopbackDevice(RecordSessionSettings* s, const std::string& previous, const std::string& picked) {
    const std::string name = PickedName(picked);
    s->audio.loopback = name;
    if (!previous.empty() && previous == name) return;
    s->audio.channels = name.empty() ? 1 : 2;
}

int32_t FirstInputOf(const std::string& device) { return IsMicroCone(device) ? 2 : 0; }

bool IsMjpgFormat(const BITMAPINFOHEADER& format) { return format.biCompression == plat::video::kMJPG; }

std::string CompressionText(uint32_t code) {
    if (code == 0) return "RGB";
    std::string text;
    for (int i = 0; i < 4; ++i) {
        // Takes the lowest byte first, the order in which such codes are stored: 0x32595559 gives
        // 'Y', 'U', 'Y', '2'.
        const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        // An unprintable byte becomes '?', so the text keeps its four characters.
        text.push_back(std::isprint(static_cast<unsigned char>(c)) ? c : '?');
    }
    return text;
}

std::string VideoFormatText(const BITMAPINFOHEADER& format) {
    return plat::Format("%d x %d, Input Format : %s", format.biWidth, format.biHeight,
                        CompressionText(format.biCompression).c_str());
}

std::string QualityText(const BITMAPINFOHEADER& format, int32_t quality) {
    if (IsMjpgFormat(format)) return "( Compressed image quality handled by driver )";
    return plat::Format("Compressed Image Quality = %d %%", quality);
}

bool CheckRecordSessionSettings(const RecordSessionSettings& s, std::string* message) {
    // Streaming takes what the meeting application sends; the test kind
    // makes its own signal.
    const auto& kinds = AudioCaptureDeviceChoice::Kinds();
    // A kind missing from Kinds() is not treated as deviceless, so an unknown type must still have
    // a device and a rate.
    const bool deviceless = std::find(kinds.begin(), kinds.end(), s.audio.kind) != kinds.end() &&
                            !AudioCaptureDeviceChoice::NeedsDevice(s.audio.kind);
    if (!deviceless) {
        if (s.audio.device.empty()) {
            *message = "First select a valid ASIO or WASAPI driver or choose \"Cancel\" to exit without saving..";
            return false;
        }
        if (s.audio.rate <= 0) {
            *message = "First select a valid Sampling Rate or choose \"Cancel\" to exit without saving..";
            return false;
        }
    }
    // A deviceless kind may leave the rate at 0, but a rate above 0 is checked for it too.
    if (!deviceless || s.audio.rate > 0) {
        if (!AudioCaptureDeviceChoice::CheckRate(s.audio.rate, message)) return false;
    }
    // A recorded rate of 0 or less passes because applying replaces it by 16000. The prefix tells
    // the user which of the two rates was refused.
    if (s.recordedRate > 0 && !AudioCaptureDeviceChoice::CheckRate(s.recordedRate, message)) {
        *message = "Recorded sampling rate: " + *message;
        return false;
    }
    return AudioCaptureDeviceChoice::CheckChannels(s.audio.channels, message);
}

void ApplyRecordSessionSettings(const RecordSessionSettings& s, bool keepChannels, CCoreRecorderConfig* config) {
    CaptureDeviceValues audio = s.audio;
    // Must be read before the capture values are applied, so that they carry the configuration's
    // own count.
    if (keepChannels) audio.channels = config->DeviceChannelCount;
    ApplyCaptureDeviceValues(audio, config);
    config->topMostWindow = s.alwaysOnTop;
    config->outputSamplingRate = s.recordedRate > 0 ? s.recordedRate : RecordSessionSettings::kDefaultRecordedRate;

    CRecorderConfig* recorder = config->GetVirtualRecorderConfiguration(0);
    if (!recorder) {
        auto added = std::make_unique<CRecorderConfig>();
        // The pointer is released only when the configuration accepted the recorder; otherwise the
        // unique_ptr still deletes it.
        if (config->AddVirtualRecorderConfiguration(added.get())) added.release();
        recorder = config->GetVirtualRecorderConfiguration(0);
        // Without a recorder the capture values, topMostWindow and the recorded rate are already
        // written; the video and channel settings are skipped.
        if (!recorder) return;
    }
    recorder->SelectedVideoName = s.videoDevice;
    recorder->SelectedVideoFormat = s.videoFormat;
    recorder->EnableVideo = s.videoEnabled;
    recorder->EnableVideoRecorder = s.videoEnabled;
    if (!s.videoDevice.empty()) recorder->FrameRate = RecordSessionSettings::kVideoFrameRate;
    recorder->Quality = s.quality;
    if (keepChannels) return;
    recorder->RemoveAllChannels();
    const int32_t first = FirstInputOf(s.audio.device);
    for (int32_t i = 0; i < s.audio.channels; ++i) {
        auto* channel = new ChxVirtualChannel();
        channel->channelIndex = 0;
        channel->description.clear();
        // Six channels of a microcone device map inputs 2 to 7; four channels of another device
        // map 0 to 3.
        channel->AddMap(first + i);
        recorder->AddChannel(channel);
    }
}
