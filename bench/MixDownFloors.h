#pragma once
// What no mix-down of a day can beat, for the mix-down benchmark: the codecs
// (mpg123 decoding the channel files, the samples added as the mixer adds
// them, LAME encoding the mix at the mix-down's settings) run with nothing
// of the program around them.
#include <mpg123.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "export/mixdown/ParallelMp3Encoder.h"

namespace mixfloor {

// The channel files' and the mix's rate: 16 kHz mono.
constexpr int kRate = 16000;
// One channel file's frame (32 kbit/s at that rate): its bytes and samples.
constexpr size_t kFrameBytes = 144;
constexpr size_t kSamplesPerFrame = ParallelMp3Encoder::kSamplesPerFrame;

// One channel file decoded with mpg123 to 16-bit mono samples, its bytes
// fed as they are needed. The file is read whole when it is made.
class ChannelDecoder {
public:
    explicit ChannelDecoder(const std::string& path);
    ~ChannelDecoder();
    ChannelDecoder(const ChannelDecoder&) = delete;
    ChannelDecoder& operator=(const ChannelDecoder&) = delete;
    bool ok() const { return ok_; }
    // Up to count samples into out; how many (0 at the end or on an error).
    size_t read(int16_t* out, size_t count);

private:
    std::string bytes_;
    size_t fed_ = 0;
    mpg123_handle* handle_ = nullptr;
    bool ok_ = false;
};

// The same work as the mix-down on the threads it would run, with every
// thread busy from start to end and nothing handed between threads while a
// phase runs: each channel file decoded into memory on a thread of its own,
// then the mix added over mixThreads threads in slices of time, then the
// mix cut into the stretches the mix-down's encoder makes with encoding's
// settings (each primed and trailed as it does, its own LAME instance at
// its rate, bit rate and quality), which encoding.threads threads take in
// turn; each phase ends when all its threads have
// joined. Memory for the samples is taken and touched before the clock
// starts. Negative seconds when a file did not decode or LAME failed.
struct ParallelSeconds {
    double wall = -1.0;
    double cpu = -1.0;
    // Each phase's wall seconds.
    double decode = -1.0;
    double mix = -1.0;
    double encode = -1.0;
};
ParallelSeconds ParallelFloorSeconds(const std::vector<std::string>& files, unsigned mixThreads,
                                     const ParallelMp3Encoder::Settings& encoding);

}  // namespace mixfloor
