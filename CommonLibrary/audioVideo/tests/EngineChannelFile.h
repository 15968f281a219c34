#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class VirtualRecorderEncoder;
class VirtualRecorder_AudioChannel;

namespace mediatest {
struct WriteContext;
}

namespace mediatest {

// A channel MP3 file written by the recorder's engine itself: its encoder
// thread (with wall-clock stamps) feeding its channel file writer, pushed as
// fast as the encoder takes the blocks. Blocks of 0.1 s of a tone (440 Hz
// unless given) at amplitude 10000, timed from startTime. Returns the path of the channel file, or "" on failure.
std::string MakeEngineChannelFile(const std::string& recordingsRoot, const std::string& prefix, double startTime,
                                  double seconds, int32_t lameQuality, double frequency = 440.0);

// Recordings of several channels (and the mix) as the engine makes them: one
// encoder over all channels feeding one channel writer each, pushed as fast
// as the encoder takes the blocks. Every channel carries the same tone (440 Hz
// unless given), so channels decoded in step give the same samples, unless
// channelFrequencies gives channel c its own tone (channels past the list keep
// frequency); the mix then carries the mean of the channels' tones. Each
// Append is on disk when it returns; the files stay open until Stop, as while
// recording.
class EngineRecording {
public:
    EngineRecording(std::string recordingsRoot, std::string prefix, int32_t channels, bool withMix,
                    int32_t lameQuality = 7, double frequency = 440.0, std::vector<double> channelFrequencies = {});
    ~EngineRecording();
    // Starts a recording at startTime: new channel files named with it.
    bool Start(double startTime);
    // Records seconds more (whole 0.1 s blocks); false on an engine failure.
    bool Append(double seconds);
    // Records seconds more of a signal given per channel (the mix, when
    // there is one, counts as the channel after the last) and per sample,
    // counted from the recording's start.
    using Signal = std::function<int16_t(int32_t channel, int64_t sample)>;
    bool AppendSignal(double seconds, const Signal& signal);
    // Ends the recording: the encoder's last frames are written, the files closed.
    bool Stop();
    // The files of the running or last recording, channel order, the mix last.
    std::vector<std::string> Paths() const;

private:
    bool PushBlock(const std::vector<const uint8_t*>& pointers);

    std::string root_;
    std::string prefix_;
    int32_t channelCount_;
    bool withMix_;
    int32_t quality_;
    double frequency_;
    std::vector<double> channelFrequencies_;
    std::vector<std::unique_ptr<VirtualRecorder_AudioChannel>> channels_;
    std::unique_ptr<VirtualRecorderEncoder> encoder_;
    std::unique_ptr<WriteContext> context_;
    std::vector<std::string> paths_;
    double startTime_ = 0.0;
    int64_t blocks_ = 0;
    uint64_t queued_ = 0;
};

}  // namespace mediatest
