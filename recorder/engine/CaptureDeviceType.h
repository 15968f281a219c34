#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "recorder/engine/CaptureDevice.h"
#include "recorder/engine/ToneCaptureDevice.h"

class IAmLoggable;

// What opening a capture device of any kind may need; each kind reads the
// fields it uses.
struct CaptureDeviceSettings {
    std::string device;    // asio: the installed driver; wasapi: the input endpoint ("" the default)
    std::string loopback;  // wasapi: the loopback endpoint ("" none)
    int32_t rate = 48000;  // wasapi: the rate asked for
    ToneSettings tone;     // tone
};

// What an open reports.
struct CaptureDeviceOpened {
    int32_t rate = 0;         // the device's sampling rate
    int32_t bufferBytes = 0;  // bytes per channel of one device buffer
    std::string description;  // for people: which device this is
    std::string status;       // the open's steps, '~'-separated as the kinds report them
    std::string failure;      // a failed open: the kind's own message, when it has one
};

// One row of the table of capture device kinds: the kind's name and its
// operations on the kind's process-wide instance. A program chooses a kind
// by name (CaptureDeviceTypes::Find) and drives it through the row only.
// All operations run on the owner's thread; the data callback runs on the
// kind's capture thread.
struct CaptureDeviceType {
    const char* name = nullptr;
    bool (*open)(const CaptureDeviceSettings& settings, CaptureDeviceOpened* out) = nullptr;
    int32_t (*channelCount)() = nullptr;
    bool (*allocateBuffers)(int32_t bytesPerChannel, double durationSeconds) = nullptr;
    // Registers the data callback; owner is the program's root loggable
    // object, for kinds whose driver logs into it.
    void (*setCallback)(CaptureDataCallback callback, void* user, IAmLoggable* owner) = nullptr;
    // The instance's lines go to owner's log (the process log) from now on,
    // those of its open first; called after every open, failed or not.
    bool (*shareLog)(IAmLoggable* owner) = nullptr;
    // Where the instance reports the gaps in its timeline (CaptureGap).
    void (*setGapCallback)(CaptureGapCallback callback, void* user) = nullptr;
    // The clock the instance reads and paces by; null: the system clock.
    void (*setClock)(plat::Clock* clock) = nullptr;
    bool (*start)() = nullptr;
    // Stops capturing, joins the capture thread and releases the instance.
    // False when the device could not be released (it stays open).
    bool (*stopAndClose)() = nullptr;
};

// The row of a kind from its static operations; open and, where the kind
// needs more than registering the callback, setCallback come from the kind.
template <class Kind>
CaptureDeviceType MakeCaptureDeviceType(const char* name,
                                        bool (*open)(const CaptureDeviceSettings&, CaptureDeviceOpened*)) {
    CaptureDeviceType type;
    type.name = name;
    type.open = open;
    type.channelCount = &Kind::GetInputChannelCount;
    type.allocateBuffers = &Kind::AllocateChannelBuffers;
    type.setCallback = [](CaptureDataCallback callback, void* user, IAmLoggable*) {
        Kind::SetDataCallback(callback, user);
    };
    type.shareLog = &Kind::ShareLogQueueOf;
    type.setGapCallback = &Kind::SetGapCallback;
    type.setClock = &Kind::SetCaptureClock;
    type.start = &Kind::StartCapture;
    type.stopAndClose = &Kind::CloseCurrentDevice;
    return type;
}

// The process's table of capture device kinds. Each kind adds its row
// (RegisterToneDeviceType and the like, called once by whoever links the
// kind); registering a name again replaces its row. Safe from any thread.
class CaptureDeviceTypes {
public:
    static void Register(const CaptureDeviceType& type);
    // The row of that name (exact), or null.
    static const CaptureDeviceType* Find(const std::string& name);
    // The registered names in registration order.
    static std::vector<std::string> Names();
};

// The tone device's row ("tone").
void RegisterToneDeviceType();
