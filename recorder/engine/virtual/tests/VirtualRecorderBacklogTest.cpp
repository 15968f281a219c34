// An encoder that cannot keep up with the capture: the recorder reports it,
// drops whole blocks past its backlog limit, and goes on in new files named by
// the time it resumed, so that no file runs across the missing time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "recorder/engine/CQAudioElement.h"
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

// The files of a recording with one gap, two per channel: the first named
// by the start and holding the 440 Hz tone up to the gap, the second named by
// the resume and holding the 1000 Hz tone up to the stop. Each holds every
// sample of its own span (the tone sounds through all of it, the last
// recorded sample included) and no time of the other side: it lasts its span
// and the codec's lead (a resumed file's lead is up to a frame longer: the
// encoder runs on across the gap), and at most a frame more once the
// encoder's held-back samples are pushed out with silence.
void CheckFilesAcrossTheGap(const rig::RecorderRig& rig, const CVirtualRecorder::AudioGap& gap, double stop) {
    const std::vector<std::string> files = rig::ListTree(rig.RecordingsRoot());
    ASSERT_EQ(files.size(), 4u) << ::testing::PrintToString(files);
    for (const std::string& file : files) {
        MediaFileNameBuilder name(rig.RecordingsRoot() + file);
        ASSERT_TRUE(name.IsValid()) << file;
        const bool first = std::fabs(name.GetTime()->ToDouble() - kT0) < 0.0011;
        const bool second = std::fabs(name.GetTime()->ToDouble() - gap.end) < 0.0011;
        ASSERT_TRUE(first || second) << file;
        std::vector<int16_t> pcm;
        const double seconds = DecodedSeconds(rig.RecordingsRoot() + file, &pcm);
        ASSERT_GT(seconds, 0.5) << file;
        size_t firstLoud = pcm.size(), lastLoud = 0;
        for (size_t i = 0; i < pcm.size(); ++i)
            if (std::abs(pcm[i]) > 1000) {
                firstLoud = std::min(firstLoud, i);
                lastLoud = i;
            }
        ASSERT_LT(firstLoud, pcm.size()) << file;
        const double span = first ? gap.start - kT0 : stop - gap.end;
        EXPECT_GE(static_cast<double>(lastLoud - firstLoud + 1) / rig::kOutputRate, span - 0.001) << file;
        EXPECT_LT(lastLoud + 1, pcm.size()) << file << ": the file ends before the recording's last sample";
        EXPECT_NEAR(mp3test::ToneFrequency(pcm, firstLoud + 1600, lastLoud - 1600, rig::kOutputRate),
                    first ? 440.0 : 1000.0, 4.0)
            << file;
        EXPECT_GE(seconds, span + kLead - 1e-9) << file;
        EXPECT_LE(seconds, span + kLead + (first ? 1 : 2) * kFrame + 1e-9) << file;
    }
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

    CheckFilesAcrossTheGap(rig, spans[0], stop);

    // The day database marks the gap as a disk that could not be written
    // does: stopped where the drop began, started where the recording resumed.
    ASSERT_TRUE(app.WaitUntilAnnotationsStored(60000));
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

// Refuses the encoder queue's elements their memory while set.
std::atomic<bool> g_refuseMemory{false};

struct MemoryGate {
    MemoryGate() {
        CQAudioElement::SetProvisionGateForTesting([](const CQAudioElement&) { return !g_refuseMemory.load(); });
    }
    ~MemoryGate() {
        CQAudioElement::SetProvisionGateForTesting(nullptr);
        g_refuseMemory.store(false);
    }
};

// The encoder's queue takes memory only as it grows. A queue that cannot
// have the memory to grow drops the blocks as one past the limit does: a
// reported gap, the audio before it encoded whole, and a recording that goes
// on in new files once the memory is there again. Nothing is lost unsaid.
TEST(VirtualRecorderBacklog, AQueueThatCannotHaveMemoryToGrowLeavesAReportedGap) {
    setenv("TZ", "UTC", 1);
    tzset();
    MemoryGate gate;
    rig::RecorderRig rig(rig::Maps{{0}});
    HeldEncoderApplication app(rig.DatabaseFolder(), rig::kJob, &rig.core, "");
    CVirtualRecorder recorder(&app, rig.RecordingsRoot(), rig::kJob, rig.config, rig::kBlockBytes, rig::kOutputRate,
                              CVirtualRecorder::kEncoderBlockBytes, 32);
    recorder.OnCreate();
    ChannelBufferCollection block;
    ASSERT_TRUE(block.Allocate(1, rig::kBlockBytes, 16, rig::kOutputRate));

    app.Hold();
    recorder.StartRecording();
    // Two seconds wait for the held encoder: more elements than the warm
    // ones, each given its memory as the queue grows.
    int k = 0;
    for (; k < 20; ++k) Feed(recorder, block, k, 440.0);
    EXPECT_TRUE(recorder.GetGaps().empty());
    EXPECT_GT(recorder.GetEncoder()->GetElementsWithMemory(), VirtualRecorderEncoder::kWarmElements);
    g_refuseMemory.store(true);
    while (recorder.GetGaps().empty() && k < 60) Feed(recorder, block, k++, 440.0);
    const int firstDropped = k - 1;
    ASSERT_EQ(recorder.GetGaps().size(), 1u);
    EXPECT_EQ(recorder.GetGaps()[0].cause, CVirtualRecorder::GapCause::EncoderBehind);
    // Far below the limit of 10 s: only the memory stopped it.
    EXPECT_LT(recorder.GetBacklogSeconds(), 5.0);
    for (int i = 0; i < 10; ++i) Feed(recorder, block, k++, 440.0);

    g_refuseMemory.store(false);
    app.Release();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return recorder.GetEncoder()->GetBacklogSeconds() == 0.0; }));
    const int resumed = k;
    for (int i = 0; i < 30; ++i) {
        Feed(recorder, block, k++, 1000.0);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return recorder.GetEncoder()->GetBacklogSeconds() < 0.5; }));
    }
    const double stop = kT0 + k * kBlock;
    recorder.StopRecordingAt(stop);
    EXPECT_EQ(recorder.GetEncoder()->GetElementsOverwritten(), 0u);

    const auto spans = recorder.GetGaps();
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_NEAR(spans[0].start, kT0 + firstDropped * kBlock, 1e-6);
    EXPECT_NEAR(spans[0].end, kT0 + resumed * kBlock, 1e-6);
    CheckFilesAcrossTheGap(rig, spans[0], stop);
}

// The deepest the recorder lets its encoder's queue grow is below the
// queue's bound: a backlog limit asked beyond it is held there, the drop is a
// reported gap, and the queue never overwrites an element (which no gap
// would name). The queue's memory stays within its bound.
TEST(VirtualRecorderBacklog, TheLimitStaysBelowTheQueuesBoundAndItsMemoryWithinIt) {
    rig::RecorderRig rig(rig::Maps{{0}});
    HeldEncoderApplication app(rig.DatabaseFolder(), rig::kJob, &rig.core, "");
    CVirtualRecorder recorder(&app, rig.RecordingsRoot(), rig::kJob, rig.config, rig::kBlockBytes, rig::kOutputRate,
                              CVirtualRecorder::kEncoderBlockBytes, 32);
    recorder.OnCreate();
    recorder.SetBacklogLimit(1e9);
    ChannelBufferCollection block;
    ASSERT_TRUE(block.Allocate(1, rig::kBlockBytes, 16, rig::kOutputRate));
    const double bound = VirtualRecorderEncoder::kQueueDepth * kElement;

    app.Hold();
    recorder.StartRecording();
    int k = 0;
    while (recorder.GetGaps().empty() && k < 2 * static_cast<int>(bound / kBlock)) Feed(recorder, block, k++, 440.0);
    ASSERT_EQ(recorder.GetGaps().size(), 1u);
    EXPECT_GT(recorder.GetBacklogSeconds(), 0.85 * bound);
    EXPECT_LT(recorder.GetBacklogSeconds(), bound);
    for (int i = 0; i < 20; ++i) Feed(recorder, block, k++, 440.0);
    EXPECT_EQ(recorder.GetEncoder()->GetElementsOverwritten(), 0u);
    EXPECT_LE(recorder.GetEncoder()->GetElementsWithMemory(), VirtualRecorderEncoder::kQueueDepth);
    EXPECT_GT(recorder.GetEncoder()->GetElementsWithMemory(), VirtualRecorderEncoder::kQueueDepth * 8 / 10);
    app.Release();
    recorder.StopRecordingAt(kT0 + k * kBlock);
    EXPECT_EQ(recorder.GetEncoder()->GetElementsOverwritten(), 0u);
    ASSERT_EQ(recorder.GetGaps().size(), 1u);
    EXPECT_NEAR(recorder.GetGaps()[0].end, kT0 + k * kBlock, 1e-6);
}

}  // namespace
