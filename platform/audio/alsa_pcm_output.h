#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/pcm_output.h"

namespace plat::audio {

// Plays through an ALSA device ("default" goes through the sound server's
// ALSA plugin where the machine is set up so). The output thread alone calls
// into ALSA: it copies buffers into the device as room appears and reports a
// buffer done once the device's delay shows that its last sample has been
// played. An underrun (nothing left to play) means everything written has
// been played. Reset drops the device's contents at once.
//
// The device output is made by the sound module at the first Open; an Open
// fails with the reason when that module cannot be loaded.
class AlsaPcmOutput : public PcmOutput {
public:
    explicit AlsaPcmOutput(std::string deviceName = "default", int latencyMs = 200);
    ~AlsaPcmOutput() override;

    bool Open(uint32_t sampleRate, DoneHandler onDone, std::string* error) override;
    bool Write(const int16_t* samples, size_t count, uint64_t tag) override;
    void Reset() override;
    void Close() override;
    bool IsOpen() const override;
    size_t Outstanding() const override;
    void SetPaused(bool paused) override;

private:
    const std::string deviceName_;
    const int latencyMs_;
    std::unique_ptr<PcmOutput> device_;
};

}  // namespace plat::audio
