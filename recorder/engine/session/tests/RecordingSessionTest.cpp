// The recording session as programs drive it: device kinds by name, open
// errors, a stop that never waits on its caller's thread, stop instants in
// simulated time.
#include "recorder/engine/session/RecordingSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "CommonLibrary/ChxAnnotation.h"
#include "CommonLibrary/ChxVirtualChannel.h"
#include "platform/messages/queue_target.h"
#include "platform/sync/event.h"
#include "recorder/engine/EncodedFileWriter.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "recorder/engine/virtual/HeadlessRecorderApplication.h"
#include "recorder/engine/virtual/tests/RecorderRig.h"
#include "tools/testsupport/clock_steps.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

constexpr uint32_t kStopped = 0x8100;
constexpr int64_t kBlockNs = 10'000'000;  // the tone device's block on the manual clock

// The application's services, with the "Recording Stopped" annotation held
// until the test releases it: while it is held the stop provably has not
// finished.
class HeldApplication : public HeadlessRecorderApplication {
public:
    using HeadlessRecorderApplication::HeadlessRecorderApplication;
    void ForwardAnnotation(const ChxAnnotation& annotation) override {
        if (hold.load() && annotation.event == "Recording Stopped") {
            reached.Set();
            release.Wait();
        }
        HeadlessRecorderApplication::ForwardAnnotation(annotation);
    }
    std::atomic<bool> hold{false};
    plat::Event reached{plat::EventReset::Manual, false};
    plat::Event release{plat::EventReset::Manual, false};
};

// A job with one recorder of n channels, channel c taking input c.
struct Job {
    explicit Job(int channels) {
        auto* recorder = new CRecorderConfig();
        recorder->Location = rig::kLocation;
        for (int c = 0; c < channels; ++c) {
            auto* channel = new ChxVirtualChannel();
            channel->channelIndex = c;
            channel->description = "Channel " + std::to_string(c);
            channel->AddMap(c);
            recorder->AddChannel(channel);
        }
        core.outputSamplingRate = rig::kOutputRate;
        if (!core.AddVirtualRecorderConfiguration(recorder)) delete recorder;
        app = std::make_unique<HeldApplication>(dir.path() + "/Databases/", rig::kJob, &core, "");
    }
    RecordingSessionSettings Settings(int inputs, plat::Clock* clock) const {
        RecordingSessionSettings s;
        s.kind = "tone";
        s.device.tone.channelCount = inputs;
        s.device.tone.sampleRate = 48000;
        s.device.tone.realTime = true;
        s.recordingsRoot = dir.path() + "/Recordings/";
        s.prefix = rig::kJob;
        s.clock = clock;
        return s;
    }
    std::vector<std::string> ChannelFiles() const {
        std::vector<std::string> out;
        for (const std::string& f : rig::ListTree(dir.path() + "/Recordings/"))
            if (rig::EndsWith(f, ".mp3") || rig::EndsWith(f, ".mix")) out.push_back(dir.path() + "/Recordings/" + f);
        return out;
    }
    testsupport::TempDir dir;
    CCoreRecorderConfig core;
    std::unique_ptr<HeldApplication> app;
};

double DecodedSeconds(const std::string& path) {
    std::vector<int16_t> pcm;
    long rate = 0;
    int channels = 0;
    if (!mp3test::Decode(testsupport::ReadWholeFile(path), &pcm, &rate, &channels) || rate <= 0) return -1.0;
    return static_cast<double>(pcm.size()) / channels / rate;
}

TEST(CaptureDeviceTypesTest, EveryKindIsFoundByNameAndAnUnknownNameIsNot) {
    RegisterBuiltInCaptureDeviceTypes();
    for (const char* name : {"tone", "asio", "wasapi", "streaming"}) {
        const CaptureDeviceType* type = CaptureDeviceTypes::Find(name);
        ASSERT_NE(type, nullptr) << name;
        EXPECT_STREQ(type->name, name);
        EXPECT_TRUE(type->open && type->channelCount && type->allocateBuffers && type->setCallback &&
                    type->shareLog && type->start && type->stopAndClose);
    }
    EXPECT_EQ(CaptureDeviceTypes::Find("Tone"), nullptr);
    EXPECT_EQ(CaptureDeviceTypes::Names().size(), 4u);
}

TEST(RecordingSessionTest, AnOpenThatFailsSaysWhyAndLeavesNoDeviceBehind) {
    Job job(2);
    struct Case {
        const char* what;
        std::string kind;
        int channels;
        const char* expected;
    };
    for (const Case& c : {Case{"unknown kind", "organ", 2, "no capture device kind 'organ'"},
                          Case{"unusable settings", "tone", 0, "the tone device did not open"},
                          Case{"asio without driver", "asio", 2, "ERROR: ASIO Driver '' Failed to open!"}}) {
        RecordingSession session(job.app.get(), &job.core);
        RecordingSessionSettings settings = job.Settings(c.channels, nullptr);
        settings.kind = c.kind;
        std::string error;
        EXPECT_FALSE(session.Open(settings, &error)) << c.what;
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << c.what << ": " << error;
        EXPECT_FALSE(ToneCaptureDevice::HasInstance()) << c.what;
        EXPECT_EQ(session.GetStatus().state, RecordingSessionStatus::State::Closed) << c.what;
        EXPECT_FALSE(session.RequestStop(plat::msg::kNoTarget, kStopped)) << c.what;
    }
}

// What a program's meters and status read beside the recorders: every
// captured block through the tap (on the capture thread, with the device's
// channel count) and each configured channel's level, the mix left out.
struct TapCounter {
    static bool OnBlock(CQAudioElement* element, void* user) {
        auto* self = static_cast<TapCounter*>(user);
        self->channels.store(element->GetChannelCount());
        if (element->GetFilledBytes() > 0) self->blocks.fetch_add(1);
        return true;
    }
    std::atomic<int32_t> channels{0};
    std::atomic<uint64_t> blocks{0};
};

TEST(RecordingSessionTest, TheTapSeesEveryCapturedBlockAndTheLevelsAreEachConfiguredChannels) {
    Job job(3);
    RecordingSession session(job.app.get(), &job.core);
    EXPECT_TRUE(session.GetRecorderLevels(0).empty()) << "levels before the open";
    TapCounter tap;
    RecordingSessionSettings settings = job.Settings(3, nullptr);
    settings.audioTap = &TapCounter::OnBlock;
    settings.audioTapUser = &tap;
    std::string error;
    ASSERT_TRUE(session.Open(settings, &error)) << error;
    ASSERT_EQ(session.GetRecorderLevels(0).size(), 3u);
    EXPECT_TRUE(session.GetRecorderLevels(1).empty());
    EXPECT_TRUE(session.GetRecorderLevels(-1).empty());
    ASSERT_TRUE(session.Start(&error)) << error;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return tap.blocks.load() >= 5; }));
    EXPECT_EQ(tap.channels.load(), 3);
    // The tone device feeds every input a tone: every meter moves.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        const std::vector<double> levels = session.GetRecorderLevels(0);
        return levels.size() == 3 && levels[0] > 0.0 && levels[1] > 0.0 && levels[2] > 0.0;
    }));
    plat::msg::QueueTarget gui;
    ASSERT_TRUE(session.RequestStop(gui.Id(), kStopped));
    ASSERT_TRUE(session.WaitUntilStopped(60000));
}

// The thread standing for the GUI asks for the stop of eight channels while
// the engine is held inside the stop: the call has returned all the same,
// and the completion arrives once the engine goes on, with every file whole.
TEST(RecordingSessionTest, AStopRequestedFromTheGuiThreadReturnsAtOnceAndCompletesLater) {
    Job job(8);
    RecordingSession session(job.app.get(), &job.core);
    std::string error;
    ASSERT_TRUE(session.Open(job.Settings(8, nullptr), &error)) << error;
    ASSERT_EQ(session.GetRecorderCount(), 1);
    EXPECT_EQ(session.GetRecorder(0)->GetVirtualChannelCount(), 9);
    ASSERT_TRUE(session.Start(&error)) << error;
    // Some audio in the files first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (session.GetAudioPath().GetBlocksHandedOut() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_GE(session.GetAudioPath().GetBlocksHandedOut(), 5u);

    job.app->hold = true;
    plat::msg::QueueTarget gui;
    std::atomic<bool> returned{false};
    std::atomic<bool> accepted{false};
    std::atomic<int64_t> callUs{0};
    std::thread guiThread([&] {
        const auto before = std::chrono::steady_clock::now();
        accepted = session.RequestStop(gui.Id(), kStopped);
        callUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before).count();
        returned = true;
    });
    // The engine reaches the held annotation; the GUI call returned already
    // or returns without the engine going on.
    ASSERT_TRUE(job.app->reached.Wait(30000));
    guiThread.join();
    EXPECT_TRUE(returned.load());
    EXPECT_TRUE(accepted.load());
    EXPECT_LT(callUs.load(), 200000) << "the request waited for the engine";
    plat::msg::Message message;
    EXPECT_FALSE(gui.Get(&message, 0)) << "completion posted while the stop was still running";
    EXPECT_EQ(session.GetStatus().state, RecordingSessionStatus::State::Stopping);
    EXPECT_FALSE(session.RequestStop(gui.Id(), kStopped)) << "a second stop while one runs";

    job.app->release.Set();
    ASSERT_TRUE(gui.Get(&message, 60000));
    EXPECT_EQ(message.id, kStopped);
    EXPECT_EQ(message.wParam, 1u);
    ASSERT_NE(message.payload.As<RecordingSessionStopReport>(), nullptr);
    EXPECT_TRUE(message.payload.As<RecordingSessionStopReport>()->deviceClosed);
    EXPECT_EQ(session.GetStatus().state, RecordingSessionStatus::State::Stopped);
    EXPECT_FALSE(ToneCaptureDevice::HasInstance());

    const std::vector<std::string> files = job.ChannelFiles();
    ASSERT_EQ(files.size(), 9u);
    for (const std::string& file : files) EXPECT_GT(DecodedSeconds(file), 0.4) << file;
    ASSERT_TRUE(job.app->WaitUntilAnnotationsStored(60000));
    EXPECT_EQ(job.app->GetFailedAnnotations(), 0);
}

// In simulated time: the recording ends at the instant the stop was asked
// for, however long the engine then takes.
TEST(RecordingSessionTest, TheRecordingEndsAtTheInstantOfTheRequestOnTheSessionClock) {
    Job job(2);
    plat::ManualClock clock(1'800'000'000.0);
    RecordingSession session(job.app.get(), &job.core);
    std::string error;
    ASSERT_TRUE(session.Open(job.Settings(2, &clock), &error)) << error;
    ASSERT_TRUE(session.Start(&error)) << error;

    // The tone device delivers one 10-ms block each time the clock passes its
    // due time; move time a block at a time, once the device waits.
    ASSERT_TRUE(testsupport::StepClockTimes(clock, kBlockNs, 200));  // 2.0 s of audio
    plat::msg::QueueTarget gui;
    ASSERT_TRUE(session.RequestStop(gui.Id(), kStopped));
    testsupport::ClockDriver driver(clock, kBlockNs);
    plat::msg::Message message;
    const bool arrived = gui.Get(&message, 60000);
    driver.Stop();
    ASSERT_TRUE(arrived);
    const auto* report = message.payload.As<RecordingSessionStopReport>();
    ASSERT_NE(report, nullptr);
    EXPECT_DOUBLE_EQ(report->stopInstant, 1'800'000'002.0);

    const std::vector<std::string> files = job.ChannelFiles();
    ASSERT_EQ(files.size(), 3u);
    // 2.0 s of blocks; the encoder adds at most one frame of padding at each end.
    for (const std::string& file : files) {
        const double seconds = DecodedSeconds(file);
        EXPECT_GE(seconds, 2.0) << file;
        EXPECT_LE(seconds, 2.0 + 2 * 1152.0 / 16000) << file;
    }
    ASSERT_TRUE(job.app->WaitUntilAnnotationsStored(60000));
    const auto entries = rig::ReadDatabase(job.app->GetDatabase().BuildFilePath());
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().event, "Recording Stopped");
    EXPECT_EQ(entries.back().ts, 1'800'000'002);
}

}  // namespace

namespace {

// A disk that stalls: the first create and then the first close of a
// channel file hang until the test lets them go.
struct StalledDisk {
    static inline plat::Event createReached{plat::EventReset::Manual, false};
    static inline plat::Event createRelease{plat::EventReset::Manual, false};
    static inline plat::Event closeReached{plat::EventReset::Manual, false};
    static inline plat::Event closeRelease{plat::EventReset::Manual, false};
    static inline std::atomic<bool> holdClose{false};
    static void Hook(EncodedFileWriter::DiskStep step, const std::string&) {
        if (step == EncodedFileWriter::DiskStep::Create && !createReached.IsSet()) {
            createReached.Set();
            createRelease.Wait();
        } else if (step == EncodedFileWriter::DiskStep::Close && holdClose.load() && !closeReached.IsSet()) {
            closeReached.Set();
            closeRelease.Wait();
        }
    }
};

// True when the capture thread hands out at least n more blocks within a
// generous deadline: it did not wait for the stalled disk.
bool CaptureGoesOn(RecordingSession& session, uint64_t n) {
    const uint64_t from = session.GetAudioPath().GetBlocksHandedOut();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (session.GetAudioPath().GetBlocksHandedOut() < from + n) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// The capture thread never waits for a disk: while a channel file's create
// hangs, and again while a close hangs at the stop, blocks keep coming
// through the callback; the recording is whole once the disk goes on.
TEST(RecordingSessionTest, TheCaptureThreadGoesOnWhileTheDiskStallsOpeningAndClosingFiles) {
    EncodedFileWriter::SetDiskHook(&StalledDisk::Hook);
    {
        Job job(8);
        RecordingSession session(job.app.get(), &job.core);
        std::string error;
        ASSERT_TRUE(session.Open(job.Settings(8, nullptr), &error)) << error;
        ASSERT_TRUE(session.Start(&error)) << error;

        ASSERT_TRUE(StalledDisk::createReached.Wait(30000));
        EXPECT_TRUE(CaptureGoesOn(session, 10)) << "the capture thread waited for a file being created";
        StalledDisk::holdClose = true;
        StalledDisk::createRelease.Set();
        EXPECT_TRUE(CaptureGoesOn(session, 5));

        plat::msg::QueueTarget gui;
        ASSERT_TRUE(session.RequestStop(gui.Id(), kStopped));
        ASSERT_TRUE(StalledDisk::closeReached.Wait(30000));
        EXPECT_TRUE(CaptureGoesOn(session, 10)) << "the capture thread waited for a file being closed";
        StalledDisk::closeRelease.Set();
        plat::msg::Message message;
        ASSERT_TRUE(gui.Get(&message, 60000));
        EXPECT_EQ(message.wParam, 1u);
        const std::vector<std::string> files = job.ChannelFiles();
        EXPECT_EQ(files.size(), 9u);
        for (const std::string& file : files) EXPECT_GT(DecodedSeconds(file), 1.0) << file;
    }
    EncodedFileWriter::SetDiskHook(nullptr);
}

}  // namespace

namespace {

// The first recorder's encoder stuck on the disk: its third channel's file
// does not get created until the test lets it.
struct StuckThirdChannel {
    static inline plat::Event reached{plat::EventReset::Manual, false};
    static inline plat::Event release{plat::EventReset::Manual, false};
    static void Hook(EncodedFileWriter::DiskStep step, const std::string& path) {
        if (step != EncodedFileWriter::DiskStep::Create || path.find("/Recordings/002/") == std::string::npos ||
            reached.IsSet())
            return;
        reached.Set();
        release.Wait();
    }
};

// Two recorders on one tone device in simulated time; the first one's encoder
// falls behind (held on its disk) while the second keeps up. The session's
// status shows which recorder is behind and what it dropped; the stop ends
// both at the instant asked for, although the first is still catching up
// while the second could write on.
TEST(RecordingSessionTest, ARecorderFallingBehindIsReportedAndBothRecordersEndAtTheStopInstant) {
    EncodedFileWriter::SetDiskHook(&StuckThirdChannel::Hook);
    // However the test ends, the disk goes on before the session is destroyed.
    struct Unstick {
        ~Unstick() { StuckThirdChannel::release.Set(); }
    };
    {
        Unstick unstick;
        Job job(3);
        auto* second = new CRecorderConfig();
        second->Location = "Court2";
        auto* channel = new ChxVirtualChannel();
        channel->channelIndex = 0;
        channel->description = "Bench";
        channel->AddMap(0);
        second->AddChannel(channel);
        ASSERT_TRUE(job.core.AddVirtualRecorderConfiguration(second));
        plat::ManualClock clock(1'800'000'000.0);
        RecordingSession session(job.app.get(), &job.core);
        std::string error;
        ASSERT_TRUE(session.Open(job.Settings(3, &clock), &error)) << error;
        ASSERT_EQ(session.GetRecorderCount(), 2);
        for (int i = 0; i < 2; ++i) session.GetRecorder(i)->SetBacklogLimit(1.0);
        ASSERT_TRUE(session.Start(&error)) << error;

        // Simulated time goes no faster than the capture hands the blocks
        // out (a 0.1-s block of every 10 steps, after the rate converter's
        // delay) and the second recorder's encoder follows them.
        VirtualRecorderEncoder* keepsUp = session.GetRecorder(1)->GetEncoder();
        RecorderAudioPath& path = session.GetAudioPath();
        const auto paced = [&] {
            const int64_t steps = clock.CounterNs() / kBlockNs;
            const uint64_t due = steps / 10 > 3 ? static_cast<uint64_t>(steps / 10 - 3) : 0;
            return path.GetBlocksHandedOut() >= due && keepsUp->GetBacklogSeconds() < 0.3;
        };
        for (int k = 0; k < 300; ++k) {  // 3.0 s of audio
            ASSERT_TRUE(testsupport::WaitUntil(paced));
            ASSERT_TRUE(testsupport::StepClock(clock, kBlockNs));
        }
        ASSERT_TRUE(StuckThirdChannel::reached.Wait(30000));
        const double stopInstant = 1'800'000'003.0;

        // The snapshot: the first recorder is behind and has dropped audio
        // from the start of its drop on; the second is neither.
        RecordingSessionStatus status = session.GetStatus();
        ASSERT_EQ(status.recorders.size(), 2u);
        EXPECT_TRUE(status.recorders[0].encoderFallingBehind);
        EXPECT_GT(status.recorders[0].encoderBacklogSeconds, 1.0);
        ASSERT_EQ(status.recorders[0].gaps.size(), 1u);
        EXPECT_GT(status.recorders[0].gapSeconds, 1.0);
        EXPECT_FALSE(status.recorders[1].encoderFallingBehind);
        EXPECT_TRUE(status.recorders[1].gaps.empty());
        EXPECT_FALSE(status.captureFallingBehind);

        plat::msg::QueueTarget gui;
        ASSERT_TRUE(session.RequestStop(gui.Id(), kStopped));
        testsupport::ClockDriver driver(clock, kBlockNs, 1, paced);
        // The second recorder's encoder goes well past the stop instant
        // before the first one's disk goes on.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return job.app->GetLatestAudioTime() > stopInstant + 0.5; }));
        StuckThirdChannel::release.Set();
        plat::msg::Message message;
        const bool arrived = gui.Get(&message, 60000);
        driver.Stop();
        ASSERT_TRUE(arrived);
        EXPECT_EQ(message.wParam, 1u);

        // One drop, from its first block to the stop instant: the recording
        // ended before the encoder caught up.
        status = session.GetStatus();
        ASSERT_EQ(status.recorders[0].gaps.size(), 1u);
        const CVirtualRecorder::AudioGap span = status.recorders[0].gaps[0];
        EXPECT_DOUBLE_EQ(span.end, stopInstant);
        EXPECT_FALSE(span.ongoing);
        EXPECT_EQ(span.cause, CVirtualRecorder::GapCause::EncoderBehind);
        EXPECT_TRUE(status.recorders[1].gaps.empty());

        // Both recordings stopped at the instant; the first one's audio
        // ended where its drop began, and the day database says so there.
        std::vector<int64_t> stops;
        ASSERT_TRUE(job.app->WaitUntilAnnotationsStored(60000));
        for (const rig::Entry& e : rig::ReadDatabase(job.app->GetDatabase().BuildFilePath()))
            if (e.event == "Recording Stopped") stops.push_back(e.ts * 1000 + e.index);
        ASSERT_EQ(stops.size(), 2u);
        EXPECT_NEAR(static_cast<double>(stops[0]), span.start * 1000.0, 1.0);
        EXPECT_EQ(stops[1], 1'800'000'003'000);
        // The first recorder's files hold what came before the drop; the
        // second's the whole recording, ending at the instant (the last
        // encoder element completed with silence).
        const std::vector<std::string> files = job.ChannelFiles();
        ASSERT_EQ(files.size(), 6u);
        const double beforeDrop = span.start - 1'800'000'000.0;
        int whole = 0;
        for (const std::string& file : files) {
            const double seconds = DecodedSeconds(file);
            if (seconds > beforeDrop + 0.216 + 0.04) {
                ++whole;
                EXPECT_GE(seconds, 3.0 - 1152.0 / 16000) << file;
                EXPECT_LE(seconds, 3.0 + 0.216) << file;
            } else {
                EXPECT_GE(seconds, beforeDrop - 1152.0 / 16000) << file;
            }
        }
        EXPECT_EQ(whole, 2);  // the second recorder's channel and mix
    }
    EncodedFileWriter::SetDiskHook(nullptr);
}

}  // namespace
