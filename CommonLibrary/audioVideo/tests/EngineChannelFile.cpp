#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"

#include <cmath>
#include <vector>

#include "recorder/engine/VirtualRecorderEncoder.h"
#include "recorder/engine/VirtualRecorder_AudioChannel.h"

namespace mediatest {

namespace {

std::vector<int16_t> Tone(int64_t first, int32_t count) {
    std::vector<int16_t> out(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        out[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(10000 * std::sin(2 * M_PI * 440 * (first + i) / 16000.0)));
    return out;
}

void WriteBlock(CQAudioElement* element, int32_t /*queued*/, void* context) {
    auto* channel = static_cast<VirtualRecorder_AudioChannel*>(context);
    int32_t written = 0;
    channel->ProcessAudioBuffer(element->GetChannelBuffer(0), element->GetFilledBytes(), element->GetStartTime(),
                                &written);
}

}  // namespace

std::string MakeEngineChannelFile(const std::string& recordingsRoot, const std::string& prefix, double startTime,
                                  double seconds, int32_t lameQuality) {
    constexpr int32_t kRate = 16000;
    constexpr int32_t kBlockSamples = 1600;
    constexpr int32_t kElementBytes = 6912;
    VirtualRecorder_AudioChannel channel(0, nullptr, false);
    if (!channel.ResetRecordingFile(prefix, recordingsRoot, startTime)) return "";
    const std::string path = channel.GetRecordingFilePath();
    {
        VirtualRecorderEncoder encoder;
        if (!encoder.InitializeEncoders(1, lameQuality, kRate, kElementBytes, 0.1, &WriteBlock, &channel, true, 16))
            return "";
        const auto blocks = static_cast<int64_t>(seconds * 10 + 0.5);
        uint64_t queued = 0;
        for (int64_t b = 0; b < blocks; ++b) {
            const std::vector<int16_t> tone = Tone(b * kBlockSamples, kBlockSamples);
            const uint8_t* channels[] = {reinterpret_cast<const uint8_t*>(tone.data())};
            if (!encoder.Push(channels, 1, kBlockSamples * 2, startTime + static_cast<double>(b) * 0.1)) return "";
            queued = static_cast<uint64_t>((b + 1) * kBlockSamples * 2 / kElementBytes);
            // The queue overwrites its oldest element when full: stay well behind it.
            if (queued > 500 && !encoder.WaitUntilEncoded(queued - 500, 60000)) return "";
        }
        queued = encoder.Flush();
        if (!encoder.WaitUntilEncoded(queued, 120000) || encoder.GetElementsOverwritten() != 0) return "";
        encoder.Stop();
    }
    channel.CloseRecordingFile();
    return path;
}

}  // namespace mediatest
