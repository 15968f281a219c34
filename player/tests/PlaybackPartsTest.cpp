// The pieces playback reads without a thread: the session's caption and
// time zone offset, the annotation follow play selects, the strip's mixer
// vectors and the timeline's treatment of pieces dropped by a seek.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>

#include "player/ChannelStrip.h"
#include "player/PlaybackTimeline.h"
#include "player/PlayerSession.h"
#include "player/tests/PlayerDay.h"
#include "tools/testsupport/temp_dir.h"

namespace {

class ZoneTest : public testing::Test {
protected:
    void SetZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    void TearDown() override { SetZone("UTC"); }
};

TEST(SessionCaptionTest, ShowsLocationDateAndPlayTimeUnlessLive) {
    SessionRequest request{"/r", "Court1", 2024, 3, 5};
    EXPECT_EQ(SessionCaption(request, 3723.9), "Court1  --  3 / 5 / 2024 -- Play time 01:02:03");
    EXPECT_EQ(SessionCaption(request, 0.0), "Court1  --  3 / 5 / 2024 -- Play time 00:00:00");
    EXPECT_EQ(SessionCaption(request, 36000.0 + 59.99), "Court1  --  3 / 5 / 2024 -- Play time 10:00:59");
    request.autoRefresh = true;
    EXPECT_EQ(SessionCaption(request, 3723.0), "Court1  --  3 / 5 / 2024");
}

// The offset of a session's shown times, in seconds: from its first
// annotation when it has one, else (and always for the autoload session)
// from this computer's zone at the session's date, not today's.
TEST_F(ZoneTest, OffsetsInSecondsFromTheFirstAnnotationOrTheZoneAtTheSessionsDate) {
    struct Case {
        const char* recordedIn;  // the recorder's zone, as its display texts show it
        int recordedOffset;
        const char* playedIn;    // this computer's zone
        double utc;
        bool autoload;
        bool withAnnotation;
        int32_t expected;
    };
    const double january = 1705320000.0;  // 2024-01-15 12:00 UTC
    const double july = 1720958400.0;     // 2024-07-14 12:00 UTC
    const Case cases[] = {
        {"Asia/Kolkata", 19800, "UTC", january, false, true, 19800},
        {"America/St_Johns", -12600, "UTC", january, false, true, -12600},
        {"Asia/Kathmandu", 20700, "Europe/Berlin", july, false, true, 20700},
        // No annotation: the zone here at the session's date (summer time
        // in July, whatever the date today).
        {"", 0, "Europe/Berlin", july, false, false, 7200},
        {"", 0, "Europe/Berlin", january, false, false, 3600},
        {"", 0, "America/St_Johns", january, false, false, -12600},
        // Autoload: this computer's zone even with annotations.
        {"Asia/Kolkata", 19800, "America/St_Johns", july, true, true, -9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.recordedIn) + " played in " + c.playedIn);
        SetZone(c.playedIn);
        SessionRequest request;
        playertest::DateOf(c.utc, &request.year, &request.month, &request.day);
        request.autoloadSession = c.autoload;
        player::ChxSession annotations;
        if (c.withAnnotation) annotations.AddAnnotation(playertest::MakeAnnotation(c.utc, c.recordedOffset, "A", "B"));
        EXPECT_EQ(SessionUtcOffsetSeconds(request, &annotations), c.expected);
    }
}

// The offset reaches the slider's clock: an opened session recorded in
// Kolkata shows Kolkata's clock times.
TEST_F(ZoneTest, AnOpenedSessionShowsItsAnnotationsLocalClock) {
    SetZone("UTC");
    testsupport::TempDir dir;
    const double utc = 1713809130.0;  // 2024-04-22 18:05:30 UTC = 23:35:30 in Kolkata
    ASSERT_TRUE(playertest::WriteDatabase(dir.path(), "Court 4", 2024, 4, 22,
                                          {playertest::MakeAnnotation(utc, 19800, "Judge", "Opened")}));
    std::filesystem::create_directories(dir.file("Recordings"));
    SessionRequest request{dir.path(), "Court 4", 2024, 4, 22};
    std::unique_ptr<PlayerSession> session = OpenPlayerSession(request);
    ASSERT_TRUE(session->info.opened);
    EXPECT_EQ(session->info.utcOffsetSeconds, 19800);
    ASSERT_EQ(session->annotations.session->GetAnnotationCount(), 1);
    TimeSliderModel slider;
    slider.SetTzOffsetSeconds(session->info.utcOffsetSeconds);
    EXPECT_EQ(slider.FormatTime(utc), "11:35:30 PM");
    slider.SetTzOffsetSeconds(-12600);
    EXPECT_EQ(slider.FormatTime(utc), "02:35:30 PM");
}

TEST(PlaybackTimelineTest, FollowPlayFindsTheLatestAnnotationAtOrBeforeTheTimeTheFirstIncluded) {
    PlaybackTimeline timeline;
    EXPECT_EQ(timeline.LatestAnnotationAtOrBefore(100.0), -1) << "no annotations";
    timeline.SetAnnotationTimes({100.2, 105.0, 105.7, 300.0});
    const std::pair<double, int> cases[] = {
        {99.9, -1}, {100.0, 0}, {100.9, 0}, {104.99, 0}, {105.0, 2}, {299.0, 2}, {300.5, 3}, {1e9, 3},
    };
    for (const auto& [t, position] : cases) EXPECT_EQ(timeline.LatestAnnotationAtOrBefore(t), position) << t;
}

TEST(PlaybackTimelineTest, PiecesDroppedByASeekAreNotHeardTheNewRunIs) {
    PlaybackTimeline timeline;
    EXPECT_TRUE(timeline.AcceptHeard(10.0)) << "before any seek everything counts";
    timeline.BeginRun();
    EXPECT_FALSE(timeline.AcceptHeard(10.03)) << "dropped by the seek";
    timeline.PieceQueued(50.0);
    timeline.PieceQueued(50.03);  // only the first piece of the run counts
    EXPECT_FALSE(timeline.AcceptHeard(10.06));
    EXPECT_TRUE(timeline.AcceptHeard(50.0));
    EXPECT_TRUE(timeline.AcceptHeard(50.03));
}

TEST(PlaybackTimelineTest, RangesAreSnapshotsThatKeepTheirContentWhenReplaced) {
    PlaybackTimeline timeline;
    timeline.SetBlocks({{100.0, 200.0, false}, {300.0, 400.0, true}});
    const auto before = timeline.Ranges();
    timeline.SetBlocks({{100.0, 500.0, false}});
    EXPECT_EQ(before->Ranges().size(), 2u);
    EXPECT_EQ(before->RangeEnd(), 400.0);
    EXPECT_EQ(timeline.Ranges()->RangeEnd(), 500.0);
    // The jog's snap: a rewind to 297 lands in the gap, so it goes to the
    // earlier block's end.
    EXPECT_EQ(before->SnapToTimeBlock(297, true), 200);
}

TEST(ChannelStripTest, MixerVectorsComeFromOneSnapshotWithTheMastersGainAndMute) {
    ChannelStrip strip;
    EXPECT_TRUE(strip.SetChannelCount(3));
    EXPECT_FALSE(strip.SetChannelCount(3)) << "same count: nothing changes";
    strip.SetGain(0, 0.5f);
    strip.SetGain(1, 5.0f);  // clamped
    strip.SetMuted(2, true);
    strip.SetGain(ChannelStrip::kMaster, 1.5f);
    EXPECT_FALSE(strip.SetGain(7, 1.0f));
    const auto settings = strip.GetSettings();
    std::vector<float> gains;
    std::vector<bool> mutes;
    // Four chunks: the fourth channel has no control yet and stays silent.
    ChannelStrip::MixerVectors(*settings, 4, &gains, &mutes);
    EXPECT_EQ(gains, (std::vector<float>{0.75f, 3.0f, 1.5f, 0.0f}));
    EXPECT_EQ(mutes, (std::vector<bool>{false, false, true, false}));
    strip.SetMuted(ChannelStrip::kMaster, true);
    ChannelStrip::MixerVectors(*strip.GetSettings(), 2, &gains, &mutes);
    EXPECT_EQ(mutes, (std::vector<bool>{true, true}));
    // The snapshot taken before is unchanged, and shrinking keeps the rest.
    EXPECT_FALSE(settings->master.muted);
    strip.SetChannelCount(1);
    EXPECT_EQ(strip.GetSettings()->channels.size(), 1u);
    EXPECT_EQ(strip.GetSettings()->channels[0].gain, 0.5f);
}

}  // namespace
