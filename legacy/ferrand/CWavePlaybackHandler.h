#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/pcm_output.h"
#include "platform/messages/message.h"

// A fixed ring of equal PCM buffers played in turn on the default output for
// one PCM format type index. Bytes written fill the current buffer; a full
// buffer goes to the device and the next one becomes current. Each buffer the
// device finished is posted to the notification window as kWaveOutDone
// (wParam the handler's serial, lParam the buffer's index).
//
// A buffer still in the device is never written over: Write waits for it to
// be played, at most kMaxWaitMs (then the rest of the data is refused). The
// wait is on the writing thread and needs no message to be handled, so the
// thread that handles the notices may write too. Write, Reset and Close may
// be called from different threads.
class CWavePlaybackHandler {
public:
    static constexpr int kMaxWaitMs = 5000;

    // bufferCount below 1 is taken as 1. deviceName: the ALSA device.
    CWavePlaybackHandler(plat::msg::TargetId window, int formatIndex, int bufferSize, int bufferCount, int unused,
                         const std::string& deviceName = "default");
    virtual ~CWavePlaybackHandler();
    CWavePlaybackHandler(const CWavePlaybackHandler&) = delete;
    CWavePlaybackHandler& operator=(const CWavePlaybackHandler&) = delete;

    // Appends the bytes to the ring. True when they ended exactly at the end
    // of a buffer; false when a partly filled buffer remains, or when the
    // handler is closed or a buffer stayed in the device too long (the rest
    // of the data is then dropped).
    bool Write(const uint8_t* data, int length);
    // Drops what the device holds, silences every buffer, current index 0.
    void Reset();
    // True when it was open: resets and closes the device.
    bool Close();

    int GetBufferSize() const { return bufferSize_; }
    int GetBufferCount() const { return bufferCount_; }
    bool IsOpen() const;
    // Set when a buffer went to the device; the owner clears it.
    bool IsWriting() const;
    void ClearWriting();
    // Buffers written to the device and not reported played.
    int GetInDeviceCount() const;
    uint64_t GetSerial() const { return serial_; }

private:
    void OnDone(uint64_t index);
    // With the lock held: waits until buffer i left the device; false when
    // it did not in time or the handler closed.
    bool WaitForBuffer(std::unique_lock<std::mutex>& lock, int i);

    const uint64_t serial_;
    const plat::msg::TargetId window_;
    const int bufferSize_;
    const int bufferCount_;
    mutable std::mutex mutex_;
    std::condition_variable played_;
    int current_ = 0;
    bool writing_ = false;
    bool open_ = false;
    std::vector<std::vector<uint8_t>> buffers_;
    std::vector<int> fill_;
    std::vector<bool> inDevice_;
    std::unique_ptr<plat::audio::PcmOutput> output_;
};
