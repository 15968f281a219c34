#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/audio/pcm_output.h"
#include "platform/messages/message.h"

// A list of separately allocated PCM buffers of at most kBlockBytes that
// wait for the default output of one PCM format type index. Queue adds a
// buffer to the waiting list; PlayNext hands the oldest to the device. Each
// buffer the device finished is posted to the notification window as
// kWaveOutDone (wParam the queue's serial, lParam the block's id), and the
// window's thread retires it with OnBufferDone; when none is left in the
// device, kWaveQueueEmpty is posted. Every call may come from any thread:
// one lock guards the list and the counts.
class CWaveBufferQueue {
public:
    static constexpr int kBlockBytes = 50000;

    CWaveBufferQueue(plat::msg::TargetId window, int formatIndex, const std::string& deviceName = "default");
    virtual ~CWaveBufferQueue();
    CWaveBufferQueue(const CWaveBufferQueue&) = delete;
    CWaveBufferQueue& operator=(const CWaveBufferQueue&) = delete;

    // False for more than kBlockBytes (or none), or when no memory could be
    // had for the block (kWaveNoMemory is posted with the length).
    bool Queue(const uint8_t* data, int length);
    // False when nothing waits (or the queue is paused); otherwise the
    // oldest waiting buffer goes to the device.
    bool PlayNext();
    // Retires a finished block; posts kWaveQueueEmpty once none is left in
    // the device (and ends a reset).
    void OnBufferDone(uint64_t blockId);
    // Drops what the device holds (each comes back finished); resetting
    // until then when buffers were in the device. Waiting buffers stay.
    void Reset();
    // Pauses the device where it is and holds the waiting buffers; true.
    bool Pause();
    // Goes on from where the device paused and starts the next waiting buffer.
    void Restart();
    // True when it was open: resets and closes the device.
    bool Close();

    int GetWaitingCount() const;
    int GetInDeviceCount() const;
    bool IsResetting() const;
    bool IsPaused() const;
    bool IsOpen() const;
    uint64_t GetSerial() const { return serial_; }

private:
    struct Block {
        uint64_t id = 0;
        uint32_t length = 0;
        uint8_t data[kBlockBytes];
    };
    void OnDone(uint64_t blockId);

    const uint64_t serial_;
    const plat::msg::TargetId window_;
    mutable std::mutex mutex_;
    bool resetting_ = false;
    bool paused_ = false;
    bool open_ = false;
    uint64_t nextId_ = 1;
    std::deque<std::unique_ptr<Block>> waiting_;
    // Blocks the device may still read, by id.
    std::map<uint64_t, std::unique_ptr<Block>> inDevice_;
    std::unique_ptr<plat::audio::PcmOutput> output_;
};
