/*
 * Drives the tone device through its static interface and checks what reaches the owner's
 * callback. The order is open, allocate the channel buffers, set the callback, start, then wait
 * for the block limit or stop. Opening yields the rate and block size the allocation needs. The
 * device calls back on its own capture thread, so results pass through a mutex-guarded record or
 * an atomic counter. Pacing is tested as fast as possible, on the real clock, and on a manual
 * clock that makes an overrun repeatable.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/sync/event.h"
#include "recorder/engine/ToneCaptureDevice.h"
#include "recorder/engine/tests/CapturedTimeline.h"
#include "tools/testsupport/clock_steps.h"
#include "tools/testsupport/wait_until.h"

namespace {

// What the owner's callback saw, block by block.
struct Received {
    // Guards the fields below, which the capture thread fills while a test may be reading them.
    std::mutex mutex;
    std::vector<double> times;
    std::vector<int32_t> filled;
    std::vector<std::vector<int16_t>> channel1;
    int32_t channels = 0;
    int32_t bytesPerChannel = 0;
    double duration = 0.0;
    int32_t channelCountSeenInside = -1;
    // Borrowed from the device, which goes on using it after the callback; kept so that a test can
    // look at the element once capturing has finished.
    CQAudioElement* element = nullptr;
};

// Copies what it needs out of the element, because the device clears it once the callback returns.
// Channel 1 is the one kept, so a recorded capture needs at least two channels. A null user
// accepts the block without recording it.
bool Record(CQAudioElement* element, void* user) {
    if (!user) return true;
    auto* r = static_cast<Received*>(user);
    // The callback may use the device's static operations: it runs outside the lock.
    const int32_t inside = ToneCaptureDevice::GetInputChannelCount();
    std::lock_guard<std::mutex> lock(r->mutex);
    r->element = element;
    r->channelCountSeenInside = inside;
    r->times.push_back(element->GetStartTime());
    r->filled.push_back(element->GetFilledBytes());
    r->channels = element->GetChannelCount();
    r->bytesPerChannel = element->GetBytesPerChannel();
    r->duration = element->GetDuration();
    const auto* samples = reinterpret_cast<const int16_t*>(element->GetChannelBuffer(1));
    // The fill count is in bytes and samples are 16-bit, so 320 filled bytes give 160 samples.
    r->channel1.emplace_back(samples, samples + element->GetFilledBytes() / 2);
    return true;
}

class ToneDeviceTest : public ::testing::Test {
protected:
    // The instance is static and would otherwise outlive its test, and the next one could find a
    // device already open.
    void TearDown() override { ToneCaptureDevice::CloseCurrentDevice(); }
};

TEST_F(ToneDeviceTest, OperationsWithoutInstanceDoNothing) {
    EXPECT_FALSE(ToneCaptureDevice::HasInstance());
    EXPECT_FALSE(ToneCaptureDevice::AllocateChannelBuffers(960, 0.01));
    EXPECT_EQ(ToneCaptureDevice::GetInputChannelCount(), 0);
    // Setting a callback without an instance must be harmless; it does not create one, as the
    // failed start that follows shows.
    ToneCaptureDevice::SetDataCallback(&Record, nullptr);
    EXPECT_FALSE(ToneCaptureDevice::StartCapture());
    EXPECT_FALSE(ToneCaptureDevice::IsDriverOpen());
    EXPECT_FALSE(ToneCaptureDevice::StopCapture());
    EXPECT_EQ(ToneCaptureDevice::GetBlockCount(), 0u);
    EXPECT_FALSE(ToneCaptureDevice::CloseCurrentDevice());
}

TEST_F(ToneDeviceTest, OpeningTwiceKeepsOneInstanceAndInitialisesItAgain) {
    ToneSettings settings;
    int32_t rate = 0, bytes = 0;
    std::string status;
    ASSERT_TRUE(ToneCaptureDevice::OpenDeviceByName("tones", settings, &rate, &bytes, &status));
    EXPECT_EQ(status, "OpenDeviceByName()~_createInstance() successful~_initialize() successful.");
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(bytes, 960);  // 10 ms of 16-bit samples

    settings.channelCount = 4;
    settings.sampleRate = 16000;
    settings.samplesPerBlock = 256;
    ASSERT_TRUE(ToneCaptureDevice::OpenDeviceByName("tones", settings, &rate, &bytes, &status));
    // The refused creation is only noted in the status. The call still succeeds, because the
    // existing instance is initialised with the new settings: 256 samples of 2 bytes make 512
    // bytes per block.
    EXPECT_EQ(status,
              "OpenDeviceByName()~ERROR: ToneCaptureDevice instance cannot be created because it already "
              "exists!~_initialize() successful.");
    EXPECT_EQ(rate, 16000);
    EXPECT_EQ(bytes, 512);
    EXPECT_EQ(ToneCaptureDevice::GetInputChannelCount(), 4);

    // Unusable settings leave the instance with its open flag down.
    settings.channelCount = 0;
    // Preset so that the check below can tell that a failed open does not write the rate.
    rate = bytes = -1;
    EXPECT_FALSE(ToneCaptureDevice::OpenDeviceByName("tones", settings, &rate, &bytes, &status));
    EXPECT_EQ(rate, -1);
    EXPECT_TRUE(ToneCaptureDevice::HasInstance());
    EXPECT_FALSE(ToneCaptureDevice::IsDriverOpen());
    EXPECT_FALSE(ToneCaptureDevice::StartCapture());
}

TEST_F(ToneDeviceTest, FastModeDeliversEveryBlockWithItsShapeTimeAndSamples) {
    ToneSettings settings;
    settings.channelCount = 3;
    settings.frequencies = {1000.0, 250.0, 0.0};
    settings.sampleRate = 16000;
    settings.samplesPerBlock = 160;
    settings.realTime = false;
    settings.blockLimit = 50;
    settings.startTime = 1700000000.25;
    int32_t rate = 0, bytes = 0;
    ASSERT_TRUE(ToneCaptureDevice::OpenDeviceByName("tones", settings, &rate, &bytes, nullptr));
    // The duration follows from what the open returned: 320 bytes are 160 samples, and 160 / 16000
    // = 0.01 s. Allocation therefore has to come after opening, and before starting so that blocks
    // can be delivered.
    ASSERT_TRUE(ToneCaptureDevice::AllocateChannelBuffers(bytes, (bytes / 2.0) / rate));
    Received received;
    ToneCaptureDevice::SetDataCallback(&Record, &received);
    ASSERT_TRUE(ToneCaptureDevice::StartCapture());
    // The block limit of 50 ends the capture by itself, so no stop is needed before the results
    // are read.
    ASSERT_TRUE(ToneCaptureDevice::WaitUntilFinished(10000));

    std::lock_guard<std::mutex> lock(received.mutex);
    ASSERT_EQ(received.times.size(), 50u);
    EXPECT_EQ(received.channels, 3);
    EXPECT_EQ(received.bytesPerChannel, 320);
    EXPECT_DOUBLE_EQ(received.duration, 0.01);
    EXPECT_EQ(received.channelCountSeenInside, 3);
    for (size_t k = 0; k < received.times.size(); ++k) {
        EXPECT_EQ(received.filled[k], 320);
        // Times derive from the configured start, not from the clock: block 49 starts 0.49 s after
        // it, however fast the blocks were made.
        EXPECT_NEAR(received.times[k], 1700000000.25 + 0.01 * static_cast<double>(k), 1e-6) << k;
        for (int32_t i = 0; i < 160; ++i)
            ASSERT_EQ(received.channel1[k][static_cast<size_t>(i)],
                      ToneCaptureDevice::SampleAt(settings, 1, static_cast<int64_t>(k) * 160 + i));
    }
    // The samples are the tone, continuous across blocks: 250 Hz at 16 kHz has
    // its crest at sample 16 and its trough at sample 176 (block 1, sample 16).
    EXPECT_NEAR(received.channel1[0][16], 0.5 * 32767, 1.0);
    // One period is 16000 / 250 = 64 samples. Sample 176 is 2 * 64 + 48, three quarters into the
    // third period, where a sine is at its lowest. A tone restarted at the block join would show a
    // crest here instead.
    EXPECT_NEAR(received.channel1[1][16], -0.5 * 32767, 1.0);
    // After the callback the device cleared its element.
    ASSERT_NE(received.element, nullptr);
    // Capturing has finished, so the device is no longer filling this element.
    EXPECT_EQ(received.element->GetFilledBytes(), 0);
    for (int32_t c = 0; c < 3; ++c) {
        const uint8_t* block = received.element->GetChannelBuffer(c);
        EXPECT_TRUE(std::all_of(block, block + 320, [](uint8_t b) { return b == 0; }));
    }
}

TEST_F(ToneDeviceTest, RealTimeModePacesBlocksOnTheClock) {
    ToneSettings settings;
    settings.sampleRate = 8000;
    settings.samplesPerBlock = 160;  // 20 ms
    settings.blockLimit = 10;
    int32_t rate = 0, bytes = 0;
    ASSERT_TRUE(ToneCaptureDevice::OpenDeviceByName("tones", settings, &rate, &bytes, nullptr));
    ASSERT_TRUE(ToneCaptureDevice::AllocateChannelBuffers(bytes, 0.02));
    Received received;
    ToneCaptureDevice::SetDataCallback(&Record, &received);
    const double before = CaptureDevice::NowEpochSeconds();
    // Elapsed time is measured on the steady clock, which adjustments of the system time do not
    // affect; the epoch time above is for comparing with the block times.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ToneCaptureDevice::StartCapture());
    ASSERT_TRUE(ToneCaptureDevice::WaitUntilFinished(10000));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Ten blocks of 20 ms cannot arrive before 200 ms have passed.
    EXPECT_GE(elapsed, 0.199);
    std::lock_guard<std::mutex> lock(received.mutex);
    ASSERT_EQ(received.times.size(), 10u);
    // The first sample was taken when capturing started.
    EXPECT_GE(received.times[0], before - 0.001);
    EXPECT_LT(received.times[0], before + 1.0);
    // From the first block's start to the tenth's there are nine periods: 9 * 0.02 = 0.18 s.
    EXPECT_NEAR(received.times[9] - received.times[0], 0.18, 1e-6);
}

TEST_F(ToneDeviceTest, CloseStopsAContinuousCaptureAndANewOpenCreatesANewInstance) {
    ToneSettings settings;
    // With no block limit set here, the capture runs unpaced until the device is closed.
    settings.realTime = false;
    int32_t rate = 0, bytes = 0;
    ASSERT_TRUE(ToneCaptureDevice::OpenDeviceByName("tones", settings, &rate, &bytes, nullptr));
    ASSERT_TRUE(ToneCaptureDevice::AllocateChannelBuffers(bytes, 0.01));
    std::atomic<int> calls{0};
    ToneCaptureDevice::SetDataCallback(
        [](CQAudioElement*, void* user) {
            // A lambda without captures converts to a plain function pointer, so the counter has
            // to arrive through the user pointer.
            static_cast<std::atomic<int>*>(user)->fetch_add(1);
            return true;
        },
        &calls);
    ASSERT_TRUE(ToneCaptureDevice::StartCapture());
    EXPECT_FALSE(ToneCaptureDevice::StartCapture());  // already capturing
    while (calls.load() < 100) std::this_thread::yield();
    // Closing must end the capture thread before it returns, because that thread writes to a
    // counter local to this test.
    EXPECT_TRUE(ToneCaptureDevice::CloseCurrentDevice());
    const int after = calls.load();
    EXPECT_FALSE(ToneCaptureDevice::HasInstance());
    EXPECT_EQ(calls.load(), after);  // the capture thread has ended

    std::string status;
    ASSERT_TRUE(ToneCaptureDevice::OpenDeviceByName("tones", settings, &rate, &bytes, &status));
    EXPECT_NE(status.find("_createInstance() successful"), std::string::npos);
    // Without a shaped staging element nothing is delivered.
    ToneCaptureDevice::SetDataCallback(&Record, nullptr);
    settings.blockLimit = 5;
    // The limit is read from the settings given at opening, so the device is opened again to apply
    // it. This time the instance exists and is only initialised.
    ASSERT_TRUE(ToneCaptureDevice::OpenDeviceByName("tones", settings, &rate, &bytes, &status));
    ASSERT_TRUE(ToneCaptureDevice::StartCapture());
    ASSERT_TRUE(ToneCaptureDevice::WaitUntilFinished(10000));
    // Blocks count as captured even though there was no shaped element to deliver them in.
    EXPECT_EQ(ToneCaptureDevice::GetBlockCount(), 5u);
}

// A tone device behaves like hardware with two buffers: a block the owner
// does not take by the time the buffer comes round again is overwritten. The
// overrun is counted and reported as a gap, and the time of the lost blocks
// holds silence, so what follows keeps its time.
TEST(RecordingNeverWaits, ToneDeviceOverwritesABlockNotTakenWithinItsPeriod) {
    // Time moves only when the test advances it, so which blocks are lost does not depend on how
    // threads are scheduled.
    plat::ManualClock clock;
    ToneSettings settings;
    settings.channelCount = 2;
    settings.frequencies = {1000.0, 250.0};
    settings.sampleRate = 16000;
    settings.samplesPerBlock = 160;  // 10 ms
    settings.bufferBlocks = 2;
    int32_t rate = 0, bytes = 0;
    ASSERT_TRUE(ToneCaptureDevice::OpenDeviceByName("tones", settings, &rate, &bytes, nullptr));
    ToneCaptureDevice::SetCaptureClock(&clock);
    ASSERT_TRUE(ToneCaptureDevice::AllocateChannelBuffers(bytes, 0.01));

    // The owner holds block 5 while the device captures three more.
    struct Owner {
        Received received;
        // Manual reset keeps an event signalled once set, so neither side can miss it by arriving
        // late.
        plat::Event entered{plat::EventReset::Manual};
        plat::Event release{plat::EventReset::Manual};
        timelinetest::GapLog gaps;
    } owner;
    ToneCaptureDevice::SetDataCallback(
        [](CQAudioElement* element, void* user) {
            auto* o = static_cast<Owner*>(user);
            Record(element, &o->received);
            // Six recorded times mean that block 5, counting from 0, has just arrived. The size
            // passes through 6 once, so only this block is held.
            if (o->received.times.size() == 6) {
                o->entered.Set();
                o->release.Wait(-1);
            }
            return true;
        },
        &owner);
    ToneCaptureDevice::SetGapCallback(timelinetest::GapLog::Callback, &owner.gaps);
    // The manual clock stands still between here and the start, so block 0 begins exactly at this
    // time.
    const double t0 = clock.WallSeconds();
    ASSERT_TRUE(ToneCaptureDevice::StartCapture());
    constexpr int64_t kBlockNs = 10'000'000;
    ASSERT_TRUE(testsupport::StepClockTimes(clock, kBlockNs, 6));
    // The callback must be inside block 5 before time jumps ahead; otherwise the owner might still
    // take one of the blocks meant to be lost.
    ASSERT_TRUE(owner.entered.Wait(60000));
    clock.Advance(3 * kBlockNs);  // blocks 6, 7 and 8 are captured meanwhile
    owner.release.Set();
    ASSERT_TRUE(testsupport::StepClockTimes(clock, kBlockNs, 2));
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(owner.received.mutex);
        // Blocks 0 to 5, then 6 and 7 as silence, 8 from the buffer, and 9 and 10 from the last
        // two steps make 11.
        return owner.received.times.size() >= 11;
    }));
    // Stopped before the counters and gap reports are read, so they no longer change.
    ToneCaptureDevice::StopCapture();

    // Block 8 was still in the buffer, 6 and 7 were overwritten.
    EXPECT_EQ(ToneCaptureDevice::GetOverrunCount(), 2u);
    std::lock_guard<std::mutex> lock(owner.received.mutex);
    for (size_t k = 0; k < owner.received.times.size(); ++k) {
        // Lost blocks keep their place on the timeline: block 8 still starts at t0 + 0.08.
        EXPECT_NEAR(owner.received.times[k], t0 + 0.01 * static_cast<double>(k), 1e-6) << k;
        const bool lost = k == 6 || k == 7;
        for (int32_t i = 0; i < 160; i += 7) {
            // The tone position also counts the lost blocks, so block 8 resumes at sample 8 * 160
            // = 1280, not at 960 where block 6 would have begun.
            const int16_t expected = lost ? 0 : ToneCaptureDevice::SampleAt(settings, 1, static_cast<int64_t>(k) * 160 + i);
            ASSERT_EQ(owner.received.channel1[k][static_cast<size_t>(i)], expected) << "block " << k << " sample " << i;
        }
    }
    // Two overruns but one gap, since neighbouring lost blocks are reported as a single stretch.
    EXPECT_EQ(ToneCaptureDevice::GetCaptureGapCount(), 1u);
    const std::vector<CaptureGap> gaps = owner.gaps.Reports();
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].cause, CaptureGap::Cause::Overrun);
    EXPECT_EQ(gaps[0].input, -1);
    // The gap runs from the start of block 6, 6 * 0.01, to the start of block 8, 8 * 0.01, which
    // is the first block with sound again.
    EXPECT_NEAR(gaps[0].start, t0 + 0.06, 1e-6);
    EXPECT_NEAR(gaps[0].end, t0 + 0.08, 1e-6);
}

}  // namespace
