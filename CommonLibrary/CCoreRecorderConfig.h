#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/DeviceInfo.h"
#include "CommonLibrary/serialization/PackableObject.h"
#include "CommonLibrary/serialization/PackableObjectCollection.h"

class IAmLoggable;

// The machine-wide configuration of the recorder: capture device and format,
// the wave-input driver's settings, output rate and bit rate, window options,
// the recorder's TCP port and one CRecorderConfig per virtual recorder. Stored
// as CoreRecorderConfig.xml (root "CoreRecorderConfig") and sent as the same
// text. Virtual recorders keep pointers to their CRecorderConfig items, so an
// item must not be removed while its recorder exists.
class CCoreRecorderConfig : public PackableObject {
public:
    static constexpr int32_t kDefaultConnectionPort = 19888;
    static constexpr int32_t kDefaultOutputSamplingRate = 16000;
    static constexpr int32_t kDefaultEncoderBitRate = 32;
    // The most virtual recorders, and channels of one recorder, a
    // configuration may hold: what the engine keeps in real time with room
    // to spare (docs/STATUS.md, "Hostile and damaged inputs", gives the figures).
    static constexpr int kMaxRecorders = 16;
    static constexpr int kMaxChannelsPerRecorder = 64;

    CCoreRecorderConfig();
    ~CCoreRecorderConfig() override;
    CCoreRecorderConfig(const CCoreRecorderConfig&) = delete;
    CCoreRecorderConfig& operator=(const CCoreRecorderConfig&) = delete;

    bool Serialize(ObjectPacker* packer) override;
    // Reads the fields and appends the virtual recorders read; values that
    // would break the recorder are replaced by their defaults and the reasons
    // written to standard error. Always true.
    bool Deserialize(ObjectPacker* packer) override;
    // The same reading with the 20 progress lines " * CCoreRecorderConfig::
    // Deserialize2, Step N" and the replaced values' reasons written to
    // logger. Always true.
    bool Deserialize2(ObjectPacker* packer, IAmLoggable* logger);
    PackableObject* CreateNew() override;
    // The reasons of the values the last read replaced (its own and its
    // recorders'), handed over once: empty when every value was in range.
    std::vector<std::string> TakeLoadNotes();
    // Whether the last read replaced any value (the notes not yet taken).
    bool HasLoadNotes() const { return !loadNotes_.empty(); }
    // False, with the reason, when the configuration holds more recorders,
    // or a recorder more channels, than the limits above.
    bool WithinLimits(std::string* why);
    // The same test on the location and channel count of each recorder.
    static bool CountsWithinLimits(const std::vector<std::pair<std::string, int>>& recorders, std::string* why);

    // The text form: the 26 machine-wide fields, each followed by 0x81, the
    // video devices' text, 0x82, then the virtual recorders' texts joined by
    // 0x82. Reading replaces the devices and recorders; the fields take the
    // defaults rule (from the first missing one on, the text-form defaults;
    // reading the empty text gives them all); SystemType 2 or 3 takes every
    // recorder text, any other value only the first; each recorder goes
    // through AddVirtualRecorderConfiguration and is dropped when refused.
    explicit CCoreRecorderConfig(const std::string& text);
    std::string Serialize() const;
    void Copy(const std::string& text);
    void Copy(const CCoreRecorderConfig* other);
    // The first differing value of the 26 fields, then the recorder count,
    // then the recorders pairwise; the video devices are not compared.
    bool IsDifferent(const CCoreRecorderConfig* other) const;
    // Adds a copy made through c's text form; c stays the caller's.
    bool AddVirtualRecorderConfigurationCopy(const CRecorderConfig* c);
    // Removes and deletes the first configuration of that Location.
    bool RemoveVirtualRecorerConfiguration(const std::string& name);

    // Appends c after giving it a free name ("<MachineName>_000" ... "_099")
    // when its Location is taken or unsafe, and a free port (19800 ... 19899)
    // when its ConnectionPort is taken. False, and c still the caller's, when
    // no name or port is free; on true the configuration owns c.
    bool AddVirtualRecorderConfiguration(CRecorderConfig* c);
    // Null past the end; a negative index raises std::invalid_argument.
    CRecorderConfig* GetVirtualRecorderConfiguration(int index);
    // The first configuration whose Location equals name exactly, or null.
    CRecorderConfig* GetVirtualRecorderConfiguration(const std::string& name);
    int GetVirtualRecorderConfigurationCount() const {
        return const_cast<PackableObjectCollection&>(recorders_).GetCount();
    }
    void RemoveAllVirtualRecorderConfigurations() { recorders_.DeleteAll(); }
    bool GetDrawControlBorders() const { return drawControlBorders; }

    int32_t ConnectionPort = kDefaultConnectionPort;
    // 1 once captured audio has arrived; negative: the driver is offline.
    // Written by the capture thread, read by the recorders.
    std::atomic<int32_t> DriverStatus{0};
    std::string InputDevice;
    std::string LoopbackDevice;
    std::string InputDeviceType;  // "ASIO", "WASAPI" or "Streaming"
    std::string MachineName;
    int32_t SamplingRate = 0;  // 0: not chosen yet
    int32_t InputFormatIndex = 0;
    int32_t DeviceChannelCount = 0;
    int32_t BufferCount = 0;
    int32_t DiagnosticLevel = 0;
    int32_t SampleBlockSize = 0;
    std::string CLSID;
    std::string Description;
    std::string PriorityClass;
    std::string WaveDevice;  // names joined by "|"
    bool drawControlBorders = false;
    int32_t outputSamplingRate = kDefaultOutputSamplingRate;
    int32_t encoderBitRate = kDefaultEncoderBitRate;
    bool topMostWindow = false;

    // Carried by the text form only; the recorder does not use them.
    std::string CoreText1, CoreText2, CoreText3;
    int32_t CoreNumber1 = -1, CoreNumber2 = -1;
    int16_t CoreNumber3 = 0;
    int32_t CoreNumber4 = 100, CoreNumber5 = -1, CoreNumber6 = 57600, CoreNumber7 = 5760, CoreNumber8 = 1,
            CoreNumber9 = 882;
    // 2 or 3: a text's every virtual recorder is read; otherwise only the first.
    int32_t SystemType = 0;
    bool CoreFlag = false;
    chxVideoDeviceInfoCollection VideoDevices;

private:
    void Read(ObjectPacker* packer, IAmLoggable* logger, bool progress);
    void CorrectInvalidValues(std::vector<std::string>* notes);
    bool LocationTaken(const std::string& name);
    std::vector<std::string> loadNotes_;
    bool PortTaken(int32_t port);

    PackableObjectCollection recorders_;
};
