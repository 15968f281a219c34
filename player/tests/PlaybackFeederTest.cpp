// The feeder over a day recorded by the engine, played on a null output that
// runs four times faster than real time: opening, play to the end, seeks,
// the live refresh of a recording still being written, and sessions opened
// over and over while playing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <vector>

#include "CommonLibrary/audioVideo/Win32AudioVideoPlayer.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "platform/audio/null_pcm_output.h"
#include "player/PlaybackCallbacks.h"
#include "player/PlaybackFeeder.h"
#include "player/tests/PlayerDay.h"
#include "platform/fmt/c_format.h"
#include "tools/testsupport/clock_steps.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

using testsupport::WaitUntil;

constexpr double kT0 = 1713809130.0;  // 2024-04-22 18:05:30 UTC
constexpr double kSecond = kT0 + 12.0;
constexpr double kSeconds = 2.0;
// One chunk of the decoders; a seek lands on a frame within it.
constexpr double kChunk = 0.144;

// What the feeder and the callbacks posted to the "window".
class WindowLog {
public:
    WindowLog() { (void)queue_.Id(); }
    plat::msg::TargetId Id() const { return queue_.Id(); }

    // Takes what has arrived.
    void Take() {
        plat::msg::Message m;
        while (queue_.Get(&m, 0)) {
            std::lock_guard<std::mutex> lock(mutex_);
            switch (m.id) {
            case playback_msg::kPlayButton:
                buttons_.push_back(m.wParam != 0);
                break;
            case playback_msg::kSessionOpened:
                if (auto* opened = m.payload.As<OpenedSession>()) {
                    opened_.push_back(opened->info);
                    annotationCounts_.push_back(opened->annotations.session ? opened->annotations.session->GetAnnotationCount() : -1);
                }
                break;
            case playback_msg::kTimeLineChanged:
                if (auto* update = m.payload.As<TimeLineUpdate>()) updates_.push_back(*update);
                break;
            default:
                break;
            }
        }
    }
    bool WaitOpened(size_t count) {
        return WaitUntil([&] {
            Take();
            return opened_.size() >= count;
        });
    }
    // Waits until the button was last shown stopped after at least `after` changes.
    bool WaitButtonReleased(size_t after) {
        return WaitUntil([&] {
            Take();
            return buttons_.size() > after && !buttons_.back();
        });
    }
    std::vector<SessionInfo> opened_;
    std::vector<int> annotationCounts_;
    std::vector<bool> buttons_;
    std::vector<TimeLineUpdate> updates_;

private:
    plat::msg::QueueTarget queue_;
    std::mutex mutex_;
};

// The start times of the pieces heard, in order.
class Heard {
public:
    void Add(double start) {
        std::lock_guard<std::mutex> lock(mutex_);
        times_.push_back(start);
    }
    std::vector<double> Times() {
        std::lock_guard<std::mutex> lock(mutex_);
        return times_;
    }
    size_t Count() { return Times().size(); }

private:
    std::mutex mutex_;
    std::vector<double> times_;
};

// A null output whose counter runs four times faster than the machine's.
std::unique_ptr<plat::audio::PcmOutput> FastNullOutput() {
    return std::make_unique<plat::audio::NullPcmOutput>([] {
        return 4 * std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    });
}

// A feeder over a player that starts once kPrebuffer + 1 pieces wait.
template <int kPrebuffer>
class FeederOverPlayer : public testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        player_.setOutput(FastNullOutput());
        ASSERT_TRUE(player_.startOutputThread());
    }

    void StartFeeder(plat::Clock& clock = plat::SystemClock()) {
        PlaybackCallbacks::Context reports;
        reports.player = &player_;
        reports.strip = &strip_;
        reports.timeline = &timeline_;
        reports.window = window_.Id();
        reports.heard = [this](double start) { heard_.Add(start); };
        callbacks_ = std::make_unique<PlaybackCallbacks>(reports);
        callbacks_->Install();

        PlaybackFeeder::Context context;
        context.player = &player_;
        context.strip = &strip_;
        context.timeline = &timeline_;
        context.window = window_.Id();
        context.clock = &clock;
        feeder_ = std::make_unique<PlaybackFeeder>(context);
        ASSERT_TRUE(feeder_->Start());
    }

    // The standard day: four channels, video, two recordings 10 s apart.
    SessionRequest WriteStandardDay() {
        playertest::DaySpec day;
        day.starts = {kT0, kSecond};
        day.seconds = kSeconds;
        return WriteAprilDay(day);
    }

    // Writes a day of 2024-04-22 under the test's archive and names it for opening.
    SessionRequest WriteAprilDay(playertest::DaySpec day) {
        day.root = dir_.file("Archive");
        EXPECT_TRUE(playertest::WriteDay(day));
        SessionRequest request;
        request.rootPath = dir_.path();
        request.location = day.location;
        request.year = 2024;
        request.month = 4;
        request.day = 22;
        return request;
    }

    SessionInfo Open(const SessionRequest& request) {
        const size_t before = window_.opened_.size();
        EXPECT_TRUE(feeder_->OpenSession(request));
        EXPECT_TRUE(window_.WaitOpened(before + 1));
        return window_.opened_.empty() ? SessionInfo{} : window_.opened_.back();
    }

    void TearDown() override {
        if (feeder_) feeder_->Stop();
    }

    testsupport::TempDir dir_;
    plat::ManualClock manualClock_;
    ChannelStrip strip_;
    PlaybackTimeline timeline_;
    WindowLog window_;
    Heard heard_;
    std::unique_ptr<PlaybackCallbacks> callbacks_;
    // Goes before what its output thread calls back.
    Win32AudioVideoPlayer player_{40, 40, kPrebuffer};
    std::unique_ptr<PlaybackFeeder> feeder_;
};

using PlaybackFeederTest = FeederOverPlayer<10>;
// Prebuffers nearly a second, more than a short day holds.
using FeederOverALongPrebufferTest = FeederOverPlayer<30>;

TEST_F(PlaybackFeederTest, OpensTheDayWithItsBlocksChannelsVideoAndCaption) {
    StartFeeder();
    const SessionInfo info = Open(WriteStandardDay());
    ASSERT_TRUE(info.opened);
    EXPECT_EQ(info.channelCount, 4);
    EXPECT_TRUE(info.hasVideo);
    ASSERT_EQ(info.blocks.size(), 2u);
    EXPECT_NEAR(info.blocks.front().start, kT0, 0.01);
    EXPECT_NEAR(info.blocks.back().start, kSecond, 0.01);
    EXPECT_EQ(info.databasePath, dir_.file("Archive/Databases/Court 4~20240422.xml"));
    EXPECT_EQ(info.archiveRoot, dir_.file("Archive"));
    // Two recordings of about 2 s each (the channel files end a little short).
    EXPECT_NEAR(info.playSeconds, 2 * kSeconds, 0.4);
    EXPECT_EQ(info.caption.rfind("Court 4  --  4 / 22 / 2024 -- Play time 00:00:0", 0), 0u) << info.caption;
    // The timeline the threads read holds the same ranges.
    EXPECT_NEAR(timeline_.Ranges()->RangeStart(), kT0, 0.01);
    EXPECT_NEAR(timeline_.Ranges()->RangeEnd(), info.blocks.back().end, 0.01);
    EXPECT_EQ(feeder_->GetState(), PlaybackFeeder::State::Idle);
    EXPECT_EQ(heard_.Count(), 0u) << "an opening does not start playback";
}

TEST_F(PlaybackFeederTest, PlaysBothRecordingsToTheEndThenPausesItselfAndAgainWhenPlayedAtTheEnd) {
    StartFeeder();
    Open(WriteStandardDay());
    const size_t buttons = window_.buttons_.size();
    ASSERT_TRUE(feeder_->Post(feeder_msg::kPlay));
    ASSERT_TRUE(window_.WaitButtonReleased(buttons));
    ASSERT_TRUE(WaitUntil([&] { return feeder_->GetState() == PlaybackFeeder::State::Idle; }));
    const std::vector<double> times = heard_.Times();
    ASSERT_FALSE(times.empty());
    EXPECT_NEAR(times.front(), kT0, kChunk);
    // In order, apart from the small steps back where the recorder's time
    // stamps take over from the file's start.
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1] - 0.1) << i;
    // Both recordings were heard to their ends.
    EXPECT_TRUE(std::any_of(times.begin(), times.end(), [](double t) { return t > kT0 + 1.9 && t < kT0 + 2.5; }));
    EXPECT_GT(times.back(), kSecond + kSeconds - 0.1) << times.back() - kSecond;
    // Everything decoded was heard: 0.03 s pieces over about 4 s.
    EXPECT_GT(times.size(), static_cast<size_t>((2 * kSeconds - 0.5) / 0.03));

    // Play at the end finds nothing and stops again.
    const size_t again = window_.buttons_.size();
    const size_t heard = heard_.Count();
    ASSERT_TRUE(feeder_->Post(feeder_msg::kPlay));
    ASSERT_TRUE(window_.WaitButtonReleased(again));
    EXPECT_EQ(heard_.Count(), heard);
}

// The end of the data plays out what the player holds however little it is:
// here the whole day, fewer pieces than the player waits for to start, and a
// recording shorter than the codec's start-up.
TEST_F(FeederOverALongPrebufferTest, ADayShorterThanThePrebufferIsHeardWhole) {
    StartFeeder();
    struct Case {
        double seconds;
        size_t pieces;  // of 0.03 s at least
    };
    for (const Case& c : {Case{0.5, 12}, Case{0.2, 5}}) {
        SCOPED_TRACE(c.seconds);
        playertest::DaySpec day;
        day.location = "Court " + std::to_string(c.pieces);
        day.starts = {kT0};
        day.seconds = c.seconds;
        day.withVideo = false;
        Open(WriteAprilDay(day));
        const size_t buttons = window_.buttons_.size();
        const size_t before = heard_.Count();
        ASSERT_TRUE(feeder_->Post(feeder_msg::kPlay));
        ASSERT_TRUE(window_.WaitButtonReleased(buttons));
        const std::vector<double> all = heard_.Times();
        const std::vector<double> times(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        ASSERT_GE(times.size(), c.pieces);
        EXPECT_NEAR(times.front(), kT0, kChunk);
        EXPECT_GT(times.back(), kT0 + c.seconds - 0.15);
    }
}

TEST_F(PlaybackFeederTest, SeekAndHoldWaitsPrimedThenPlayResumesAtTheHeldTime) {
    StartFeeder();
    Open(WriteStandardDay());
    const double held = kSecond + 1.0;
    ASSERT_TRUE(feeder_->Post(feeder_msg::kSeekAndHold, static_cast<uintptr_t>(held)));
    ASSERT_TRUE(WaitUntil([&] { return feeder_->GetState() == PlaybackFeeder::State::Held; }));
    ASSERT_TRUE(WaitUntil([&] { return player_.getFreeBufferCount() < 40; })) << "nothing was primed";
    EXPECT_EQ(player_.getPlayState(), 2) << "held means not playing";
    const size_t before = heard_.Count();
    ASSERT_TRUE(feeder_->Post(feeder_msg::kPlay));
    ASSERT_TRUE(WaitUntil([&] { return heard_.Count() > before; }));
    EXPECT_NEAR(heard_.Times()[before], held, kChunk);
    ASSERT_TRUE(feeder_->Post(feeder_msg::kPause));
    ASSERT_TRUE(WaitUntil([&] { return feeder_->GetState() == PlaybackFeeder::State::Idle; }));
}

TEST_F(PlaybackFeederTest, SeekAndPlayIsKeptWithinTheRecordedRangesSeekAndHoldIsNot) {
    StartFeeder();
    Open(WriteStandardDay());
    struct Case {
        uint32_t message;
        double to;
        double heardNear;  // 0: nothing to hear
    };
    const Case cases[] = {
        {feeder_msg::kSeekAndPlay, kT0 - 500.0, kT0},
        {feeder_msg::kSeekAndPlay, kT0 + 1.0, kT0 + 1.0},
        {feeder_msg::kSeekAndHold, kT0 + 1000.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to - kT0);
        // Held elsewhere first: nothing of the last case is heard after this.
        ASSERT_TRUE(feeder_->Post(feeder_msg::kSeekAndHold, static_cast<uintptr_t>(kSecond + 1.5)));
        ASSERT_TRUE(WaitUntil([&] { return feeder_->GetState() == PlaybackFeeder::State::Held; }));
        ASSERT_TRUE(WaitUntil([&] { return player_.getFreeBufferCount() < 40; }));
        const size_t before = heard_.Count();
        window_.Take();
        const size_t buttons = window_.buttons_.size();
        ASSERT_TRUE(feeder_->Post(c.message, static_cast<uintptr_t>(c.to)));
        if (c.heardNear > 0) {
            ASSERT_TRUE(WaitUntil([&] { return heard_.Count() > before; }));
            EXPECT_NEAR(heard_.Times()[before], c.heardNear, kChunk);
            window_.Take();
            ASSERT_GT(window_.buttons_.size(), buttons);
            EXPECT_TRUE(window_.buttons_[buttons]) << "a seek-and-play shows the button playing";
        } else {
            // Held past the end: nothing primed, play then ends at once.
            ASSERT_TRUE(WaitUntil([&] { return feeder_->GetState() == PlaybackFeeder::State::Held; }));
            ASSERT_TRUE(feeder_->Post(feeder_msg::kPlay));
            ASSERT_TRUE(window_.WaitButtonReleased(window_.buttons_.size()));
        }
        ASSERT_TRUE(feeder_->Post(feeder_msg::kPause));
        ASSERT_TRUE(WaitUntil([&] { return feeder_->GetState() == PlaybackFeeder::State::Idle; }));
    }
}

TEST_F(PlaybackFeederTest, ADayWithoutADatabaseUnderAnyRootOpensNothingAndSaysSo) {
    StartFeeder();
    playertest::DaySpec day;
    day.root = dir_.file("Archive");
    day.starts = {kT0};
    ASSERT_TRUE(playertest::WriteDay(day));
    std::filesystem::remove_all(dir_.file("Archive/Databases"));
    std::filesystem::create_directories(dir_.file("Archive/Databases"));
    SessionRequest request{dir_.path(), day.location, 2024, 4, 22};
    const SessionInfo info = Open(request);
    EXPECT_FALSE(info.opened);
    EXPECT_TRUE(info.blocks.empty());
    EXPECT_EQ(info.channelCount, 0);
    EXPECT_NE(info.caption.find("No recordings of Court 4 on 4 / 22 / 2024"), std::string::npos) << info.caption;
    EXPECT_TRUE(info.databasePath.empty());
    // Play has nothing to play.
    ASSERT_TRUE(feeder_->Post(feeder_msg::kPlay));
    ASSERT_TRUE(window_.WaitButtonReleased(window_.buttons_.size()));
    EXPECT_EQ(heard_.Count(), 0u);
}

// A recording still being written: the refresh, paced by a manual clock,
// shows its growth and a channel that appears later.
TEST_F(PlaybackFeederTest, TheLiveRefreshFollowsARecordingStillBeingWritten) {
    plat::ManualClock& clock = manualClock_;
    StartFeeder(clock);
    // The refresh re-reads files that started within the last hour of now.
    const double start = std::floor(static_cast<double>(time(nullptr))) - 60.0;
    const std::string recordings = dir_.file("Archive/Recordings");
    std::filesystem::create_directories(recordings);
    int y = 0, m = 0, d = 0;
    playertest::DateOf(start, &y, &m, &d);
    ASSERT_TRUE(playertest::WriteDatabase(dir_.file("Archive"), "Court 4", y, m, d, {}));
    mediatest::EngineRecording four(recordings + "/", "Court 4", 4, true, 7, 440.0, {440, 700, 1000, 1500});
    ASSERT_TRUE(four.Start(start));
    ASSERT_TRUE(four.Append(1.0));

    SessionRequest request{dir_.path(), "Court 4", y, m, d, false, true};
    const SessionInfo info = Open(request);
    ASSERT_TRUE(info.opened);
    EXPECT_EQ(info.channelCount, 4);
    EXPECT_EQ(info.caption, plat::Format("Court 4  --  %d / %d / %d", m, d, y)) << "no play time while live";

    // One refresh: the file has grown by 3 s.
    ASSERT_TRUE(four.Append(3.0));
    const auto refreshedUntil = [&](double end, int channels) {
        return testsupport::StepClockUntil(
            clock, 500 * 1000000LL,
            [&] {
                window_.Take();
                return !window_.updates_.empty() && !window_.updates_.back().blocks.empty() &&
                       window_.updates_.back().blocks.back().end >= end &&
                       window_.updates_.back().channelCount == channels;
            },
            20);
    };
    ASSERT_TRUE(refreshedUntil(start + 3.5, 4));
    EXPECT_GE(timeline_.Ranges()->RangeEnd(), start + 3.5) << "the threads' timeline follows too";
    ASSERT_TRUE(four.Stop());

    // A second recording with a fifth channel.
    mediatest::EngineRecording five(recordings + "/", "Court 4", 5, true, 7, 440.0, {440, 700, 1000, 1500, 2000});
    ASSERT_TRUE(five.Start(start + 30.0));
    ASSERT_TRUE(five.Append(1.0));
    ASSERT_TRUE(refreshedUntil(start + 30.5, 5));
    EXPECT_EQ(window_.updates_.back().blocks.size(), 2u);
    ASSERT_TRUE(five.Stop());
}

// Sessions opened one after another while playing, seeking and refreshing:
// every opening replaces the objects the feeder and the refresh use.
TEST_F(PlaybackFeederTest, OpeningFiftySessionsWhilePlayingAndRefreshingIsClean) {
    StartFeeder();
    SessionRequest request = WriteStandardDay();
    request.autoRefresh = true;
    for (int i = 0; i < 50; ++i) {
        const size_t heardBefore = heard_.Count();
        ASSERT_TRUE(feeder_->OpenSession(request));
        feeder_->Post(i % 3 == 0 ? feeder_msg::kPlay : feeder_msg::kSeekAndPlay,
                      static_cast<uintptr_t>(kT0 + (i % 5)));
        // The new session is heard while playing, before any hold below
        // stops the sound.
        if (i % 10 == 0) {
            ASSERT_TRUE(WaitUntil([&] { return heard_.Count() > heardBefore; })) << "opening " << i;
        }
        if (i % 7 == 0) feeder_->Post(feeder_msg::kSeekAndHold, static_cast<uintptr_t>(kSecond));
    }
    ASSERT_TRUE(window_.WaitOpened(50));
    ASSERT_TRUE(WaitUntil([&] { return feeder_->RefreshPasses() >= 1; }));
    feeder_->Stop();
    EXPECT_EQ(feeder_->Openings(), 50u);
}

}  // namespace

namespace {

// The configuration's "Refresh content from a live recording" reaches the
// open session: turned off, the live refresh is stopped and joined; turned
// on again, a new one runs; without an opened session nothing starts.
TEST_F(PlaybackFeederTest, LiveRefreshIsStoppedAndStartedAgainOnRequest) {
    StartFeeder();
    feeder_->Post(feeder_msg::kLiveRefresh, 1);
    SessionRequest request = WriteStandardDay();
    request.autoRefresh = true;
    ASSERT_TRUE(feeder_->OpenSession(request));
    ASSERT_TRUE(window_.WaitOpened(1));
    ASSERT_TRUE(WaitUntil([&] { return feeder_->RefreshPasses() >= 1; }));
    feeder_->Post(feeder_msg::kLiveRefresh, 0);
    ASSERT_TRUE(WaitUntil([&] { return feeder_->RefreshPasses() == 0; }));
    feeder_->Post(feeder_msg::kLiveRefresh, 1);
    ASSERT_TRUE(WaitUntil([&] { return feeder_->RefreshPasses() >= 1; }));
    // Asked twice, one refresh runs on: play still works beside it.
    feeder_->Post(feeder_msg::kLiveRefresh, 1);
    feeder_->Post(feeder_msg::kSeekAndPlay, static_cast<uintptr_t>(kT0));
    ASSERT_TRUE(WaitUntil([&] { return heard_.Count() > 0; }));
    feeder_->Stop();
}

}  // namespace
