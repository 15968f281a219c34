#pragma once
#include <cstdint>
#include <string>

#include "CommonLibrary/DeviceStructs.h"
#include "recorder/devices/CaptureDeviceValues.h"

class CCoreRecorderConfig;

// What "Record Session Settings" edits, and its rules, in plain C++: the
// dialog is a thin widget over these values.
struct RecordSessionSettings {
    static constexpr int32_t kDefaultRate = 44100;
    static constexpr int32_t kDefaultChannels = 4;
    static constexpr int32_t kDefaultRecordedRate = 16000;
    static constexpr int32_t kDefaultQuality = 80;
    // The frame rate set with a video device.
    static constexpr int32_t kVideoFrameRate = 20;

    // Kind, device, loopback, channel count and the driver's rate; the
    // buffer is carried unchanged.
    CaptureDeviceValues audio;
    int32_t recordedRate = kDefaultRecordedRate;
    std::string location;
    bool videoEnabled = false;
    std::string videoDevice;
    BITMAPINFOHEADER videoFormat{};
    int32_t quality = kDefaultQuality;
    bool alwaysOnTop = false;
};

// The driver types the dialog offers, in its order. The names are what the
// configuration stores and the recorder opens; CaptureKindText says what
// each is on this system.
inline constexpr const char* kOfferedKinds[] = {"WASAPI", "ASIO", "Streaming"};
bool IsOfferedKind(const std::string& kind);
// What a driver type records from here, in words for the user; "" for an
// empty type.
std::string CaptureKindText(const std::string& kind);

// The settings as the dialog opens on them: the configuration's values and
// its first recorder's (channel count = that recorder's channels), a channel
// count, driver rate or recorded rate not above 0 replaced by its default.
RecordSessionSettings ReadRecordSessionSettings(CCoreRecorderConfig& config);

// A device picked for settings' kind. previous is the name shown before.
// Picking the name already shown changes nothing else (typed rates and
// channel count stay); "none" is no device. WASAPI takes 1 channel, 2 with
// a loopback device; ASIO 4 channels at 44100/16000, and a device whose name
// holds "microcone" (any case) 6 channels at 48000. False when nothing but
// the name could change.
bool TakeCaptureDevice(RecordSessionSettings* settings, const std::string& previous, const std::string& picked);
// A loopback device picked (WASAPI only): the same rules for an unchanged
// name and "none"; 2 channels with a loopback device, 1 without.
void TakeLoopbackDevice(RecordSessionSettings* settings, const std::string& previous, const std::string& picked);

// The first input the channels map: 2 for a "microcone" device, else 0.
int32_t FirstInputOf(const std::string& device);

bool IsMjpgFormat(const BITMAPINFOHEADER& format);
// "W x H, Input Format : NAME" (RGB for code 0, else its four characters).
std::string VideoFormatText(const BITMAPINFOHEADER& format);
// The compression code as shown: "RGB" for 0, else its four characters.
std::string CompressionText(uint32_t code);
// What the quality field says for a format and slider position.
std::string QualityText(const BITMAPINFOHEADER& format, int32_t quality);

// The check of the confirmed values, before anything is written: a device
// and a driver rate above 0 unless the kind needs neither (Streaming, and
// the recorder's test kind); rates and the channel count the recorder can
// open. False with the message to show.
bool CheckRecordSessionSettings(const RecordSessionSettings& settings, std::string* message);

// Writes the settings into config: the capture fields, topMostWindow,
// outputSamplingRate (16000 when not above 0) and the first recorder's
// video fields, quality and channels (one per channel, each mapping input
// first + i with index 0 and no description). Every other field stays.
// keepChannels leaves the channel count and the channels as they are (a
// kind the dialog does not offer, left as read).
void ApplyRecordSessionSettings(const RecordSessionSettings& settings, bool keepChannels, CCoreRecorderConfig* config);
