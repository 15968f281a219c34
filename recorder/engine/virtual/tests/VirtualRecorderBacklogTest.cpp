// An encoder that cannot keep up with the capture: the recorder reports it,
// drops whole blocks past its backlog limit, and goes on in new files named by
// the time it resumed, so that no file runs across the missing time.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "recorder/engine/MediaFileNameBuilder.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "recorder/engine/virtual/tests/RecorderRig.h"
#include "tools/testsupport/wait_until.h"

namespace {

// The headless application whose audio-time display, called on the encoder
// thread for every encoded element, can be held shut: the encoder then stops
// where it is while the capture goes on.
class HeldEncoderApplication : public HeadlessRecorderApplication {
public:
    using HeadlessRecorderApplication::HeadlessRecorderApplication;
    void SetVideoDisplayAudioTime(double utcSeconds) override {
        std::unique_lock<std::mutex> lock(mutex_);
        released_.wait(lock, [&] { return !held_; });
        HeadlessRecorderApplication::SetVideoDisplayAudioTime(utcSeconds);
    }
    void Hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = true;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
};

constexpr double kT0 = 1'750'000'000.5;
constexpr double kBlock = 0.1;

// Feeds block k (0.1 s from kT0 + k * 0.1) of a tone of the frequency.
void Feed(CVirtualRecorder& recorder, ChannelBufferCollection& block, int k, double frequency) {
    const std::vector<int16_t> tone = mp3test::Tone(frequency, rig::kOutputRate, int64_t{k} * 1600, 1600);
    SimpleBuffer* buffer = block.GetBufferForChannel(0);
    std::copy(tone.begin(), tone.end(), buffer->GetData());
    buffer->SetPowerLevels(50.0f);
    block.SetStartTime(kT0 + k * kBlock);
    ASSERT_TRUE(recorder.ProcessAudio(block));
}

constexpr double kFrame = 576.0 / rig::kOutputRate;
constexpr double kElement = CVirtualRecorder::kEncoderBlockBytes / 2.0 / rig::kOutputRate;
// A file decodes to the codec's delay (LAME's and the decoder's) before its
// first sample.
constexpr double kLead = 1105.0 / rig::kOutputRate;

double DecodedSeconds(const std::string& path, std::vector<int16_t>* pcm) {
    long rate = 0;
    int channels = 0;
    if (!mp3test::Decode(testsupport::ReadWholeFile(path), pcm, &rate, &channels) || rate != rig::kOutputRate)
        return -1.0;
    return static_cast<double>(pcm->size()) / rate;
}

TEST(VirtualRecorderBacklog, AnEncoderThatFallsBehindLeavesAReportedGapAndNewFiles) {
    setenv("TZ", "UTC", 1);
    tzset();
    rig::RecorderRig rig(rig::Maps{{0}});
    HeldEncoderApplication app(rig.DatabaseFolder(), rig::kJob, &rig.core, "");
    CVirtualRecorder recorder(&app, rig.RecordingsRoot(), rig::kJob, rig.config, rig::kBlockBytes, rig::kOutputRate,
                              CVirtualRecorder::kEncoderBlockBytes, 32);
    recorder.OnCreate();
    recorder.SetBacklogLimit(1.0);
    ChannelBufferCollection block;
    ASSERT_TRUE(block.Allocate(1, rig::kBlockBytes, 16, rig::kOutputRate));

    app.Hold();
    recorder.StartRecording();
    // Before the gap a 440 Hz tone, after it 1000 Hz: each file must hold
    // only the audio of its own time.
    int k = 0;
    while (recorder.GetGaps().empty() && k < 200) Feed(recorder, block, k++, 440.0);
    const int firstDropped = k - 1;
    ASSERT_EQ(recorder.GetGaps().size(), 1u);
    EXPECT_TRUE(recorder.IsFallingBehind());
    // About a second of audio waits (the limit), not more.
    EXPECT_GT(recorder.GetBacklogSeconds(), 1.0);
    EXPECT_LT(recorder.GetBacklogSeconds(), 1.0 + kElement + kBlock);
    for (int i = 0; i < 15; ++i) Feed(recorder, block, k++, 440.0);

    app.Release();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return recorder.GetEncoder()->GetBacklogSeconds() == 0.0; }));
    const int resumed = k;
    // From here the capture goes no faster than the encoder follows.
    for (int i = 0; i < 40; ++i) {
        Feed(recorder, block, k++, 1000.0);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return recorder.GetEncoder()->GetBacklogSeconds() < 0.5; }));
    }
    const double stop = kT0 + k * kBlock;
    recorder.StopRecordingAt(stop);

    // One reported span: from the first dropped block to the block the
    // recording resumed with, whole blocks.
    const auto spans = recorder.GetGaps();
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_NEAR(spans[0].start, kT0 + firstDropped * kBlock, 1e-6);
    EXPECT_NEAR(spans[0].end, kT0 + resumed * kBlock, 1e-6);
    EXPECT_NEAR(recorder.GetGapSeconds(), (resumed - firstDropped) * kBlock, 1e-6);

    // Two files per channel: the first named by the start, the second by the
    // resume, and each holds the tone of its own time.
    const std::vector<std::string> files = rig::ListTree(rig.RecordingsRoot());
    ASSERT_EQ(files.size(), 4u) << ::testing::PrintToString(files);
    double total = 0.0;
    for (const std::string& file : files) {
        MediaFileNameBuilder name(rig.RecordingsRoot() + file);
        ASSERT_TRUE(name.IsValid()) << file;
        const bool first = std::fabs(name.GetTime()->ToDouble() - kT0) < 0.0011;
        const bool second = std::fabs(name.GetTime()->ToDouble() - spans[0].end) < 0.0011;
        ASSERT_TRUE(first || second) << file;
        std::vector<int16_t> pcm;
        const double seconds = DecodedSeconds(rig.RecordingsRoot() + file, &pcm);
        ASSERT_GT(seconds, 0.5) << file;
        // Clear of LAME's delay at either end.
        EXPECT_NEAR(mp3test::ToneFrequency(pcm, 3200, pcm.size() - 3200, rig::kOutputRate), first ? 440.0 : 1000.0,
                    4.0)
            << file;
        // Each file lasts its own span and the codec's lead, and at most a
        // frame more once the encoder's held-back samples are pushed out
        // with silence (as at any stop): no time moved from one side of the
        // gap to the other.
        const double span = first ? spans[0].start - kT0 : stop - spans[0].end;
        EXPECT_GE(seconds, span + kLead - 1e-9) << file;
        EXPECT_LE(seconds, span + kLead + kFrame + 1e-9) << file;
        if (rig::EndsWith(file, ".mp3")) total += seconds;
    }
    // Together: the recorded time without the dropped span.
    const double recorded = stop - kT0 - recorder.GetGapSeconds();
    EXPECT_GE(total, recorded + 2 * kLead - 1e-9);
    EXPECT_LE(total, recorded + 2 * (kLead + kFrame) + 1e-9);

    // The day database marks the gap as a disk that could not be written
    // does: stopped where the drop began, started where the recording resumed.
    std::vector<rig::Entry> entries;
    for (const std::string& file : rig::ListTree(rig.DatabaseFolder()))
        if (rig::EndsWith(file, ".xml")) entries = rig::ReadDatabase(rig.DatabaseFolder() + file);
    const std::vector<std::pair<std::string, int64_t>> expected = {
        {"Recording Started", static_cast<int64_t>(kT0)},
        {"Recording Stopped", static_cast<int64_t>(spans[0].start)},
        {"Recording Started", static_cast<int64_t>(spans[0].end)},
        {"Recording Stopped", static_cast<int64_t>(stop)},
    };
    std::vector<std::pair<std::string, int64_t>> actual;
    for (const rig::Entry& e : entries) actual.emplace_back(e.event, e.ts);
    EXPECT_EQ(actual, expected);
}

}  // namespace
