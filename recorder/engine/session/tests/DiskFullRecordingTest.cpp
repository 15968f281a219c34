// A recording on a disk that fills up and frees again: every channel file
// ends on a whole frame, the channels go on in new files named by the time
// they resume, and the lost stretch is reported in the status and the day
// database.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <thread>

#include "CommonLibrary/ChxVirtualChannel.h"
#include "CommonLibrary/audioVideo/tests/ChannelFileCheck.h"
#include "platform/fs/fs.h"
#include "platform/messages/queue_target.h"
#include "recorder/engine/session/RecordingSession.h"
#include "recorder/engine/virtual/HeadlessRecorderApplication.h"
#include "recorder/engine/virtual/tests/RecorderRig.h"
#include "tools/testsupport/clock_steps.h"
#include "tools/testsupport/small_disk.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

constexpr uint32_t kStopped = 0x8101;
constexpr double kStart = 1'800'000'000.0;
constexpr int64_t kBlockNs = 10'000'000;
// A page of the disk (4 KiB) at the channels' 32 kbit/s.
constexpr double kPageSeconds = 4096.0 / 4000.0;

class DiskFullRecordingTest : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!disk_.Mount(dir_.path() + "/disk", 4u << 20, &why)) GTEST_SKIP() << why;
        root_ = disk_.Folder() + "/" + rig::kJob;
        // Before any thread starts: the mounts are this thread's namespace.
        ASSERT_NO_FATAL_FAILURE(MountMore());
        auto* recorder = new CRecorderConfig();
        recorder->Location = rig::kLocation;
        for (int c = 0; c < 2; ++c) {
            auto* channel = new ChxVirtualChannel();
            channel->channelIndex = c;
            channel->description = "Channel " + std::to_string(c);
            channel->AddMap(c);
            recorder->AddChannel(channel);
        }
        core_.outputSamplingRate = rig::kOutputRate;
        ASSERT_TRUE(core_.AddVirtualRecorderConfiguration(recorder));
        app_ = std::make_unique<HeadlessRecorderApplication>(root_ + "/Databases/", rig::kJob, &core_, "");
    }

    virtual void MountMore() {}

    RecordingSessionSettings Settings() {
        RecordingSessionSettings s;
        s.kind = "tone";
        s.device.tone.channelCount = 2;
        s.device.tone.sampleRate = 48000;
        s.device.tone.realTime = true;
        s.recordingsRoot = root_ + "/Recordings/";
        s.prefix = rig::kJob;
        s.clock = &clock_;
        return s;
    }

    // The recorder's encoder keeps up with the captured audio, as it does in
    // real time: simulated time goes no faster.
    bool EncoderKeepsUp() {
        return !session_ || session_->GetRecorderCount() < 1 ||
               session_->GetRecorder(0)->GetEncoder()->GetBacklogSeconds() < 0.3;
    }
    // n 10-ms blocks of the tone device.
    bool Steps(int n) {
        return testsupport::StepClockTimes(clock_, kBlockNs, n, 1, [&] { return EncoderKeepsUp(); });
    }
    // Moves time until the condition holds; at most `limit` blocks.
    bool StepUntil(const std::function<bool()>& condition, int limit) {
        return testsupport::StepClockUntil(clock_, kBlockNs, condition, limit, 1, [&] { return EncoderKeepsUp(); });
    }
    // The encoder runs behind the steps: waits (in real time) until every
    // channel file holds at least this much audio.
    bool FilesHold(double seconds) {
        return testsupport::WaitUntil([&] {
            const std::string recordings = root_ + "/Recordings/";
            const auto names = rig::ListTree(recordings);
            if (names.size() < 3) return false;
            for (const std::string& name : names) {
                uint64_t size = 0;
                if (!plat::fs::FileSize(recordings + name, &size) || size < seconds * 4000) return false;
            }
            return true;
        });
    }
    // Waits until the ongoing lost stretch reaches the clock's time, less
    // the element the encoder is filling: the device has handed over every
    // block up to now (it waits for the next) and the encoder has written
    // every element queued. No block is then half through the channels when
    // the test frees a disk, so a retry sees the same disks for every channel.
    bool LossReachesNow(RecordingSession& session) {
        if (!testsupport::StepClock(clock_, 0)) return false;
        return testsupport::WaitUntil([&] {
            const auto lost = Lost(session);
            return session.GetRecorder(0)->GetEncoder()->GetBacklogSeconds() == 0.0 && !lost.empty() &&
                   lost.back().end >= clock_.WallSeconds() - 0.5;
        });
    }
    // Asks for the stop and moves time until it is complete.
    bool Stop(RecordingSession& session, double* stopInstant) {
        plat::msg::QueueTarget done;
        if (!session.RequestStop(done.Id(), kStopped)) return false;
        testsupport::ClockDriver driver(clock_, kBlockNs, 1, [&] { return EncoderKeepsUp(); });
        plat::msg::Message message;
        const bool arrived = done.Get(&message, 60000);
        driver.Stop();
        if (!arrived) return false;
        *stopInstant = message.payload.As<RecordingSessionStopReport>()->stopInstant;
        return true;
    }
    void StartRecording(RecordingSession& session) {
        std::string error;
        ASSERT_TRUE(session.Open(Settings(), &error)) << error;
        session_ = &session;
        ASSERT_TRUE(session.Start(&error)) << error;
    }
    // Moves time until the lost stretch has ended, 1 s more, and stops.
    bool ResumeAndStop(RecordingSession& session, double* stopInstant) {
        if (!StepUntil([&] { return !Lost(session).back().ongoing; }, 3000)) {
            ADD_FAILURE() << "the recording never resumed";
            return false;
        }
        return Steps(100) && Stop(session, stopInstant);
    }
    // The recordings by channel folder and kind ("000.mp3", "000.mix", ...),
    // each in the order of its start; every one must read cleanly from start
    // to end.
    std::map<std::string, std::vector<mediatest::ChannelFileCheck>> FilesByKind() {
        std::map<std::string, std::vector<mediatest::ChannelFileCheck>> byKind;
        const std::string recordings = root_ + "/Recordings/";
        for (const std::string& name : rig::ListTree(recordings)) {
            const mediatest::ChannelFileCheck check = mediatest::CheckChannelFile(recordings + name);
            EXPECT_TRUE(check.clean) << name << ": " << check.problem;
            EXPECT_GE(check.samplesDecoded + 4 * 576, check.frames * 576) << name;
            byKind[name.substr(0, 3) + name.substr(name.rfind('.'))].push_back(check);
        }
        for (auto& [kind, files] : byKind)
            std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
        return byKind;
    }
    std::vector<CVirtualRecorder::AudioGap> Lost(RecordingSession& session) {
        const RecordingSessionStatus status = session.GetStatus();
        return status.recorders.empty() ? std::vector<CVirtualRecorder::AudioGap>{} : status.recorders[0].gaps;
    }

    testsupport::TempDir dir_;
    testsupport::SmallDisk disk_;
    std::string root_;
    plat::ManualClock clock_{kStart};
    RecordingSession* session_ = nullptr;  // the session under test, once opened
    CCoreRecorderConfig core_;
    std::unique_ptr<HeadlessRecorderApplication> app_;
};

TEST_F(DiskFullRecordingTest, EveryFileEndsWholeAndTheChannelsResumeInNewFilesAfterAReportedGap) {
    RecordingSession session(app_.get(), &core_);
    ASSERT_NO_FATAL_FAILURE(StartRecording(session));
    ASSERT_TRUE(Steps(200));  // 2 s on a disk with room
    ASSERT_TRUE(FilesHold(1.5));
    // The start's entry is stored off the clock's pace; it is in the day
    // database before the disk fills, so no store needs a second try.
    ASSERT_TRUE(app_->WaitUntilAnnotationsStored(60000));

    ASSERT_TRUE(disk_.Fill());
    // Pages the files already hold take their last frames; then the loss shows.
    ASSERT_TRUE(StepUntil([&] { return !Lost(session).empty(); }, 3000)) << "no loss reported on a full disk";
    const RecordingSessionStatus losing = session.GetStatus();
    ASSERT_EQ(losing.recorders[0].gaps.size(), 1u);
    EXPECT_TRUE(losing.recorders[0].gaps[0].ongoing);
    EXPECT_EQ(losing.recorders[0].gaps[0].error, ENOSPC);
    EXPECT_EQ(losing.recorders[0].gaps[0].cause, CVirtualRecorder::GapCause::FilesNotWritten);
    EXPECT_NE(losing.recorders[0].status.find("audio is being lost"), std::string::npos) << losing.recorders[0].status;
    ASSERT_TRUE(Steps(300));  // 3 s of audio with nowhere to go
    ASSERT_TRUE(LossReachesNow(session));

    ASSERT_TRUE(disk_.Free());
    double stopInstant = 0.0;
    ASSERT_TRUE(ResumeAndStop(session, &stopInstant));

    const std::vector<CVirtualRecorder::AudioGap> lost = Lost(session);
    ASSERT_EQ(lost.size(), 1u);
    const CVirtualRecorder::AudioGap gap = lost[0];
    EXPECT_FALSE(gap.ongoing);
    EXPECT_GT(gap.start, kStart + 1.0);
    EXPECT_GE(gap.Length(), 3.0) << "the disk was full for 3 s of audio at least";
    EXPECT_LT(gap.end, stopInstant - 0.5);
    EXPECT_NE(session.GetStatus().recorders[0].status.find("of audio lost"), std::string::npos);

    // Per channel folder: the file before the gap ends on a whole frame from
    // the gap's start on (the first file to fail ends there; another may take
    // what its last page of the disk still holds), the file after it starts
    // at the gap's end; both read cleanly from start to end.
    const auto byKind = FilesByKind();
    ASSERT_EQ(byKind.size(), 3u) << "two channels and the mix";
    double firstEnd = gap.end;
    for (const auto& [kind, files] : byKind) {
        ASSERT_EQ(files.size(), 2u) << kind;
        EXPECT_NEAR(files[0].start, kStart, 0.3) << kind;
        const double end = files[0].start + files[0].seconds;
        firstEnd = std::min(firstEnd, end);
        EXPECT_GE(end, gap.start - 0.3) << kind << ": the first file ends before the gap";
        EXPECT_LE(end, gap.start + kPageSeconds + 0.3) << kind << ": more than a page after the gap's start";
        EXPECT_NEAR(files[1].start, gap.end, 0.002) << kind << ": named by the time it resumes";
        EXPECT_NEAR(files[1].start + files[1].seconds, stopInstant, 0.3) << kind;
        // Channel 0's stream carries the stamps: each file is dated from its first block.
        if (kind == "000.mp3") {
            for (const auto& file : files) EXPECT_LT(file.firstStampFrame, 6u) << kind;
        }
    }
    EXPECT_NEAR(firstEnd, gap.start, 0.3) << "the gap begins where the first file to fail ends";
    // The speech-recognition copies are whole too.
    const std::string asr = root_ + "/asr/";
    for (const std::string& name : rig::ListTree(asr)) {
        EXPECT_TRUE(rig::EndsWith(name, ".mp3")) << name;
        const mediatest::ChannelFileCheck check = mediatest::CheckChannelFile(asr + name);
        EXPECT_TRUE(check.clean) << name << ": " << check.problem;
    }

    // The day database shows the gap as a stop and a start.
    ASSERT_TRUE(app_->WaitUntilAnnotationsStored(60000));
    const auto entries = rig::ReadDatabase(app_->GetDatabase().BuildFilePath());
    std::vector<std::pair<std::string, int64_t>> events;
    for (const auto& e : entries) events.emplace_back(e.event, e.ts);
    const std::vector<std::pair<std::string, int64_t>> expected = {
        {"Recording Started", static_cast<int64_t>(kStart)},
        {"Recording Stopped", static_cast<int64_t>(gap.start)},
        {"Recording Started", static_cast<int64_t>(gap.end)},
        {"Recording Stopped", static_cast<int64_t>(stopInstant)},
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(app_->GetFailedAnnotations(), 0);
}

// A disk that stays full to the stop: the files end on whole frames, the
// stretch runs to the stop and the day database ends where the audio does.
TEST_F(DiskFullRecordingTest, AStopWhileTheDiskIsFullEndsTheLostStretchAtTheStop) {
    RecordingSession session(app_.get(), &core_);
    ASSERT_NO_FATAL_FAILURE(StartRecording(session));
    ASSERT_TRUE(Steps(100));
    ASSERT_TRUE(FilesHold(0.5));
    ASSERT_TRUE(disk_.Fill());
    ASSERT_TRUE(StepUntil([&] { return !Lost(session).empty(); }, 3000));
    ASSERT_TRUE(Steps(250));  // past a retry

    double stopInstant = 0.0;
    ASSERT_TRUE(Stop(session, &stopInstant));
    const auto lost = Lost(session);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_FALSE(lost[0].ongoing);
    EXPECT_NEAR(lost[0].end, stopInstant, 1e-6);

    const std::string recordings = root_ + "/Recordings/";
    const auto names = rig::ListTree(recordings);
    EXPECT_EQ(names.size(), 3u) << "one file per channel and the mix; no empty retries left";
    for (const std::string& name : names) {
        const mediatest::ChannelFileCheck check = mediatest::CheckChannelFile(recordings + name);
        EXPECT_TRUE(check.clean) << name << ": " << check.problem;
        const double end = check.start + check.seconds;
        EXPECT_GE(end, lost[0].start - 0.3) << name;
        EXPECT_LE(end, lost[0].start + kPageSeconds + 0.3) << name;
    }
    ASSERT_TRUE(disk_.Free());
    // The database could not be written while the disk was full; the stop's
    // entry is timed where the audio ends.
    ASSERT_TRUE(app_->WaitUntilAnnotationsStored(60000));
    const auto entries = rig::ReadDatabase(app_->GetDatabase().BuildFilePath());
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().event, "Recording Started");
}

// Channel 1's folder on a disk of its own, which fills first.
class ChannelDiskFullTest : public DiskFullRecordingTest {
protected:
    void MountMore() override {
        std::string why;
        ASSERT_TRUE(plat::fs::CreateDirectories(root_ + "/Recordings"));
        ASSERT_TRUE(channelDisk_.Mount(root_ + "/Recordings/001", 1u << 20, &why)) << why;
    }
    testsupport::SmallDisk channelDisk_;
};

// The channels lose their files at different times, one disk after the
// other; once there is room again they go on together, in files named by the
// same time, where the one reported gap ends.
TEST_F(ChannelDiskFullTest, ChannelsThatFailApartGoOnTogether) {
    RecordingSession session(app_.get(), &core_);
    ASSERT_NO_FATAL_FAILURE(StartRecording(session));
    ASSERT_TRUE(Steps(200));
    ASSERT_TRUE(FilesHold(1.5));
    ASSERT_TRUE(app_->WaitUntilAnnotationsStored(60000));

    ASSERT_TRUE(channelDisk_.Fill());
    ASSERT_TRUE(StepUntil([&] { return !Lost(session).empty(); }, 3000)) << "channel 1 never failed";
    // Half a second on, the other channels' disk fills too; they fail once
    // their files' last pages are full. Retried apart, they would go on
    // about that far apart.
    ASSERT_TRUE(Steps(50));
    ASSERT_TRUE(disk_.Fill());
    ASSERT_TRUE(Steps(400));
    ASSERT_TRUE(LossReachesNow(session));
    ASSERT_TRUE(channelDisk_.Free());
    ASSERT_TRUE(disk_.Free());
    double stopInstant = 0.0;
    ASSERT_TRUE(ResumeAndStop(session, &stopInstant));

    const std::vector<CVirtualRecorder::AudioGap> lost = Lost(session);
    ASSERT_EQ(lost.size(), 1u);
    const CVirtualRecorder::AudioGap gap = lost[0];
    auto byKind = FilesByKind();
    ASSERT_EQ(byKind.size(), 3u);
    for (const auto& [kind, files] : byKind) ASSERT_EQ(files.size(), 2u) << kind;
    const double channel1Ends = byKind["001.mp3"][0].start + byKind["001.mp3"][0].seconds;
    EXPECT_NEAR(channel1Ends, gap.start, 0.3) << "the gap begins where the first file to fail ends";
    for (const char* later : {"000.mp3", "000.mix"}) {
        const double ends = byKind[later][0].start + byKind[later][0].seconds;
        EXPECT_GT(ends, channel1Ends + 0.4) << later << " failed with channel 1";
    }
    for (const auto& [kind, files] : byKind)
        EXPECT_NEAR(files[1].start, gap.end, 0.002) << kind << ": did not go on with the others";
}

}  // namespace
