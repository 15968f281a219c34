#include "CommonLibrary/audioVideo/Win32AudioVideoPlayer.h"

#include <gtest/gtest.h>
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CommonLibrary/audioVideo/AudioVideoCorrelator.h"
#include "CommonLibrary/audioVideo/RgbImage.h"
#include "platform/audio/null_pcm_output.h"
#include "tools/testsupport/thread_count.h"
#include "tools/testsupport/wait_until.h"

namespace {

constexpr double kStart = 1713809130.0;
constexpr uint32_t kPieceSamples = 480;

// A 30 ms piece whose transaction id is id and whose one component has level 0.5.
AudioChunkWithCorrelatedVideoFrame* Piece(uint32_t id, bool withFrame = false) {
    auto* chunk = new MixedDecodedAudioChunk(kPieceSamples, 16000, 2, "PCM", kStart + id * 0.03);
    chunk->allocateBuffer(true);
    auto* samples = reinterpret_cast<int16_t*>(chunk->getBuffer());
    for (uint32_t i = 0; i < kPieceSamples; ++i) samples[i] = static_cast<int16_t>(i % 2 ? 1000 : -1000);
    chunk->getTransactionId()->setNumber(id);
    chunk->addComponent(new DecodedAudioChunk(0.5f));
    VideoSegmentFrame* frame = withFrame ? new VideoSegmentFrame(new RgbImage(4, 3), kStart + id * 0.03, 0) : nullptr;
    return new AudioChunkWithCorrelatedVideoFrame(chunk, frame);
}

// What the chunk-played and video-frame callbacks saw.
struct Heard {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint32_t> ids;
    std::vector<double> starts;
    std::vector<float> levels;
    int frames = 0;

    static void OnPlayed(double start, double duration, float level, void* argument, TransactionId id) {
        auto* self = static_cast<Heard*>(argument);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->ids.push_back(id.getNumber());
        self->starts.push_back(start);
        EXPECT_NEAR(duration, 0.03, 1e-6);
        self->levels.push_back(level);
        self->changed.notify_all();
    }
    static void OnFrame(void* argument) {
        auto* self = static_cast<Heard*>(argument);
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->frames;
        self->changed.notify_all();
    }
    bool WaitForCount(size_t n, int timeoutMs = 20000) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return ids.size() >= n; });
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return ids.size();
    }
};

// A player on a null output whose time moves only when the test moves it.
class PlayerOnTestClock : public ::testing::Test {
protected:
    void SetUp() override {
        player_.setOutput(std::make_unique<plat::audio::NullPcmOutput>([this] { return now_.load(); }));
        player_.setChunkPlayedCallback(&Heard::OnPlayed, &heard_);
        player_.setVideoFrameCallback(&Heard::OnFrame, &heard_);
        ASSERT_TRUE(player_.startOutputThread());
    }
    void Queue(uint32_t first, uint32_t count) {
        for (uint32_t id = first; id < first + count; ++id) ASSERT_TRUE(player_.playChunk(Piece(id), true));
    }
    // Moves time on piece by piece, each time waiting until the player has
    // seen the piece return (and written what it writes in reply).
    void PlayPieces(size_t pieces) {
        for (size_t i = 0; i < pieces; ++i) {
            const size_t before = heard_.Count();
            now_ += 30000000;
            ASSERT_TRUE(heard_.WaitForCount(before + 1)) << i;
        }
    }

    std::atomic<int64_t> now_{1000000000};
    Heard heard_;
    Win32AudioVideoPlayer player_{40, 40, 10};
};

}  // namespace

TEST_F(PlayerOnTestClock, StartsOnceElevenPiecesWaitAndPlaysThemInOrder) {
    Queue(0, 10);
    const int retries = player_.getPrebufferRetryCount();
    player_.play();
    // The request waits for an eleventh piece, which starts the playing.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return player_.getPrebufferRetryCount() == retries + 1; }));
    EXPECT_EQ(player_.getPlayState(), 2);
    EXPECT_EQ(player_.getFreeBufferCount(), 30);
    Queue(10, 1);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return player_.getPlayState() == 1; }));
    EXPECT_EQ(player_.getPrebufferRetryCount(), retries + 1);
    // Nine pieces are in the device, two still wait.
    EXPECT_EQ(player_.getFreeBufferCount(), 38);
    PlayPieces(9);
    {
        std::lock_guard<std::mutex> lock(heard_.mutex);
        EXPECT_EQ(heard_.ids, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_NEAR(heard_.starts[3], kStart + 0.09, 1e-9);
        EXPECT_NEAR(heard_.levels[3], 1000.0f / 32767.0f, 1e-4);
    }
    EXPECT_NEAR(player_.powerLevelForChannelIs(0), 0.5f, 1e-6);
    EXPECT_EQ(player_.powerLevelForChannelIs(4), 0.0f);
}

TEST_F(PlayerOnTestClock, DeficitIsMadeUpWhenPiecesArriveLate) {
    Queue(0, 11);
    player_.play();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return player_.getPlayState() == 1; }));
    // Each of the first two returns writes one waiting piece; the third finds
    // none waiting and leaves a deficit of one.
    PlayPieces(3);
    EXPECT_EQ(player_.getFreeBufferCount(), 40);
    Queue(11, 3);
    // The next return writes deficit + 1 = 2 pieces: one stays queued.
    PlayPieces(1);
    EXPECT_EQ(player_.getFreeBufferCount(), 39);
    EXPECT_EQ(player_.getPlayState(), 1);
}

TEST_F(PlayerOnTestClock, RunningDryWaitsForPrebufferingAgain) {
    Queue(0, 11);
    player_.play();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return player_.getPlayState() == 1; }));
    PlayPieces(11);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return player_.getPlayState() == 2; }));
    Queue(11, 10);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return player_.getPrebufferRetryCount() >= 1; }));
    EXPECT_EQ(player_.getPlayState(), 2);
    Queue(21, 1);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return player_.getPlayState() == 1; }));
    PlayPieces(9);
    std::lock_guard<std::mutex> lock(heard_.mutex);
    EXPECT_EQ(heard_.ids.back(), 19u);
}

TEST_F(PlayerOnTestClock, ATailShorterThanThePrebufferPlaysOutOnceNoMoreComes) {
    Queue(0, 11);
    player_.play();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return player_.getPlayState() == 1; }));
    PlayPieces(11);
    // Ran dry; the last four pieces of the data come and wait for seven more.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return player_.getPlayState() == 2; }));
    Queue(11, 4);
    EXPECT_EQ(player_.getFreeBufferCount(), 36);
    EXPECT_EQ(player_.getPlayState(), 2);
    player_.playOutTheRest();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return player_.getPlayState() == 1; }));
    PlayPieces(4);
    {
        std::lock_guard<std::mutex> lock(heard_.mutex);
        ASSERT_EQ(heard_.ids.size(), 15u);
        EXPECT_EQ(heard_.ids.back(), 14u);
    }
    ASSERT_TRUE(testsupport::WaitUntil([&] { return player_.getPlayState() == 2; }));

    // A play request forgets the end: what comes next prebuffers again.
    player_.play();
    Queue(15, 2);
    EXPECT_EQ(player_.getFreeBufferCount(), 38);
    EXPECT_EQ(player_.getPlayState(), 2);
    player_.playOutTheRest();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return player_.getPlayState() == 1; }));
    PlayPieces(2);
    std::lock_guard<std::mutex> lock(heard_.mutex);
    EXPECT_EQ(heard_.ids.back(), 16u);
}

TEST_F(PlayerOnTestClock, StopDropsQueuedPiecesAndWrittenOnesComeBack) {
    Queue(0, 40);
    EXPECT_FALSE(player_.playChunk(Piece(40), false));  // full, deleted
    player_.play();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return player_.getPlayState() == 1; }));
    player_.stop(false);
    EXPECT_EQ(player_.getStopCount(), 1);
    EXPECT_EQ(player_.getPlayState(), 2);
    EXPECT_EQ(player_.getFreeBufferCount(), 40);
    // The nine written pieces return through the device as played.
    ASSERT_TRUE(heard_.WaitForCount(9));
    // The free-buffer count is full again: 40 pieces queue without waiting.
    for (uint32_t id = 100; id < 140; ++id) ASSERT_TRUE(player_.playChunk(Piece(id), false)) << id;
}

TEST_F(PlayerOnTestClock, SamePairTwiceIsHeldOnce) {
    AudioChunkWithCorrelatedVideoFrame* pair = Piece(0);
    EXPECT_TRUE(player_.playChunk(pair, true));
    EXPECT_TRUE(player_.playChunk(pair, true));
    EXPECT_EQ(player_.getFreeBufferCount(), 39);
    EXPECT_FALSE(player_.playChunk(nullptr, true));
    EXPECT_EQ(player_.powerLevelForChannelIs(0), 0.0f);
}

TEST_F(PlayerOnTestClock, FramesAreHandedToTheDrawingFunction) {
    for (uint32_t id = 0; id < 11; ++id) ASSERT_TRUE(player_.playChunk(Piece(id, id == 2), true));
    player_.play();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return player_.getPlayState() == 1; }));
    PlayPieces(4);
    {
        std::lock_guard<std::mutex> lock(heard_.mutex);
        EXPECT_EQ(heard_.frames, 1);
    }
    struct Drawn {
        int calls = 0;
        int x = -1, y = -1, width = 0, height = 0;
    } drawn;
    auto draw = [](const Image* image, int x, int y, int width, int height, void* argument) {
        auto* d = static_cast<Drawn*>(argument);
        ASSERT_NE(image, nullptr);
        ++d->calls;
        d->x = x;
        d->y = y;
        d->width = width;
        d->height = height;
    };
    // The newest pieces carry no frame: they are dropped until the one with a frame is newest.
    EXPECT_TRUE(player_.drawCurrentVideoFrame(draw, &drawn, 0, 0));
    EXPECT_EQ(drawn.calls, 1);
    EXPECT_EQ(drawn.width, 4);
    EXPECT_EQ(drawn.height, 3);
    EXPECT_TRUE(player_.drawCurrentVideoFrame(draw, &drawn, 640, 480));
    EXPECT_EQ(drawn.width, 640);
    EXPECT_EQ(drawn.height, 480);
    EXPECT_FALSE(player_.drawCurrentVideoFrame(nullptr, nullptr, 0, 0));
}

TEST_F(PlayerOnTestClock, SlowerSpeedStretchesTheAudio) {
    struct Case {
        int percent;
        double ratio;  // played samples per input sample
    };
    for (const Case& c : {Case{-50, 2.0}, Case{-30, 1.0 / 0.7}, Case{-10, 1.0 / 0.8}}) {
        // Every reading of this clock is a second later: pieces play as they come.
        auto seconds = std::make_shared<std::atomic<int64_t>>(0);
        auto null = std::make_unique<plat::audio::NullPcmOutput>([seconds] { return *seconds += 1000000000; });
        auto* output = null.get();
        Heard heard;
        Win32AudioVideoPlayer player(40, 40, 10);
        player.setOutput(std::move(null));
        player.setChunkPlayedCallback(&Heard::OnPlayed, &heard);
        player.setSpeedPercent(c.percent);
        ASSERT_TRUE(player.startOutputThread());
        player.play();
        for (uint32_t id = 0; id < 200; ++id) ASSERT_TRUE(player.playChunk(Piece(id), true));
        // The last few pieces wait for more to prebuffer; the rest has played.
        ASSERT_TRUE(heard.WaitForCount(150));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return output->Outstanding() == 0; }));
        const double ratio = static_cast<double>(output->PlayedSamples()) / static_cast<double>(heard.Count() * kPieceSamples);
        // SoundTouch keeps part of the audio in its pipeline.
        EXPECT_NEAR(ratio, c.ratio, 0.08 * c.ratio) << c.percent;
    }
}

namespace {

// A null output whose resets first call the test's hook (on the player's
// output thread, which carries out stops).
class ResetHookOutput : public plat::audio::NullPcmOutput {
public:
    explicit ResetHookOutput(std::function<void()> hook) : hook_(std::move(hook)) {}
    void Reset() override {
        hook_();
        NullPcmOutput::Reset();
    }

private:
    std::function<void()> hook_;
};

}  // namespace

// The player program changes speed with a stop that does not wait and then
// seeks with one that does, queueing the seek's pieces as soon as it returns.
// The waiting stop must not return when the earlier stop is done while its
// own is still to come: that one would drop the pieces queued after it, and
// the seek's first piece would never be reported played.
TEST(Win32AudioVideoPlayerTest, AWaitingStopReturnsOnlyOnceItsOwnStopIsDone) {
    std::mutex mutex;
    std::condition_variable changed;
    int resets = 0;
    bool firstMayGo = false, waiterCalling = false, waiterReturned = false, returnedEarly = false;
    auto output = std::make_unique<ResetHookOutput>([&] {
        std::unique_lock<std::mutex> lock(mutex);
        const int mine = ++resets;
        changed.notify_all();
        if (mine == 1) {
            changed.wait(lock, [&] { return firstMayGo; });
        } else if (mine == 2) {
            // Gives a wrongly returned waiter time to show itself; the right
            // one cannot return before this reset is done.
            changed.wait_for(lock, std::chrono::seconds(2), [&] { return waiterReturned; });
            returnedEarly = waiterReturned;
        }
    });
    Heard heard;
    Win32AudioVideoPlayer player(40, 40, 10);
    player.setOutput(std::move(output));
    player.setChunkPlayedCallback(&Heard::OnPlayed, &heard);
    ASSERT_TRUE(player.startOutputThread());
    ASSERT_TRUE(player.playChunk(Piece(0), true));  // opens the device

    player.stop(true);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return resets == 1; }));
    }
    std::thread waiter([&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            waiterCalling = true;
            changed.notify_all();
        }
        player.stop(false);
        std::lock_guard<std::mutex> lock(mutex);
        waiterReturned = true;
        changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return waiterCalling; });
        firstMayGo = true;
        changed.notify_all();
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return waiterReturned; }));
    }
    waiter.join();
    EXPECT_EQ(player.getStopCount(), 2);
    EXPECT_FALSE(returnedEarly);

    // What is queued after the waiting stop plays and is reported.
    for (uint32_t id = 1; id <= 11; ++id) ASSERT_TRUE(player.playChunk(Piece(id), true));
    player.play();
    ASSERT_TRUE(heard.WaitForCount(1));
    std::lock_guard<std::mutex> lock(heard.mutex);
    EXPECT_EQ(heard.ids.front(), 1u);
}

TEST(Win32AudioVideoPlayerTest, WithoutASoundDevicePlaysOnTheNullOutputInRealTime) {
    struct Failure {
        std::string text;
        static void On(const char* text, void* argument) { static_cast<Failure*>(argument)->text = text; }
    } failure;
    Heard heard;
    Win32AudioVideoPlayer player(40, 40, 10);
    player.setOutputDevice("tamberlo_no_such_device");
    player.setDeviceErrorCallback(&Failure::On, &failure);
    player.setChunkPlayedCallback(&Heard::OnPlayed, &heard);
    ASSERT_TRUE(player.startOutputThread());
    const auto start = std::chrono::steady_clock::now();
    player.play();
    for (uint32_t id = 0; id < 40; ++id) ASSERT_TRUE(player.playChunk(Piece(id), true));
    EXPECT_TRUE(player.isUsingNullOutput());
    EXPECT_NE(failure.text.find("tamberlo_no_such_device"), std::string::npos) << failure.text;
    ASSERT_TRUE(heard.WaitForCount(40));
    // 40 pieces of 30 ms take at least 1.2 s from the first write.
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.2 - 0.005);
    std::lock_guard<std::mutex> lock(heard.mutex);
    for (uint32_t id = 0; id < 40; ++id) EXPECT_EQ(heard.ids[id], id);
}

TEST(Win32AudioVideoPlayerTest, PlayPauseStopSeekDestroyLoopLeavesNoThread) {
    // Counted after the first round: a sanitizer's runtime may start a thread
    // of its own with the first thread the process makes.
    int threadsBefore = -1;
    for (int round = 0; round < 200; ++round) {
        if (round == 1) threadsBefore = testsupport::ThreadCount();
        AudioVideoCorrelator correlator(90, 2, 0.03f, true, 0.0);
        ASSERT_TRUE(correlator.initialize());
        Heard heard;
        auto player = std::make_unique<Win32AudioVideoPlayer>(40, 40, 10);
        player->setOutputDevice("null");
        player->setChunkPlayedCallback(&Heard::OnPlayed, &heard);
        ASSERT_TRUE(player->startOutputThread());
        for (uint32_t id = 0; id < 12; ++id) ASSERT_TRUE(player->playChunk(Piece(id), true));
        player->play();
        if (round % 20 == 0) {
            ASSERT_TRUE(heard.WaitForCount(1));
        }
        player->pause();
        player->stop(round % 2 == 0);
        correlator.clearAll();  // the seek
        player->play();
        player.reset();
    }
    EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::ThreadCount() == threadsBefore; }))
        << testsupport::ThreadCount() << " vs " << threadsBefore;
}
