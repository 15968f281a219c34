#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "recorder/engine/CaptureDevice.h"

class IAmLoggable;

// Which capture device tamberlo-record records from, and its settings.
struct CaptureSourceOptions {
    std::string kind = "tone";  // "tone", "asio", "wasapi" or "streaming"
    std::string driver;         // asio: the installed driver's name
    std::string input;          // wasapi: the input endpoint (empty: the default input)
    std::string loopback;       // wasapi: the loopback endpoint (empty: none)
    int32_t channels = 2;       // tone: inputs
    int32_t rate = 48000;       // tone and wasapi: the rate asked for
    std::vector<double> frequencies;  // tone
};

// True for a kind CaptureSource can open.
bool IsCaptureSourceKind(const std::string& kind);

// The chosen capture device, driven through its own class in the recorder's
// order: open, allocate the channel buffers, read the input count, set the
// data callback, start; stop and close at the end. One source per process:
// every device kind is a process-wide instance.
class CaptureSource {
public:
    explicit CaptureSource(CaptureSourceOptions options) : options_(std::move(options)) {}
    // Closes a device that is still open.
    ~CaptureSource();
    CaptureSource(const CaptureSource&) = delete;
    CaptureSource& operator=(const CaptureSource&) = delete;

    // Opens the device and allocates its buffers; false with the reason.
    bool Open(std::string* error);
    int32_t Rate() const { return rate_; }
    int32_t Inputs() const { return inputs_; }
    const std::string& Description() const { return description_; }
    // The callback every captured block goes to; the ASIO driver's lines go
    // to owner's log from now on.
    void SetDataCallback(CaptureDataCallback callback, void* user, IAmLoggable* owner);
    bool Start();
    // Stops capturing and closes the device; false when it could not be stopped.
    bool StopAndClose();

private:
    CaptureSourceOptions options_;
    bool open_ = false;
    int32_t rate_ = 0;
    int32_t inputs_ = 0;
    std::string description_;
};
