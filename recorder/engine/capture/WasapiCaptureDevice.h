#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sync/mutex.h"
#include "recorder/engine/CaptureDevice.h"
#include "recorder/engine/capture/CWASAPICapture.h"
#include "recorder/engine/capture/CWASAPIRenderPCM.h"

// The capture device of two sound-server endpoints: channel 0 records an
// input (a microphone or line input), channel 1 what is played on an output
// (the far end of a call), both as 16-bit mono at the configured rate. Each
// endpoint has its own stream and thread; the device pairs the two streams
// block by block and hands each pair to the data callback. Without an output
// endpoint the device has one channel and delivers it alone.
class WasapiCaptureDevice : public CaptureDevice, public CaptureDeviceKind<WasapiCaptureDevice> {
public:
    static constexpr int kLatencyMs = 80;

    WasapiCaptureDevice();
    ~WasapiCaptureDevice() override;

    // Creates the instance when needed and opens both endpoints by name (an
    // empty endpoint name: the default input, followed when the user picks
    // another; an empty loopback name: no second channel). On success the
    // out-values become the rate, 2 bytes per sample, the capture stream's
    // buffer bytes (80 ms of samples) and 2 and 0; on failure they stay.
    // status receives the steps. False when a name matches no device or a
    // stream cannot be opened; the reasons, with the devices there are, go to
    // the log and standard output.
    static bool OpenDeviceByName(const std::string& endpointName, const std::string& loopbackName,
                                 int32_t* samplingRate, int32_t* bytesPerSample, int32_t* bufferBytes,
                                 int32_t* extra1, int32_t* extra2, std::string* status, int32_t ignored = 0);
    // Takes the device lock and releases it: the owner waits here for a
    // callback in progress. The second callback and user are not used.
    static void WaitForDeviceLock(CaptureDataCallback unused = nullptr, void* unusedUser = nullptr);
    // Silence added to the slower stream to keep the two channels together.
    static uint64_t GetPaddedBytes();
    // Bytes of silence played on the output endpoint (keeping it running).
    static uint64_t GetRenderedBytes();

    bool _initialize(const std::string& endpointName, const std::string& loopbackName, int32_t samplingRate);
    bool AllocateBuffers(int32_t bytesPerChannel, double durationSeconds) override;
    int32_t InputChannelCount() override;
    void InstallDataCallback(CaptureDataCallback callback, void* user) override;
    bool Start() override;
    bool Stop() override;

    static bool OnCaptureData(const uint8_t* bytes, void* device, int32_t count, int32_t* taken);
    static bool OnLoopbackData(const uint8_t* bytes, void* device, int32_t count, int32_t* taken);

    // Each stream's bytes waiting to be paired: six blocks. A stream may run
    // up to five blocks ahead of the other (scheduling jitter, 400 ms at
    // 80 ms blocks) before the other is taken to lag (it started late or
    // its clock is slower) and its gap is filled with silence.
    static constexpr int32_t kPairBlocks = 6;

private:
    struct PairBuffer {
        std::vector<uint8_t> bytes;
        int32_t fill = 0;
        int32_t Free() const { return static_cast<int32_t>(bytes.size()) - fill; }
    };
    bool OnPacket(int side, const uint8_t* bytes, int32_t count, int32_t* taken);
    // Delivers blocks while every stream holds one.
    void DispatchLocked();
    void Remove(PairBuffer& buffer, int32_t count);
    void ReleaseClients();

    std::unique_ptr<CWASAPICapture> capture_;
    std::unique_ptr<CWASAPICapture> loopback_;
    std::unique_ptr<CWASAPIRenderPCM> renderer_;
    int32_t samplingRate_ = 0;
    int32_t blockBytes_ = 0;
    plat::Mutex pairMutex_;  // the staging buffers and the dispatch
    PairBuffer pair_[2];
    int64_t blocksSincePad_ = -1;  // -1: never padded
    std::atomic<uint64_t> paddedBytes_{0};
    std::atomic<bool> capturing_{false};
};
