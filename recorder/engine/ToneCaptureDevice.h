#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sync/thread.h"
#include "platform/time/engine_clock.h"
#include "recorder/engine/CaptureDevice.h"

// What the tone device generates.
struct ToneSettings {
    int32_t channelCount = 2;
    // Per channel, in Hz; a channel without an entry gets 440 Hz × (channel + 1).
    // A frequency of 0 gives silence on that channel.
    std::vector<double> frequencies;
    // Peak amplitude as a fraction of full scale.
    double amplitude = 0.5;
    int32_t sampleRate = 48000;
    // Samples per channel in one block; 0 gives 10 ms.
    int32_t samplesPerBlock = 0;
    // Real time: a block is handed over when its last sample would have been
    // captured, paced on the monotonic clock as hardware does. Otherwise
    // blocks follow each other as fast as the callback takes them.
    bool realTime = true;
    // In real time, the blocks the device's buffer holds, as hardware's
    // does: while the owner's callback keeps a block, the next ones are
    // captured into the others; a block not taken by the time the buffer
    // comes round to it again is overwritten (an overrun: counted, logged
    // and reported as a gap, the time it held filled with silence), never
    // handed over later. 2 is an ASIO card's double buffer: a block must be
    // taken within the period after its own. 0 holds a second, as a sound
    // server's buffer does.
    int32_t bufferBlocks = 0;
    // In real time: how many times faster than real time the blocks come
    // (the block times still advance by the audio's own duration).
    double speed = 1.0;
    // Stop by itself after this many blocks (0: run until stopped).
    int64_t blockLimit = 0;
    // Wall-clock time of the first sample; 0 takes the time of StartCapture.
    // Block k starts exactly k block durations later.
    double startTime = 0.0;
    // When both are above 0 the tone sounds for onSeconds and pauses for
    // offSeconds in turn (speech and silence for voice activity).
    double onSeconds = 0.0;
    double offSeconds = 0.0;
    // The channels (bit c for channel c) that follow that pattern; the others sound throughout.
    uint64_t gatedChannels = ~uint64_t{0};
};

// A capture device of our own that generates sine tones, one frequency per
// channel, for tests and developer tools: a deterministic source that goes
// through the same interface, capture thread and callback contract as the
// hardware devices. Samples are a pure function of the sample number, so
// every run gives the same bytes.
class ToneCaptureDevice : public CaptureDevice, public CaptureDeviceKind<ToneCaptureDevice> {
public:
    ToneCaptureDevice();
    ~ToneCaptureDevice() override;

    // Creates the instance when needed and initialises it with settings.
    // Out: the sampling rate and the block size in bytes per channel (pass it
    // to AllocateChannelBuffers). status receives the steps, as the hardware
    // kinds report them. False when the settings are unusable or the device
    // is capturing.
    static bool OpenDeviceByName(const std::string& name, const ToneSettings& settings, int32_t* samplingRate,
                                 int32_t* bufferBytesPerChannel, std::string* status);
    // Waits until a device with a block limit has delivered all its blocks.
    static bool WaitUntilFinished(int timeoutMs);
    // Blocks captured, and those of them overwritten before they were taken.
    static uint64_t GetBlockCount();
    static uint64_t GetOverrunCount();

    bool _initialize(const std::string& name, const ToneSettings& settings);
    int32_t InputChannelCount() override;
    bool Start() override;
    bool Stop() override;

    // The sample the device produces for channel c at sample number n.
    static int16_t SampleAt(const ToneSettings& settings, int32_t channel, int64_t n);

private:
    void Run();
    void FillBlock(int64_t firstSample);

    ToneSettings settings_;
    int32_t samplesPerBlock_ = 0;
    std::vector<std::vector<int16_t>> blocks_;
    std::vector<const uint8_t*> blockPointers_;
    plat::Thread thread_;
    std::mutex runMutex_;
    std::condition_variable finishedChanged_;
    plat::ClockWake stop_;
    bool finished_ = false;
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> blocks_made_{0};
    std::atomic<uint64_t> overruns_{0};
};
