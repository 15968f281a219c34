#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sync/mutex.h"
#include "recorder/engine/CaptureDevice.h"
#include "recorder/engine/CaptureStreamClock.h"
#include "recorder/engine/capture/CWASAPICapture.h"
#include "recorder/engine/capture/CWASAPIRenderPCM.h"

// The capture device of two sound-server endpoints: channel 0 records an
// input (a microphone or line input), channel 1 what is played on an output
// (the far end of a call), both as 16-bit mono at the configured rate. Each
// endpoint has its own stream and thread; the device pairs the two streams
// block by block and hands each pair to the data callback. Without an output
// endpoint the device has one channel and delivers it alone.
//
// The pairing is by time: each stream's samples are dated by its own stream
// clock (CaptureStreamClock) and laid on one axis of the wall clock. A block
// leaves when both streams have filled it, or, when one of them has not,
// once the wall clock is kPairBlocks - 1 blocks past its end: the missing
// part of the stream that stalled is filled with silence and reported as a
// gap of its input (CaptureGap), and the samples of that stream that arrive
// afterwards for the filled time are dropped and counted in the gap's
// report, never appended after the silence. So each channel's samples stay
// at the time they were captured, and the blocks keep the wall clock.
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
    // Silence put in for streams that delivered nothing for their time.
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

    // A stream may lag the wall clock by up to kPairBlocks - 1 blocks (its
    // packets held back by a loaded machine: 400 ms at 80 ms blocks) before
    // the time it has not delivered is filled with silence.
    static constexpr int32_t kPairBlocks = 6;

private:
    // One stream of the pair: its clock and the samples it placed from the
    // next block on (fill bytes), silence it was given included.
    struct Side {
        CaptureStreamClock clock;
        CaptureStreamClock::Sink sink;
        std::vector<uint8_t> pending;
        int32_t fill = 0;
        bool delivered = false;  // placed samples since the start
        bool stalled = false;    // a gap of this stream is under way
        CaptureGap stall;        // that gap (its id once reported)
    };
    bool OnPacket(int side, const uint8_t* bytes, int32_t count, int32_t* taken);
    // Under pairMutex_ (WasapiStreamPair.cpp): starts the pairing afresh.
    void ResetPairLocked();
    // Lays a dated run of one stream on the axis.
    void PlaceRunLocked(int side, const uint8_t* bytes, int32_t count, double firstSampleTime, double shift);
    // Fills the stream with silence up to position `to` of the axis (a stall).
    void PadLocked(int side, int64_t to);
    // Delivers the blocks both streams have filled, then those the wall
    // clock has passed by more than the pair's wait.
    void DispatchLocked(double now);
    void DeliverBlockLocked();
    void EndStallLocked(int side, int64_t at);
    // At a stop: gaps under way end where the streams end.
    void EndPairLocked();
    int32_t SideCount() const { return loopback_ ? 2 : 1; }
    double TimeAt(int64_t position) const { return origin_ + static_cast<double>(position) / samplingRate_; }
    void ReleaseClients();

    std::unique_ptr<CWASAPICapture> capture_;
    std::unique_ptr<CWASAPICapture> loopback_;
    std::unique_ptr<CWASAPIRenderPCM> renderer_;
    int32_t samplingRate_ = 0;
    int32_t blockBytes_ = 0;
    // The pairing, under pairMutex_: the axis begins at origin_ (the first
    // sample placed); base_ is the position (samples) of the next block.
    plat::Mutex pairMutex_;
    Side sides_[2];
    bool axisStarted_ = false;
    double origin_ = 0.0;
    int64_t base_ = 0;
    std::atomic<uint64_t> paddedBytes_{0};
    std::atomic<bool> capturing_{false};
};
