/*
 * Records from a private PulseAudio server and checks what reaches the packet handler. The fixture
 * loads sine tones of different pitch on two microphones and on the sink "far", so counted zero
 * crossings tell which source was heard. A test that needs data sets its handlers, opens the
 * stream, starts it and polls with WaitUntil until enough has arrived. What the handlers collect
 * is shared with the polling test under a mutex, and recorded samples are examined after Close.
 */
#include "platform/audio/capture_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/audio/silent_output_stream.h"
#include "platform/audio/tests/pulse_test_daemon.h"
#include "tools/testsupport/wait_until.h"

using plat::audio::CaptureStream;

namespace {

// gtest builds a new fixture, and so a new server, for each test. The streams are locals of the
// test body and are destroyed before daemon_, so they are gone before their server stops.
class CaptureStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // The tones lie much further apart than the 15 Hz the tests allow, so none passes for
        // another. The sine on "far" is listed after the null sink it plays into, which must exist
        // first. If this assertion fails, gtest skips the test body.
        ASSERT_TRUE(daemon_.Start({"module-null-sink sink_name=far sink_properties=device.description=Far_End",
                                   "module-sine-source source_name=mic frequency=440",
                                   "module-sine-source source_name=mic2 frequency=1000",
                                   "module-sine sink=far frequency=660"},
                                  &error))
            << error;
    }
    testsupport::PulseTestDaemon daemon_;
};

// Rising zero crossings per second of 16-bit mono samples.
double EstimateFrequency(const std::vector<uint8_t>& bytes, uint32_t rate) {
    // A sine rises through zero once per period, so the crossings divided by the length in seconds
    // give its frequency. 16000 bytes at 16000 Hz are 8000 samples, or half a second; 220
    // crossings in them give 220 * 16000 / 8000 = 440.
    size_t samples = bytes.size() / 2;
    int crossings = 0;
    int16_t previous = 0;
    for (size_t i = 0; i < samples; ++i) {
        int16_t value;
        // Copied rather than read through a cast pointer, because a byte buffer promises neither
        // the alignment nor the type of int16_t.
        std::memcpy(&value, bytes.data() + 2 * i, 2);
        // Zero counts as the upper side, so -5, 0, 3 is one crossing and not two.
        if (i > 0 && previous < 0 && value >= 0) ++crossings;
        previous = value;
    }
    return samples == 0 ? 0.0 : crossings * static_cast<double>(rate) / static_cast<double>(samples);
}


// Filled by a packet handler while the test polls Size, hence the lock in both. Tests declare it
// before the stream, so that it outlives the handler that refers to it.
struct Collector {
    std::mutex mutex;
    std::vector<uint8_t> bytes;
    size_t Size() {
        std::lock_guard<std::mutex> lock(mutex);
        return bytes.size();
    }
};

}  // namespace

TEST_F(CaptureStreamTest, RecordsTheSourceConvertedToMono16Bit) {
    Collector collected;
    CaptureStream stream;
    stream.SetPacketHandler([&](const uint8_t* bytes, size_t count) {
        std::lock_guard<std::mutex> lock(collected.mutex);
        collected.bytes.insert(collected.bytes.end(), bytes, bytes + count);
        return count;
    });
    CaptureStream::Options options;
    options.source = "mic";
    options.samplingRate = 16000;
    std::string error;
    ASSERT_TRUE(stream.Open(options, &error)) << error;
    // Paused until started.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Open alone must deliver nothing; a stream that ran at once would have collected about 6400
    // bytes in these 200 ms.
    EXPECT_EQ(collected.Size(), 0u);
    ASSERT_TRUE(stream.Start(&error)) << error;
    // 16000 bytes are half a second of 16-bit mono at 16000 Hz, enough for about 220 periods of
    // the 440 Hz tone.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return collected.Size() >= 16000u; }));
    stream.Close();
    // Read without the lock, which relies on the handler no longer running once Close has
    // returned.
    std::vector<uint8_t> bytes = collected.bytes;
    EXPECT_EQ(bytes.size() % 2, 0u);
    EXPECT_NEAR(EstimateFrequency(bytes, 16000), 440.0, 15.0);
    EXPECT_EQ(stream.DroppedBytes(), 0u);
}

TEST_F(CaptureStreamTest, RecordsWhatAnOutputPlaysThroughItsMonitor) {
    Collector collected;
    CaptureStream stream;
    stream.SetPacketHandler([&](const uint8_t* bytes, size_t count) {
        std::lock_guard<std::mutex> lock(collected.mutex);
        collected.bytes.insert(collected.bytes.end(), bytes, bytes + count);
        return count;
    });
    CaptureStream::Options options;
    options.source = "far.monitor";
    options.samplingRate = 32000;
    std::string error;
    ASSERT_TRUE(stream.Open(options, &error)) << error;
    ASSERT_TRUE(stream.Start(&error)) << error;
    // One second at 32000 Hz and two bytes a sample, so the 660 Hz tone crosses about 660 times.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return collected.Size() >= 64000u; }));
    stream.Close();
    EXPECT_NEAR(EstimateFrequency(collected.bytes, 32000), 660.0, 15.0);
    EXPECT_EQ(stream.HoleBytes(), 0u);
}

TEST_F(CaptureStreamTest, UntakenBytesAreOfferedAgainFirst) {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> offers;
    CaptureStream stream;
    // The handler's return value is how many bytes it took; the rest must come back at the front
    // of the next offer. Each offer is copied whole so that the overlaps can be compared
    // afterwards.
    stream.SetPacketHandler([&](const uint8_t* bytes, size_t count) -> size_t {
        std::lock_guard<std::mutex> lock(mutex);
        offers.emplace_back(bytes, bytes + count);
        // Refuse the first offer, then take 64 bytes at a time.
        return offers.size() == 1 ? 0 : std::min<size_t>(count, 64);
    });
    CaptureStream::Options options;
    options.source = "mic";
    options.samplingRate = 8000;
    options.latencyMs = 20;
    std::string error;
    ASSERT_TRUE(stream.Open(options, &error)) << error;
    ASSERT_TRUE(stream.Start(&error)) << error;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return offers.size() >= 3;
    }));
    stream.Close();
    // The refused bytes must return unchanged, with newer ones allowed only behind them. If the
    // first offer held 320 bytes, the second starts with those same 320, and the third starts at
    // byte 64 of the second.
    ASSERT_GE(offers[1].size(), offers[0].size());
    EXPECT_TRUE(std::equal(offers[0].begin(), offers[0].end(), offers[1].begin()));
    // The second offer's first 64 bytes were taken; the third goes on after them.
    ASSERT_GE(offers[2].size(), offers[1].size() - 64);
    EXPECT_TRUE(std::equal(offers[1].begin() + 64, offers[1].end(), offers[2].begin()));
}

TEST_F(CaptureStreamTest, BacklogPastItsLimitDropsOldestAndReportsOnce) {
    std::mutex mutex;
    std::vector<std::string> errors;
    CaptureStream stream;
    stream.SetPacketHandler([](const uint8_t*, size_t) -> size_t { return 0; });
    stream.SetStatusHandler([&](const std::string& text, bool isError) {
        std::lock_guard<std::mutex> lock(mutex);
        if (isError) errors.push_back(text);
    });
    CaptureStream::Options options;
    options.source = "mic";
    options.samplingRate = 8000;
    options.latencyMs = 20;
    options.maxBacklogMs = 100;
    std::string error;
    ASSERT_TRUE(stream.Open(options, &error)) << error;
    ASSERT_TRUE(stream.Start(&error)) << error;
    // The backlog limit of 100 ms is 1600 bytes at 8000 Hz, 16-bit mono. Waiting for more than
    // 3200 dropped bytes means the limit was passed many times over a stretch of recording, yet
    // one error is expected.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return stream.DroppedBytes() > 3200; }));
    stream.Close();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(CaptureStreamTest, UnknownSourceFailsTheOpen) {
    CaptureStream stream;
    CaptureStream::Options options;
    options.source = "no-such-source";
    std::string error;
    EXPECT_FALSE(stream.Open(options, &error));
    EXPECT_NE(error.find("no-such-source"), std::string::npos) << error;
    EXPECT_FALSE(stream.IsOpen());
}

TEST_F(CaptureStreamTest, DefaultStreamFollowsTheDefaultNamedStreamStays) {
    ASSERT_TRUE(daemon_.Pactl({"set-default-source", "mic"}));
    std::mutex mutex;
    std::vector<std::string> notes;
    auto note = [&](const std::string& text, bool) {
        std::lock_guard<std::mutex> lock(mutex);
        notes.push_back(text);
    };
    CaptureStream following;
    CaptureStream pinned;
    following.SetPacketHandler([](const uint8_t*, size_t count) { return count; });
    pinned.SetPacketHandler([](const uint8_t*, size_t count) { return count; });
    following.SetStatusHandler(note);
    CaptureStream::Options options;
    options.samplingRate = 16000;
    std::string error;
    // No source is named yet, which makes this stream follow the default. The same options then
    // get a name for the pinned stream.
    ASSERT_TRUE(following.Open(options, &error)) << error;
    options.source = "mic";
    ASSERT_TRUE(pinned.Open(options, &error)) << error;
    ASSERT_TRUE(following.Start(&error)) << error;
    ASSERT_TRUE(pinned.Start(&error)) << error;
    EXPECT_TRUE(following.FollowsDefault());
    EXPECT_EQ(following.CurrentSource(), "mic");

    ASSERT_TRUE(daemon_.Pactl({"set-default-source", "mic2"}));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return following.CurrentSource() == "mic2"; }));
    EXPECT_EQ(pinned.CurrentSource(), "mic");
    // Counted from after the switch, so the 3200 further bytes, 100 ms at 16000 Hz, show that the
    // stream still delivers from its new source.
    uint64_t before = following.DeliveredBytes();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return following.DeliveredBytes() > before + 3200; }));
    std::lock_guard<std::mutex> lock(mutex);
    bool reported = false;
    // Only the following stream was given the note handler, so a text naming "mic2" must come from
    // it.
    for (const std::string& text : notes) reported |= text.find("mic2") != std::string::npos;
    EXPECT_TRUE(reported);
}

TEST_F(CaptureStreamTest, SilenceOnAnOutputAddsNothingToWhatItsMonitorHears) {
    plat::audio::SilentOutputStream silence;
    std::string error;
    ASSERT_TRUE(silence.Open("far", 16000, 80, &error)) << error;
    EXPECT_FALSE(plat::audio::SilentOutputStream().Open("no-such-sink", 16000, 80, &error));
    Collector collected;
    CaptureStream stream;
    stream.SetPacketHandler([&](const uint8_t* bytes, size_t count) {
        std::lock_guard<std::mutex> lock(collected.mutex);
        collected.bytes.insert(collected.bytes.end(), bytes, bytes + count);
        return count;
    });
    CaptureStream::Options options;
    options.source = "far.monitor";
    options.samplingRate = 32000;
    ASSERT_TRUE(stream.Open(options, &error)) << error;
    ASSERT_TRUE(stream.Start(&error)) << error;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return collected.Size() >= 64000u; }));
    stream.Close();
    // Shows that silence was really being written while the monitor was recorded; without it the
    // frequency check would pass even if the silent stream did nothing.
    EXPECT_GT(silence.WrittenBytes(), 0u);
    EXPECT_NEAR(EstimateFrequency(collected.bytes, 32000), 660.0, 15.0);
}
