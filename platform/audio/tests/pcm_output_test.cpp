/*
 * Runs the null and the ALSA output through the same contract: buffers written with a tag are
 * reported done in order, and a reset hands back at once what is still out. DoneLog gathers the
 * reported tags and lets the test wait for a total. Null outputs are also driven by a ManualClock,
 * which makes the played time exact, while the ALSA tests play into a private sound server in real
 * time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/alsa_pcm_output.h"
#include "platform/audio/null_pcm_output.h"
#include "platform/audio/tests/pulse_test_daemon.h"

using plat::audio::AlsaPcmOutput;
using plat::audio::NullPcmOutput;
using plat::audio::PcmOutput;

namespace {

// The handler keeps a pointer to this log, so an output must be closed before its log is
// destroyed.
struct DoneLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint64_t> tags;
    PcmOutput::DoneHandler Handler() {
        return [this](uint64_t tag) {
            std::lock_guard<std::mutex> lock(mutex);
            tags.push_back(tag);
            changed.notify_all();
        };
    }
    // n is the total since the log was made, not the number of new tags. Tags that arrived before
    // the call count, and false means the time ran out.
    bool WaitFor(size_t n, int timeoutMs = 20000) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return tags.size() >= n; });
    }
};

std::vector<uint64_t> Sequence(uint64_t first, uint64_t count) {
    std::vector<uint64_t> out;
    for (uint64_t t = first; t < first + count; ++t) out.push_back(t);
    return out;
}

// Writes ten 50 ms buffers (one empty) and checks they come back in order,
// no sooner than they can have been played.
void PlaysInOrderInRealTime(PcmOutput& output) {
    DoneLog log;
    std::string error;
    ASSERT_TRUE(output.Open(16000, log.Handler(), &error)) << error;
    std::vector<int16_t> samples(800, 1000);
    const auto start = std::chrono::steady_clock::now();
    // 800 samples at 16000 Hz last 50 ms. Tag 4 is empty and takes no time but must still be
    // reported in its place, so the nine others need at least 0.45 s; the check below allows 5 ms
    // less.
    for (uint64_t tag = 0; tag < 10; ++tag) ASSERT_TRUE(output.Write(samples.data(), tag == 4 ? 0 : 800, tag));
    ASSERT_TRUE(log.WaitFor(10));
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.45 - 0.005);
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        EXPECT_EQ(log.tags, Sequence(0, 10));
    }
    // Reset hands back everything still out, in order, at once.
    for (uint64_t tag = 10; tag < 70; ++tag) ASSERT_TRUE(output.Write(samples.data(), 800, tag));
    // Sixty buffers of 50 ms would take 3 s to play, so the 2 s wait below can only succeed if the
    // reset hands them back early.
    output.Reset();
    ASSERT_TRUE(log.WaitFor(70, 2000));
    EXPECT_EQ(output.Outstanding(), 0u);
    output.Close();
    // A refused write must not be reported either: the last check would find tag 99 in the log.
    EXPECT_FALSE(output.Write(samples.data(), 800, 99));
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.tags, Sequence(0, 70));
}

}  // namespace

TEST(NullPcmOutputTest, PlaysEachBufferForItsLengthInOrder) {
    NullPcmOutput output;
    PlaysInOrderInRealTime(output);
}

TEST(NullPcmOutputTest, FollowsTheClockItIsGiven) {
    plat::ManualClock clock;
    NullPcmOutput output(clock);
    DoneLog log;
    std::string error;
    ASSERT_TRUE(output.Open(16000, log.Handler(), &error)) << error;
    std::vector<int16_t> samples(1600);
    for (uint64_t tag = 0; tag < 3; ++tag) ASSERT_TRUE(output.Write(samples.data(), 1600, tag));
    clock.Advance(150000000);  // 1.5 buffers
    ASSERT_TRUE(log.WaitFor(1));
    clock.Advance(50000000);
    // Each buffer is 1600 samples, or 100 ms. At 150 ms only the first has ended; at 200 ms two
    // have, which makes 3200 played samples and leaves one out.
    ASSERT_TRUE(log.WaitFor(2));
    EXPECT_EQ(output.Outstanding(), 1u);
    EXPECT_EQ(output.PlayedSamples(), 3200u);
    output.Close();
    EXPECT_EQ(log.tags.size(), 3u);  // the third is handed back by the close
}

TEST(AlsaPcmOutputTest, PlaysThroughTheSoundServerInOrder) {
    // Declared before the output, so the server is still there when the output is destroyed.
    testsupport::PulseTestDaemon daemon;
    std::string error;
    ASSERT_TRUE(daemon.Start({"module-null-sink sink_name=out rate=16000 channels=1"}, &error)) << error;
    AlsaPcmOutput output("pulse");
    PlaysInOrderInRealTime(output);
}

TEST(AlsaPcmOutputTest, MissingDeviceIsRefusedWithItsName) {
    AlsaPcmOutput output("tamberlo_no_such_device");
    DoneLog log;
    std::string error;
    EXPECT_FALSE(output.Open(16000, log.Handler(), &error));
    EXPECT_NE(error.find("tamberlo_no_such_device"), std::string::npos) << error;
    EXPECT_FALSE(output.IsOpen());
}

TEST(NullPcmOutputTest, AHeldOutputGoesOnWhereItStopped) {
    plat::ManualClock clock;
    NullPcmOutput output(clock);
    DoneLog log;
    std::string error;
    ASSERT_TRUE(output.Open(16000, log.Handler(), &error)) << error;
    std::vector<int16_t> samples(1600);
    for (uint64_t tag = 0; tag < 3; ++tag) ASSERT_TRUE(output.Write(samples.data(), 1600, tag));  // 100 ms each
    clock.Advance(50000000);
    output.SetPaused(true);
    clock.Advance(1000000000);  // a second held: nothing plays
    output.SetPaused(false);
    clock.Advance(40000000);    // 90 ms of the first buffer played
    // This waits 200 ms of real time for a report that must not come: 50 + 40 = 90 ms of the 100
    // ms buffer have played, and the held second does not count. The next 10 ms complete it.
    EXPECT_FALSE(log.WaitFor(1, 200));
    clock.Advance(10000000);
    ASSERT_TRUE(log.WaitFor(1));
    // A reset while held hands everything back at once.
    output.SetPaused(true);
    output.Reset();
    ASSERT_TRUE(log.WaitFor(3));
    EXPECT_EQ(output.Outstanding(), 0u);
    output.Close();
}

TEST(AlsaPcmOutputTest, PausesAndGoesOnThroughTheSoundServer) {
    testsupport::PulseTestDaemon daemon;
    std::string error;
    ASSERT_TRUE(daemon.Start({"module-null-sink sink_name=out rate=16000 channels=1"}, &error)) << error;
    AlsaPcmOutput output("pulse");
    DoneLog log;
    ASSERT_TRUE(output.Open(16000, log.Handler(), &error)) << error;
    std::vector<int16_t> samples(800, 1000);
    for (uint64_t tag = 0; tag < 8; ++tag) ASSERT_TRUE(output.Write(samples.data(), 800, tag));
    ASSERT_TRUE(log.WaitFor(1));
    output.SetPaused(true);
    // Pausing twice must not need two resumes: the single call below has to let all eight buffers
    // finish.
    output.SetPaused(true);
    output.SetPaused(false);
    ASSERT_TRUE(log.WaitFor(8));
    // Held again, a reset still hands back at once, and the output plays on.
    for (uint64_t tag = 8; tag < 12; ++tag) ASSERT_TRUE(output.Write(samples.data(), 800, tag));
    output.SetPaused(true);
    output.Reset();
    // The output is held, so these four tags can only come from the reset and not from playing to
    // the end.
    ASSERT_TRUE(log.WaitFor(12, 5000));
    output.SetPaused(false);
    ASSERT_TRUE(output.Write(samples.data(), 800, 12));
    ASSERT_TRUE(log.WaitFor(13));
    output.Close();
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.tags, Sequence(0, 13));
}
