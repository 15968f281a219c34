// A tone that starts and stops at known capture times, recorded by a
// recording session (tone device, audio path, virtual recorder, encoder,
// channel files) and played back by the media library's decoder: the time
// the decoder gives each onset is the time the device captured it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/AudioDecoder.h"
#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/MpegAudioCompressor.h"
#include "recorder/engine/virtual/tests/RecorderRig.h"

namespace {

// 2024-04-22 18:05:30.250 UTC
constexpr double kT0 = 1713809130.25;
constexpr double kOn = 0.4;
constexpr double kOff = 0.5;
constexpr double kSeconds = 6.0;

// The decoded times at which the signal rises above threshold after at least
// 0.2 s below it.
std::vector<double> Onsets(AudioDecoder& decoder, int threshold) {
    std::vector<double> onsets;
    double quietSince = -1.0;
    for (int guard = 0; guard < 100000; ++guard) {
        bool end = false;
        std::unique_ptr<DecodedAudioChunk> chunk(decoder.getNextDecodedChunk(&end));
        if (chunk) {
            const auto* samples = reinterpret_cast<const int16_t*>(chunk->getBuffer());
            const uint32_t count = chunk->getBytesUsed() / 2;
            for (uint32_t i = 0; i < count; ++i) {
                const double t = chunk->getEpochTime() + static_cast<double>(i) / chunk->getSampleRate();
                if (std::abs(samples[i]) < threshold) {
                    if (quietSince < 0) quietSince = t;
                    continue;
                }
                if (quietSince >= 0 && t - quietSince >= 0.2) onsets.push_back(t);
                quietSince = -1.0;
            }
        }
        if (end) break;
    }
    return onsets;
}

class RecordedToneTiming : public testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_P(RecordedToneTiming, DecodedOnsetsFallAtTheirCaptureTimes) {
    rig::RecorderRig rig(rig::Maps{{0}});
    ToneSettings tones;
    tones.channelCount = 1;
    tones.frequencies = {440.0};
    tones.sampleRate = GetParam();
    tones.realTime = false;
    tones.startTime = kT0;
    tones.blockLimit = static_cast<int64_t>(kSeconds * 100);  // 10-ms blocks
    tones.onSeconds = kOn;
    tones.offSeconds = kOff;
    ASSERT_TRUE(rig.ConnectToneDevice(tones));
    rig.recorder->StartRecording();
    ASSERT_TRUE(ToneCaptureDevice::StartCapture());
    ASSERT_TRUE(ToneCaptureDevice::WaitUntilFinished(120000));
    rig.recorder->StopRecordingAt(kT0 + kSeconds);
    ToneCaptureDevice::StopCapture();

    std::string channelFile;
    for (const std::string& file : rig::ListTree(rig.RecordingsRoot()))
        if (rig::EndsWith(file, ".mp3")) channelFile = rig.RecordingsRoot() + file;
    ASSERT_FALSE(channelFile.empty());
    AudioDecoder decoder(new MpegAudioCompressor(16000, 16000, 32, 7), 0.144f);
    ASSERT_TRUE(decoder.addFileToDecodeList(new KelVorakMp3CompressedAudioFile(channelFile, true)));
    ASSERT_TRUE(decoder.setPositionByWallClockTime(kT0 - 1.0, AudioDecoder::kMoveForwardIntoNextFile));

    // Half the tone's peak (amplitude 0.5 of full scale).
    const std::vector<double> onsets = Onsets(decoder, 8000);
    // The tone sounds from kT0 for kOn, pauses kOff, and so on: every onset
    // after the first, which starts the recording itself.
    std::vector<double> expected;
    for (double t = kT0 + kOn + kOff; t < kT0 + kSeconds - 0.2; t += kOn + kOff) expected.push_back(t);
    ASSERT_EQ(onsets.size(), expected.size()) << ::testing::PrintToString(onsets);
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR(onsets[k] - expected[k], 0.0, 0.003) << "onset " << k;
}

INSTANTIATE_TEST_SUITE_P(DeviceRates, RecordedToneTiming, testing::Values(16000, 48000),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return std::to_string(info.param) + "Hz";
                         });

}  // namespace
