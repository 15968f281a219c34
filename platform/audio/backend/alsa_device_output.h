#pragma once
#include <deque>
#include <string>

#include "platform/audio/threaded_pcm_output.h"

typedef struct _snd_pcm snd_pcm_t;

namespace plat::audio {

// AlsaPcmOutput's device output (alsa_pcm_output.h says what it does). The
// output thread alone calls into ALSA.
class AlsaDeviceOutput final : public ThreadedPcmOutput {
public:
    AlsaDeviceOutput(std::string deviceName, int latencyMs);
    ~AlsaDeviceOutput() override;

    bool Open(uint32_t sampleRate, DoneHandler onDone, std::string* error) override;
    bool Write(const int16_t* samples, size_t count, uint64_t tag) override;
    size_t Outstanding() const override;

private:
    struct Buffer {
        const int16_t* samples;
        size_t count;
        size_t written;    // samples copied into the device so far
        uint64_t endFrame;  // device frame count after its last sample
        uint64_t tag;
    };
    void Run() override;
    void CloseDeviceLocked() override;
    // Copies waiting samples into the device while it has room.
    void FillLocked();
    // Moves buffers the device has played to done.
    void CollectPlayedLocked(std::vector<uint64_t>* done);
    void DropAllLocked(std::vector<uint64_t>* done);

    const std::string deviceName_;
    const int latencyMs_;
    snd_pcm_t* pcm_ = nullptr;
    std::deque<Buffer> waiting_;   // not (wholly) in the device yet
    std::deque<Buffer> inDevice_;  // wholly in the device, not played yet
    uint64_t framesWritten_ = 0;
    uint64_t playedFloor_ = 0;  // frames known to be played (up to the last underrun or reset)
    bool devicePaused_ = false;  // the device itself is paused (snd_pcm_pause)
};

}  // namespace plat::audio
