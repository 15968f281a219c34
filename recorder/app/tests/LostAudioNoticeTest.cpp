// What the recorder window says about lost audio, from status snapshots: the
// texts a clerk reads, which notice wins, and that each event is logged once.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "recorder/app/LostAudioNotice.h"

namespace {

using Gap = CVirtualRecorder::AudioGap;
using Cause = CVirtualRecorder::GapCause;
using Kind = LostAudioNotice::Kind;
using State = RecordingSessionStatus::State;

// 2027-01-15 10:42:05 UTC.
constexpr double kAt = 1800009725.0;

// Builds status snapshots by hand, feeds them to a LostAudioNotice and compares the notice and its
// log lines with exact texts. During a recording, a test passes successive snapshots to the same
// object, which remembers what it has already told, so the order of Update calls matters. For the
// time after a stop, SetLastRecording supplies the final snapshot with its start and stop times
// before Update is called with an idle one. The expected texts contain clock times, so the fixture
// pins the time zone to UTC around each test.
class LostAudioNoticeTest : public ::testing::Test {
protected:
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // once setenv changes the variable.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        if (tz) savedTz_ = tz;
        hadTz_ = tz != nullptr;
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the changed TZ at once; without it a conversion to local
        // time may go on using the zone read earlier.
        tzset();
    }
    // Puts back the zone the process started with, so that tests running later in the same process
    // don't inherit UTC.
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // A snapshot with a single recorder, "Court1". Its recording flag follows the state: true for
    // State::Recording, false for Open, Stopping and Stopped. The gaps are kept in every state, so
    // a stopped snapshot can still carry what was lost.
    static RecordingSessionStatus Recording(std::vector<Gap> gaps, State state = State::Recording) {
        RecordingSessionStatus status;
        status.state = state;
        RecordingSessionStatus::Recorder recorder;
        recorder.location = "Court1";
        recorder.recording = state == State::Recording;
        recorder.gaps = std::move(gaps);
        status.recorders.push_back(recorder);
        return status;
    }
    // ENOSPC is what selects the "disk is full" wording. The input number is left at its default,
    // since this cause doesn't concern an input.
    static Gap DiskFull(double start, double end, bool ongoing) {
        return Gap{start, end, ongoing, Cause::FilesNotWritten, ENOSPC};
    }

    std::string savedTz_;
    // Tells an unset TZ from one set to an empty string: savedTz_ is empty in both cases, but the
    // first must be restored with unsetenv.
    bool hadTz_ = false;
};

// Follows a single gap through its life with the same notice and log. Update returns true when
// what is shown changes, and the log accumulates, so the sizes checked are running totals: 1 after
// the warning, 2 after the loss, 3 after the next recording's gap.
TEST_F(LostAudioNoticeTest, AGapIsWarnedWhileUnderWayThenCountedUntilTheRecordingStops) {
    LostAudioNotice notice;
    std::vector<std::string> log;
    EXPECT_FALSE(notice.Update(Recording({}), &log));
    EXPECT_EQ(notice.Current().kind, Kind::None);

    // While the gap is under way its text is built from the start alone, which is why moving the
    // end from 2 s to 9 s below changes nothing.
    ASSERT_TRUE(notice.Update(Recording({DiskFull(kAt, kAt + 2, true)}), &log));
    EXPECT_EQ(notice.Current().kind, Kind::Warning);
    EXPECT_EQ(notice.Current().headline, "WARNING: The disk is full");
    EXPECT_EQ(notice.Current().detail, "Audio is not being recorded since 10:42:05 AM.");
    // The gap grows: nothing new to tell or log.
    EXPECT_FALSE(notice.Update(Recording({DiskFull(kAt, kAt + 9, true)}), &log));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "WARNING: The disk is full \u2014 audio is not being recorded since 10:42:05 AM (Court1)");

    // The same start with ongoing now false turns the warning into a loss. The 12.4 s read as "12
    // s", and the end, 10:42:17.4, is shown as 10:42:17.
    ASSERT_TRUE(notice.Update(Recording({DiskFull(kAt, kAt + 12.4, false)}), &log));
    EXPECT_EQ(notice.Current().kind, Kind::Lost);
    EXPECT_EQ(notice.Current().headline, "Audio lost in this recording: 12 s");
    EXPECT_EQ(notice.Current().detail, "Lost from 10:42:05 AM to 10:42:17 AM, because the disk was full.");
    EXPECT_FALSE(notice.Update(Recording({DiskFull(kAt, kAt + 12.4, false)}), &log));
    // Still shown while the stop completes the files.
    EXPECT_FALSE(notice.Update(Recording({DiskFull(kAt, kAt + 12.4, false)}, State::Stopping), &log));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1],
              "Audio lost in this recording (Court1): 12 s, from 10:42:05 AM to 10:42:17 AM (the disk was full)");

    // The snapshot still holds the gap, but the stopped state takes the notice away. That counts
    // as a change, so Update returns true, yet it adds no log line.
    ASSERT_TRUE(notice.Update(Recording({DiskFull(kAt, kAt + 12.4, false)}, State::Stopped), &log));
    EXPECT_EQ(notice.Current().kind, Kind::None);
    // The next recording's first gap is a new one, told again.
    ASSERT_TRUE(notice.Update(Recording({DiskFull(kAt + 100, kAt + 101, true)}), &log));
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(LostAudioNoticeTest, AGapSeenOnlyOnceItEndedIsLoggedOnceAsLost) {
    LostAudioNotice notice;
    std::vector<std::string> log;
    ASSERT_TRUE(notice.Update(Recording({DiskFull(kAt, kAt + 0.4, false)}), &log));
    EXPECT_EQ(notice.Current().headline, "Audio lost in this recording: 0.4 s");
    ASSERT_EQ(log.size(), 1u);
    // rfind with position 0 can match at the very start only, so this checks how the line begins
    // and leaves the rest of it open.
    EXPECT_EQ(log[0].rfind("Audio lost in this recording (Court1): 0.4 s", 0), 0u) << log[0];
}

// Each row is shown twice: as a gap under way, which gives the warning and its detail, then as the
// same gap ended, which gives the reason in the past tense.
TEST_F(LostAudioNoticeTest, EachCauseInPlainWords) {
    struct Case {
        // The last two values are the errno, which picks the wording for files not written, and
        // the input, counted from zero: 1 reads as "Input 2", while -1 stands for the audio device
        // as a whole.
        Gap gap;
        const char* warning;
        const char* detail;
        const char* lost;
    };
    const char* notRecorded = "Audio is not being recorded since 10:42:05 AM.";
    const char* beingLost = "Audio is being lost since 10:42:05 AM.";
    const Case cases[] = {
        {{kAt, kAt + 3, true, Cause::FilesNotWritten, EDQUOT}, "WARNING: The disk is full", notRecorded,
         "because the disk was full."},
        {{kAt, kAt + 3, true, Cause::FilesNotWritten, EROFS}, "WARNING: The disk has become read-only", notRecorded,
         "because the disk had become read-only."},
        {{kAt, kAt + 3, true, Cause::FilesNotWritten, EIO},
         "WARNING: The recording files cannot be written (Input/output error)", notRecorded,
         "because the recording files could not be written: Input/output error."},
        {{kAt, kAt + 3, true, Cause::EncoderBehind, 0}, "WARNING: The recorder is falling behind", beingLost,
         "because the recorder fell behind."},
        {{kAt, kAt + 3, true, Cause::EncoderStalled, 0}, "WARNING: The recorder has stalled", beingLost,
         "because the recorder stalled."},
        // An input's time is silence in the files: its audio is missing.
        {{kAt, kAt + 3, true, Cause::InputStalled, 0, 1}, "WARNING: Input 2 delivers no audio", beingLost,
         "because input 2 delivered no audio."},
        {{kAt, kAt + 3, true, Cause::InputStalled, 0, -1}, "WARNING: The audio device delivers no audio", beingLost,
         "because the audio device delivered no audio."},
        {{kAt, kAt + 3, true, Cause::InputOverrun, 0, -1}, "WARNING: The audio device is overrunning", beingLost,
         "because the audio device overran."},
    };
    for (const Case& c : cases) {
        // A fresh notice for each row, because the rows share the same start time and must not be
        // affected by what an earlier row has already told.
        LostAudioNotice notice;
        std::vector<std::string> log;
        notice.Update(Recording({c.gap}), &log);
        EXPECT_EQ(notice.Current().headline, c.warning);
        EXPECT_EQ(notice.Current().detail, c.detail);
        Gap ended = c.gap;
        ended.ongoing = false;
        notice.Update(Recording({ended}), &log);
        // The gap runs for 3 s from 10:42:05, hence the common end of 10:42:08.
        EXPECT_EQ(notice.Current().detail, std::string("Lost from 10:42:05 AM to 10:42:08 AM, ") + c.lost);
    }
}

TEST_F(LostAudioNoticeTest, AGapUnderWayOutranksTheRecorderFallingBehindAndEarlierLosses) {
    LostAudioNotice notice;
    std::vector<std::string> log;
    // Two ended gaps of 5 s and 2.5 s make the 7.5 s that the details below report as lost so far.
    RecordingSessionStatus status = Recording({DiskFull(kAt, kAt + 5, false), DiskFull(kAt + 60, kAt + 62.5, false)});
    status.recorders[0].encoderFallingBehind = true;
    // 4.25 lies exactly halfway between two tenths and is expected as "4.2", rounded to the even
    // digit.
    status.recorders[0].encoderBacklogSeconds = 4.25;
    ASSERT_TRUE(notice.Update(status, &log));
    EXPECT_EQ(notice.Current().kind, Kind::Caution);
    EXPECT_EQ(notice.Current().headline, "CAUTION: The recorder is falling behind");
    EXPECT_EQ(notice.Current().detail,
              "4.2 s of audio waiting to be written.  Lost so far in this recording: 7.5 s.");

    // Starts 70 s after 10:42:05, so at 10:43:15. While it is open its own second is not added to
    // the total, which stays at 7.5 s.
    status.recorders[0].gaps.push_back(Gap{kAt + 70, kAt + 71, true, Cause::EncoderBehind, 0});
    ASSERT_TRUE(notice.Update(status, &log));
    EXPECT_EQ(notice.Current().kind, Kind::Warning);
    EXPECT_EQ(notice.Current().headline, "WARNING: The recorder is falling behind");
    EXPECT_EQ(notice.Current().detail,
              "Audio is being lost since 10:43:15 AM.  Lost so far in this recording: 7.5 s.");
    // Two ended gaps, the falling behind and the new gap: four lines, each once.
    notice.Update(status, &log);
    EXPECT_EQ(log.size(), 4u) << testing::PrintToString(log);

    // The capture running late is a caution of its own.
    RecordingSessionStatus late = Recording({});
    late.captureFallingBehind = true;
    late.captureLagSeconds = 3.0;
    // A second notice keeps the first one's state intact for the last step. Both write to the same
    // log, whose size has already been checked by now.
    LostAudioNotice other;
    ASSERT_TRUE(other.Update(late, &log));
    EXPECT_EQ(other.Current().headline, "CAUTION: The audio device is running late");
    EXPECT_EQ(other.Current().detail, "Its audio arrives 3.0 s behind the clock.");

    // Once the recorder has caught up, the gaps it lost are what is left.
    status.recorders[0].encoderFallingBehind = false;
    // Ending the third gap adds its second: 5 + 2.5 + 1 = 8.5 s in 3 gaps. The backlog figure is
    // still 4.25, so it is the cleared flag that ends the caution.
    status.recorders[0].gaps.back().ongoing = false;
    ASSERT_TRUE(notice.Update(status, &log));
    EXPECT_EQ(notice.Current().headline, "Audio lost in this recording: 8.5 s in 3 gaps");
    EXPECT_EQ(notice.Current().detail,
              "The last one from 10:43:15 AM to 10:43:16 AM, because the recorder fell behind.");
}

TEST_F(LostAudioNoticeTest, DurationsReadAsAClerkWouldSayThem) {
    // The unit is chosen after rounding: 9.96 becomes "10 s" rather than "10.0 s", and 59.6
    // becomes "1 min 00 s" rather than "60 s". From an hour on the seconds are dropped, so 3725 s
    // (1 h 2 min 5 s) reads "1 h 02 min". Zero and negative lengths both read "0 s".
    const std::pair<double, const char*> cases[] = {
        {0.0, "0 s"},          {0.25, "0.2 s"},        {9.94, "9.9 s"},          {9.96, "10 s"},
        {59.4, "59 s"},        {59.6, "1 min 00 s"},   {185.0, "3 min 05 s"},    {3725.0, "1 h 02 min"},
        {-1.0, "0 s"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(LostAudioNotice::DurationText(seconds), text) << seconds;
}

// Outside a recording: a folder that cannot be written comes first, else
// what the last recording lost, as a share of its length.
TEST_F(LostAudioNoticeTest, AfterTheStopTheLastRecordingsLossIsToldUntilTheNextStarts) {
    struct Case {
        const char* name;
        std::vector<Gap> gaps;
        const char* headline;
        const char* detail;
    };
    // Each recording lasts 60 s. In the last row the open gap has an end of 0.0, which is not
    // used: the stop time closes it at 10:43:05, so the loss covers the whole length and the
    // headline changes to "nothing was written".
    const Case cases[] = {
        {"nothing lost", {}, "", ""},
        {"one gap", {DiskFull(kAt + 10, kAt + 22.4, false)}, "The last recording lost 12 s of its 1 min 00 s",
         "Lost from 10:42:15 AM to 10:42:27 AM, because the disk was full."},
        {"two gaps", {DiskFull(kAt + 10, kAt + 12, false), DiskFull(kAt + 30, kAt + 31, false)},
         "The last recording lost 3.0 s of its 1 min 00 s in 2 gaps",
         "The last one from 10:42:35 AM to 10:42:36 AM, because the disk was full."},
        // Unwritable from the start: the gap is still open when the stop comes.
        {"everything", {Gap{kAt, 0.0, true, Cause::FilesNotWritten, EACCES}},
         "The last recording was lost: nothing of its 1 min 00 s was written",
         "Lost from 10:42:05 AM to 10:43:05 AM, because the recording files could not be written: Permission "
         "denied."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LostAudioNotice notice;
        std::vector<std::string> log;
        notice.SetLastRecording(Recording(c.gaps, State::Stopped), kAt, kAt + 60);
        notice.Update(Recording({}, State::Open), &log);
        EXPECT_EQ(notice.Current().headline, c.headline);
        EXPECT_EQ(notice.Current().detail, c.detail);
        EXPECT_EQ(notice.Current().kind, c.gaps.empty() ? Kind::None : Kind::Lost);
        // These lines are kept apart from the log handed to Update. Two gaps still give a single
        // line, for the recording as a whole.
        EXPECT_EQ(notice.LastRecordingLog().size(), c.gaps.empty() ? 0u : 1u);
        // The next recording clears it.
        notice.ClearLastRecording();
        notice.Update(Recording({}, State::Recording), &log);
        EXPECT_EQ(notice.Current().kind, Kind::None);
    }

    LostAudioNotice notice;
    std::vector<std::string> log;
    notice.SetLastRecording(Recording({DiskFull(kAt + 10, kAt + 20, false)}, State::Stopped), kAt, kAt + 60);
    // Set together with a loss of 10 s to show which one wins. The problem is passed in lower case
    // and appears as a sentence: its first letter is raised and the consequence is added after it.
    notice.SetFolderProblem("the recordings folder /srv/x/Recordings/ cannot be written: Read-only file system");
    ASSERT_TRUE(notice.Update(Recording({}, State::Open), &log));
    EXPECT_EQ(notice.Current().kind, Kind::Warning);
    EXPECT_EQ(notice.Current().headline, "WARNING: Nothing can be recorded");
    EXPECT_EQ(notice.Current().detail,
              "The recordings folder /srv/x/Recordings/ cannot be written: Read-only file system. Nothing is recorded "
              "until it can be written.");
}

TEST_F(LostAudioNoticeTest, ACameraShortOfItsRateIsToldAfterARecordingThatLostNoAudio) {
    // Builds a final snapshot with one recorder per camera pair, given as frames held and frames
    // asked for. The resize copies the first recorder, gaps included, so each pair needs its own
    // location and rates set afterwards.
    const auto stopped = [](std::vector<Gap> gaps, std::vector<std::pair<int32_t, int32_t>> cameras) {
        RecordingSessionStatus status = Recording(std::move(gaps), State::Stopped);
        status.recorders.resize(cameras.size(), status.recorders[0]);
        for (size_t r = 0; r < cameras.size(); ++r) {
            status.recorders[r].location = "Court" + std::to_string(r + 1);
            status.recorders[r].videoFramesHeld = cameras[r].first;
            status.recorders[r].videoFramesAsked = cameras[r].second;
        }
        return status;
    };
    struct Case {
        const char* name;
        RecordingSessionStatus final;
        Kind kind;
        const char* detail;
        size_t logLines;
    };
    // A rate of 0 of 0 means there is no camera and is not a shortfall. With two slow cameras the
    // one further behind is named: 5 of 10 (50%) against 18 of 20 (90%), and there is one log line
    // for both.
    const Case cases[] = {
        {"the rate held", stopped({}, {{20, 20}}), Kind::None, "", 0},
        {"no camera", stopped({}, {{0, 0}}), Kind::None, "", 0},
        {"slow", stopped({}, {{15, 20}}), Kind::Caution,
         "The camera of Court1 delivered 15 of the 20 frames a second asked for; its video plays at 15 a second.", 1},
        {"the slowest of two", stopped({}, {{18, 20}, {5, 10}}), Kind::Caution,
         "The camera of Court2 delivered 5 of the 10 frames a second asked for; its video plays at 5 a second.", 1},
        // Lost audio is the notice; the camera is logged beside it.
        {"audio lost too", stopped({DiskFull(kAt + 10, kAt + 22.4, false)}, {{15, 20}}), Kind::Lost,
         "Lost from 10:42:15 AM to 10:42:27 AM, because the disk was full.", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LostAudioNotice notice;
        std::vector<std::string> log;
        notice.SetLastRecording(c.final, kAt, kAt + 60);
        notice.Update(Recording({}, State::Open), &log);
        EXPECT_EQ(notice.Current().kind, c.kind);
        EXPECT_EQ(notice.Current().detail, c.detail);
        // The row with lost audio has the loss as its headline, so the camera's headline is
        // expected for the cautions alone.
        if (c.kind == Kind::Caution) {
            EXPECT_EQ(notice.Current().headline, "The camera was slow in the last recording");
        }
        // An ASSERT, because the first element is read next. If it fails, the whole test ends and
        // the remaining rows are not run.
        ASSERT_EQ(notice.LastRecordingLog().size(), c.logLines);
        if (c.logLines > 0) {
            // The camera's line comes first, also when a line about lost audio follows it. Its
            // time is the stop, 60 s after 10:42:05.
            EXPECT_NE(notice.LastRecordingLog()[0].find("Camera short of its rate in the recording stopped at "
                                                        "10:43:05 AM"),
                      std::string::npos)
                << notice.LastRecordingLog()[0];
        }
        notice.ClearLastRecording();
        notice.Update(Recording({}, State::Recording), &log);
        EXPECT_EQ(notice.Current().kind, Kind::None);
    }
}

}  // namespace
