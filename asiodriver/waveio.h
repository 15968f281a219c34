#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "asiodriver/wave_in_devices.h"
#include "asiodriver/wave_packet.h"
#include "platform/sync/thread.h"

typedef struct _snd_pcm snd_pcm_t;

namespace tessaly {

class AsioSample;
class CWaveio;

// Receives each filled capture buffer of one device: splits it into the
// device's left and right FIFOs and lets the owner assemble packets.
class CWavNotify {
public:
    CWavNotify(CWaveio* device, int deviceIndex) : device_(device), deviceIndex_(deviceIndex) {}
    void OnWIM_Data(const uint8_t* data, size_t bytesRecorded);
    int32_t PacketCount() const { return packetCount_.load(); }
    void SetDeviceIndex(int deviceIndex) { deviceIndex_ = deviceIndex; }

private:
    CWaveio* device_;
    int deviceIndex_;
    std::atomic<int32_t> packetCount_{0};
    std::atomic<bool> reentrant_{false};
};

// One wave-input device: a capture PCM read as 16-bit stereo in blocks of the
// driver's block size by a capture thread of its own. created → open →
// recording → stopped → closed; deleting the object stops and closes it.
class CWaveio {
public:
    CWaveio(AsioSample* owner, const WaveInDevice& device);
    ~CWaveio();
    CWaveio(const CWaveio&) = delete;
    CWaveio& operator=(const CWaveio&) = delete;

    // 0; -2 when deviceId is not a listed device; -5 when the device refuses
    // 16-bit stereo at rate.
    int Create(int deviceId, int deviceCount, int deviceIndex, int rate);
    // 0 or -1 (traced).
    int Open(int blockSize, int rate, int bufferCount);
    // 0, -1 when the device does not start, -3 when the capture thread cannot run.
    int Start();
    // The system's driver synchronisation message has no counterpart here: 0.
    int SendDriverSynch();
    void Stop();
    void Close();
    static std::string GetErrorText(int code);

    bool IsOpen() const { return pcm_ != nullptr; }
    bool IsRecording() const { return recording_.load(); }
    // A device takes part in a capture run from before any device of the run
    // starts until it stops or fails: packets wait for every such device.
    void JoinRun() { inRun_ = true; }
    bool InRun() const { return inRun_.load(); }
    int DeviceId() const { return deviceId_; }
    int DeviceIndex() const { return deviceIndex_; }
    const std::string& Name() const { return device_.productName; }
    int32_t PacketCount() const { return notify_.PacketCount(); }
    AsioSample* Owner() const { return owner_; }

    // FIFOs of chunks, guarded by the device's own lock.
    void AppendChunks(Chunk&& left, Chunk&& right);
    size_t LeftCount() const;
    bool HasBothChannels() const;
    // Moves the oldest chunk of each FIFO into the packet's slots of this device.
    void TakeOldest(CWavePacket* packet);

private:
    void CaptureLoop();
    void ClearFifos();

    AsioSample* owner_;
    WaveInDevice device_;
    CWavNotify notify_{this, 0};
    snd_pcm_t* pcm_ = nullptr;
    int deviceId_ = -1;
    int deviceIndex_ = 0;
    int rate_ = 16000;
    int blockSize_ = 512;
    int bufferCount_ = 20;
    size_t bufferBytes_ = 0;
    std::atomic<bool> recording_{false};
    std::atomic<bool> inRun_{false};
    plat::Thread captureThread_;

    mutable std::mutex fifoMutex_;
    std::deque<Chunk> left_;
    std::deque<Chunk> right_;
};

}  // namespace tessaly
