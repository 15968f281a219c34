/*
 * Makes channel files by running generated audio through the recorder's encoder and channel
 * writers. Start opens the files and then the encoder; Append and AppendSignal build blocks of 0.1
 * s and hand them to PushBlock, which dates and queues them. The encoder passes finished elements
 * to WriteBlock, which gives each channel's bytes to the writer with the same index. Stop flushes
 * the encoder and closes the files. The block counter runs on across appends, so both the audio
 * and its times continue without a break.
 */
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "recorder/engine/VirtualRecorderEncoder.h"
#include "recorder/engine/VirtualRecorder_AudioChannel.h"

namespace mediatest {

namespace {

constexpr int32_t kRate = 16000;
constexpr int32_t kBlockSamples = 1600;
// Holds 3456 samples of 2 bytes, which is six MP3 frames of 576 samples or 0.216 s. Blocks of 3200
// bytes therefore do not line up with elements.
constexpr int32_t kElementBytes = 6912;

// The phase comes from the sample's index in the whole recording, not in the block, so consecutive
// blocks join without a jump.
std::vector<int16_t> Tone(int64_t first, int32_t count, double frequency) {
    std::vector<int16_t> out(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        out[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(10000 * std::sin(2 * M_PI * frequency * (first + i) / 16000.0)));
    return out;
}

// The mean of several tones at amplitude 10000 each.
std::vector<int16_t> MeanOfTones(int64_t first, int32_t count, const std::vector<double>& frequencies) {
    // Dividing by the number of tones keeps the result within ±10000; a plain sum of four could
    // exceed the 16-bit range. The list must not be empty, and Append comes here only when at
    // least two tones differ.
    std::vector<int16_t> out(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        double sum = 0.0;
        for (double frequency : frequencies) sum += 10000 * std::sin(2 * M_PI * frequency * (first + i) / 16000.0);
        out[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(sum / static_cast<double>(frequencies.size())));
    }
    return out;
}

}  // namespace

// What WriteBlock needs, as borrowed pointers: EngineRecording owns both objects and must keep
// them alive while the encoder runs. It lies outside the unnamed namespace because the header
// declares it.
struct WriteContext {
    VirtualRecorderEncoder* encoder;
    std::vector<std::unique_ptr<VirtualRecorder_AudioChannel>>* channels;
};

namespace {

void WriteBlock(CQAudioElement* element, int32_t /*queued*/, void* context) {
    auto* write = static_cast<WriteContext*>(context);
    for (size_t c = 0; c < write->channels->size(); ++c) {
        int32_t written = 0;
        (*write->channels)[c]->ProcessAudioBuffer(element->GetChannelBuffer(static_cast<int32_t>(c)),
                                                 write->encoder->GetEncodedBytes(static_cast<int32_t>(c)),
                                                 element->GetStartTime(), &written);
    }
}

}  // namespace

EngineRecording::EngineRecording(std::string recordingsRoot, std::string prefix, int32_t channels, bool withMix,
                                 int32_t lameQuality, double frequency, std::vector<double> channelFrequencies)
    : root_(std::move(recordingsRoot)),
      prefix_(std::move(prefix)),
      channelCount_(channels),
      withMix_(withMix),
      quality_(lameQuality),
      frequency_(frequency),
      channelFrequencies_(std::move(channelFrequencies)) {}

// Members are destroyed in reverse order, so context_ would go before encoder_. Stopping first
// keeps the callback from using a freed context.
EngineRecording::~EngineRecording() { Stop(); }

bool EngineRecording::Start(double startTime) {
    // Ends a recording still running, so its files are closed before their writers are dropped.
    Stop();
    channels_.clear();
    paths_.clear();
    for (int32_t c = 0; c < channelCount_; ++c)
        channels_.push_back(std::make_unique<VirtualRecorder_AudioChannel>(c, nullptr, false));
    // The mix is added last, so its index is channelCount_ although it is created with number 0.
    if (withMix_) channels_.push_back(std::make_unique<VirtualRecorder_AudioChannel>(0, nullptr, true));
    for (auto& channel : channels_) {
        // Files are opened before the encoder exists, because its callback writes to them. A
        // failure here leaves encoder_ empty, and later appends return false.
        if (!channel->ResetRecordingFile(prefix_, root_, startTime)) return false;
        paths_.push_back(channel->GetRecordingFilePath());
    }
    encoder_ = std::make_unique<VirtualRecorderEncoder>();
    context_ = std::make_unique<WriteContext>(WriteContext{encoder_.get(), &channels_});
    if (!encoder_->InitializeEncoders(static_cast<int32_t>(channels_.size()), quality_, kRate, kElementBytes, 0.1,
                                      &WriteBlock, context_.get(), true, 16))
        return false;
    startTime_ = startTime;
    blocks_ = 0;
    queued_ = 0;
    return true;
}

bool EngineRecording::Append(double seconds) {
    if (!encoder_) return false;
    // Rounds to the nearest whole block: 0.25 s gives 2.5 + 0.5 = 3 blocks.
    const auto count = static_cast<int64_t>(seconds * 10 + 0.5);
    // One distinct tone per frequency; channels with the same frequency share its samples.
    std::vector<double> frequencies;
    for (int32_t c = 0; c < channelCount_; ++c)
        frequencies.push_back(static_cast<size_t>(c) < channelFrequencies_.size() ? channelFrequencies_[static_cast<size_t>(c)]
                                                                                  : frequency_);
    const bool oneTone = std::all_of(frequencies.begin(), frequencies.end(), [&](double f) { return f == frequencies.front(); });
    for (int64_t i = 0; i < count; ++i) {
        const int64_t first = blocks_ * kBlockSamples;
        std::vector<std::vector<int16_t>> tones;
        std::vector<const uint8_t*> pointers;
        tones.reserve(channels_.size());
        for (size_t c = 0; c < channels_.size(); ++c) {
            // With one tone for all, every channel and the mix point to the first channel's
            // samples, so the sines are computed once per block.
            if (oneTone && c > 0) {
                pointers.push_back(pointers.front());
                continue;
            }
            // When tones differ, an index past the channels' list can only be the mix, which gets
            // their mean.
            if (oneTone)
                tones.push_back(Tone(first, kBlockSamples, frequencies.empty() ? frequency_ : frequencies.front()));
            else if (c >= frequencies.size())
                tones.push_back(MeanOfTones(first, kBlockSamples, frequencies));
            else
                tones.push_back(Tone(first, kBlockSamples, frequencies[c]));
            pointers.push_back(reinterpret_cast<const uint8_t*>(tones.back().data()));
        }
        if (!PushBlock(pointers)) return false;
    }
    // An overwritten element is lost audio, so it counts as a failure even when the wait succeeds.
    return encoder_->WaitUntilEncoded(queued_, 120000) && encoder_->GetElementsOverwritten() == 0;
}

bool EngineRecording::AppendSignal(double seconds, const Signal& signal) {
    if (!encoder_) return false;
    const auto count = static_cast<int64_t>(seconds * 10 + 0.5);
    for (int64_t i = 0; i < count; ++i) {
        // Continues from the blocks already pushed: after 1 s the signal is next asked for sample
        // 16000.
        const int64_t first = blocks_ * kBlockSamples;
        std::vector<std::vector<int16_t>> blocks(channels_.size(), std::vector<int16_t>(kBlockSamples));
        std::vector<const uint8_t*> pointers;
        for (size_t c = 0; c < channels_.size(); ++c) {
            for (int32_t k = 0; k < kBlockSamples; ++k)
                blocks[c][static_cast<size_t>(k)] = signal(static_cast<int32_t>(c), first + k);
            pointers.push_back(reinterpret_cast<const uint8_t*>(blocks[c].data()));
        }
        if (!PushBlock(pointers)) return false;
    }
    return encoder_->WaitUntilEncoded(queued_, 120000) && encoder_->GetElementsOverwritten() == 0;
}

bool EngineRecording::PushBlock(const std::vector<const uint8_t*>& pointers) {
    // The time is the start plus the block number times 0.1, not a running sum, so rounding errors
    // do not add up. It needs the counter before its increment.
    if (!encoder_->Push(pointers.data(), static_cast<int32_t>(pointers.size()), kBlockSamples * 2,
                        startTime_ + static_cast<double>(blocks_) * 0.1))
        return false;
    ++blocks_;
    // Counts complete elements only. Ten blocks are 32000 bytes, which is 4 elements; the other
    // 4352 bytes are counted once later blocks fill the element, or are left to the flush in Stop.
    queued_ = static_cast<uint64_t>(blocks_ * kBlockSamples * 2 / kElementBytes);
    // The queue overwrites its oldest element when full: stay well behind it.
    return queued_ <= 500 || encoder_->WaitUntilEncoded(queued_ - 500, 60000);
}

bool EngineRecording::Stop() {
    // Nothing is running, so repeated calls succeed without effect.
    if (!encoder_) return true;
    // The flush returns the element count to wait for, which replaces queued_ here because that
    // leaves out a partly filled element.
    const uint64_t queued = encoder_->Flush();
    const bool ok = encoder_->WaitUntilEncoded(queued, 120000) && encoder_->GetElementsOverwritten() == 0;
    // The encoder has to stop before the files close, since its callback writes to them, and it is
    // released before the context that callback uses. All this happens even if the wait failed.
    // The paths stay available until the next Start.
    encoder_->Stop();
    for (auto& channel : channels_) channel->CloseRecordingFile();
    encoder_.reset();
    context_.reset();
    return ok;
}

std::vector<std::string> EngineRecording::Paths() const { return paths_; }

std::string MakeEngineChannelFile(const std::string& recordingsRoot, const std::string& prefix, double startTime,
                                  double seconds, int32_t lameQuality, double frequency) {
    EngineRecording recording(recordingsRoot, prefix, 1, false, lameQuality, frequency);
    // Stop has to succeed before the path is handed out, so the file is complete and closed. On an
    // earlier failure the destructor ends the recording.
    if (!recording.Start(startTime) || !recording.Append(seconds) || !recording.Stop()) return "";
    return recording.Paths().front();
}

}  // namespace mediatest
