#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>

#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/LogFileWriter.h"
#include "CommonLibrary/SimpleLogMessage.h"
#include "tools/testsupport/temp_dir.h"

#include "recorder/engine/asio/AsioCaptureDevice.h"
#include "recorder/engine/asio/AsioSampleFormat.h"
#include "recorder/engine/asio/tests/AsioTestSupport.h"
#include "recorder/engine/asio/tests/RampSignal.h"
#include "recorder/engine/tests/CapturedTimeline.h"
#include "tools/testsupport/clock_steps.h"

namespace asio_test {
namespace {

struct OpenResult {
    bool ok = false;
    int32_t rate = -7, bytesPerSample = -7, bufferBytes = -7, formatCode = -7, sampleType = -7;
    std::string status;
};

OpenResult Open(const std::string& name) {
    OpenResult r;
    r.ok = AsioCaptureDevice::OpenDeviceByName(name, &r.rate, &r.bytesPerSample, &r.bufferBytes, &r.formatCode,
                                               &r.sampleType, &r.status, 0);
    return r;
}

// The ramp drivers started while it lives are paced on clock.
struct RampClockUse {
    explicit RampClockUse(plat::Clock* clock) { EXPECT_TRUE(UseRampClock(clock)); }
    ~RampClockUse() { UseRampClock(nullptr); }
};

// A paced ramp whose thread stalls from switch stallAt for stall switches
// (kind as RampSettings::stallKind).
RampSettings StallingRamp(int32_t bufferSize, int32_t rate, uint32_t switches, uint32_t stallAt, uint32_t stall,
                          uint32_t kind) {
    RampSettings settings;
    settings.bufferSize = static_cast<uint32_t>(bufferSize);
    settings.sampleRate = static_cast<uint32_t>(rate);
    settings.switchCount = switches;
    settings.stallAt = stallAt;
    settings.stallSwitches = stall;
    settings.stallKind = kind;
    return settings;
}

struct StagingCase {
    ASIOSampleType type;
    int32_t P;
    int32_t rate;
    int32_t blockBytes;  // 0: the driver buffer bytes the open reported
};

std::ostream& operator<<(std::ostream& os, const StagingCase& c) {
    return os << "type " << c.type << " P " << c.P << " rate " << c.rate << " block " << c.blockBytes;
}

class StagingMath : public ::testing::TestWithParam<StagingCase> {};

// Every converted sample reaches the callback once, in order, in blocks of
// exactly the size asked for, each stamped with the time of its first sample.
TEST_P(StagingMath, BlocksCarryTheWholeRampStampedAtTheirFirstSample) {
    const StagingCase c = GetParam();
    constexpr int32_t kSwitches = 400;
    constexpr int32_t kInputs = 2;
    RampSettings settings;
    settings.inputs = kInputs;
    settings.bufferSize = static_cast<uint32_t>(c.P);
    settings.sampleRate = static_cast<uint32_t>(c.rate);
    settings.sampleType = static_cast<uint32_t>(c.type);
    settings.switchCount = kSwitches;
    ASSERT_TRUE(RegisterRampDriver(settings));

    const OpenResult open = Open(kRampDriverName);
    ASSERT_TRUE(open.ok) << open.status;
    const AsioSampleTypeInfo info = GetAsioSampleTypeInfo(c.type);
    EXPECT_EQ(open.rate, c.rate);
    EXPECT_EQ(open.bytesPerSample, info.bytesPerDriverSample);
    EXPECT_EQ(open.bufferBytes, c.P * info.bytesPerDriverSample);
    EXPECT_EQ(open.formatCode, info.formatCode);
    EXPECT_EQ(open.sampleType, c.type);

    const int32_t B = c.blockBytes > 0 ? c.blockBytes : open.bufferBytes;
    const double duration = (B / 2) / static_cast<double>(c.rate);
    const int expectedBlocks = kSwitches * 2 * c.P / B;
    // The ramp driver hands over its buffers as fast as they are taken; the
    // collector moves the device's clock on by each block, so they come at
    // the audio's pace on it.
    plat::ManualClock clock;
    const double started = clock.WallSeconds();
    AsioCaptureDevice::SetCaptureClock(&clock);
    BlockCollector collector(expectedBlocks, &clock, true);
    ASSERT_TRUE(AsioCaptureDevice::AllocateChannelBuffers(B, duration));
    EXPECT_EQ(AsioCaptureDevice::GetInputChannelCount(), kInputs);
    AsioCaptureDevice::SetDataCallback(&BlockCollector::Callback, &collector);
    ASSERT_TRUE(AsioCaptureDevice::StartCapture());
    EXPECT_TRUE(collector.WaitDone(60000));
    ASSERT_TRUE(AsioCaptureDevice::StopCapture());  // the driver's thread has ended

    const auto blocks = collector.blocks();
    ASSERT_EQ(static_cast<int>(blocks.size()), expectedBlocks);
    const int32_t samplesPerBlock = B / 2;
    for (int b = 0; b < expectedBlocks; ++b) {
        const auto& block = blocks[static_cast<size_t>(b)];
        ASSERT_EQ(block.channelCount, kInputs);
        ASSERT_EQ(block.bytesPerChannel, B);
        ASSERT_EQ(block.filledBytes, B);
        EXPECT_DOUBLE_EQ(block.duration, duration);
        // Dated by the count: the first buffer ends when it arrives, and
        // each block begins where the one before it ended.
        const double firstSample = started - static_cast<double>(c.P) / c.rate;
        EXPECT_NEAR(block.startTime, firstSample + static_cast<double>(b) * samplesPerBlock / c.rate, 1e-6)
            << "block " << b;
        EXPECT_LE(block.startTime, block.callbackTime) << "block " << b;
    }
    for (int32_t channel = 0; channel < kInputs; ++channel) {
        const auto samples = collector.samples(channel);
        ASSERT_EQ(static_cast<int64_t>(samples.size()), int64_t(expectedBlocks) * samplesPerBlock);
        int mismatches = 0;
        for (size_t n = 0; n < samples.size() && mismatches < 5; ++n) {
            if (samples[n] != RampValue(channel, static_cast<int64_t>(n))) {
                ADD_FAILURE() << "channel " << channel << " sample " << n << ": " << samples[n] << " instead of "
                              << RampValue(channel, static_cast<int64_t>(n));
                ++mismatches;
            }
        }
    }
    // About one second's worth of whole driver buffers per counted block.
    const int32_t S = c.rate / c.P * c.P;
    EXPECT_EQ(AsioCaptureDevice::GetSamplesPerReceivedBlock(), S);
    EXPECT_EQ(AsioCaptureDevice::GetReceivedBlockCount(), int64_t(kSwitches) * c.P / S);
    EXPECT_TRUE(AsioCaptureDevice::CloseCurrentDevice());
    EXPECT_EQ(AsioCaptureDevice::GetInputChannelCount(), 0);
}

std::vector<StagingCase> StagingCases() {
    std::vector<StagingCase> cases;
    for (ASIOSampleType type : {ASIOSTInt16LSB, ASIOSTInt24LSB, ASIOSTInt32LSB, ASIOSTFloat32LSB})
        for (int32_t P : {256, 512})
            for (int32_t rate : {44100, 48000}) cases.push_back({type, P, rate, 0});
    // The other widths and byte orders through the whole path.
    for (ASIOSampleType type : {ASIOSTInt16MSB, ASIOSTInt24MSB, ASIOSTInt32MSB, ASIOSTFloat32MSB, ASIOSTFloat64LSB,
                                ASIOSTFloat64MSB, ASIOSTInt32LSB24, ASIOSTInt32MSB24})
        cases.push_back({type, 256, 48000, 0});
    // Blocks that are no multiple of a driver buffer, smaller and larger than one.
    cases.push_back({ASIOSTInt16LSB, 256, 48000, 200});
    cases.push_back({ASIOSTInt24LSB, 512, 44100, 3000});
    cases.push_back({ASIOSTInt32LSB, 256, 48000, 6400});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AsioCaptureDevice, StagingMath, ::testing::ValuesIn(StagingCases()));

// A driver paced on a manual clock whose thread stalls for a while: it
// either loses those buffers (its clock stopped; what follows is on time) or
// hands them over late, all at once. Either way every sample lies at the
// time it was captured, lost time is silence reported as a gap, and the
// blocks keep the wall clock.
TEST(RecordingNeverWaits, AsioBuffersKeepTheirTimeThroughStallsAndBursts) {
    struct Case {
        const char* what;
        uint32_t stallKind;  // 0 none, 1 lost, 2 late
    };
    // 40-ms buffers: the clock steps land on the driver's deadlines exactly.
    constexpr int32_t kP = 1920, kRate = 48000, kSwitches = 100, kStallAt = 30, kStall = 15;
    for (const Case& c : {Case{"on time", 0}, Case{"buffers lost", 1}, Case{"buffers late", 2}}) {
        SCOPED_TRACE(c.what);
        plat::ManualClock clock;
        const RampClockUse use(&clock);
        // still running when the blocks are in
        ASSERT_TRUE(RegisterRampDriver(StallingRamp(kP, kRate, kSwitches + 8, kStallAt, kStall, c.stallKind)));
        const OpenResult open = Open(kRampDriverName);
        ASSERT_TRUE(open.ok) << open.status;
        AsioCaptureDevice::SetCaptureClock(&clock);
        const int32_t B = open.bufferBytes * 2;  // two buffers a block
        const int expectedBlocks = kSwitches * 2 * kP / B;
        BlockCollector collector(expectedBlocks, &clock);
        timelinetest::GapLog gapLog;
        ASSERT_TRUE(AsioCaptureDevice::AllocateChannelBuffers(B, (B / 2) / static_cast<double>(kRate)));
        AsioCaptureDevice::SetDataCallback(&BlockCollector::Callback, &collector);
        AsioCaptureDevice::SetGapCallback(timelinetest::GapLog::Callback, &gapLog);
        const double t0 = clock.WallSeconds();
        ASSERT_TRUE(AsioCaptureDevice::StartCapture());
        ASSERT_TRUE(testsupport::StepClockUntil(clock, 1'000'000'000LL * kP / kRate,
                                                [&] { return collector.blocks().size() >= size_t(expectedBlocks); },
                                                kSwitches + 10));
        ASSERT_TRUE(AsioCaptureDevice::StopCapture());

        std::vector<timelinetest::Block> blocks;
        const auto got = collector.blocks();
        const auto samples = collector.samples(1);
        for (size_t b = 0; b < size_t(expectedBlocks); ++b) {
            const auto from = samples.begin() + static_cast<std::ptrdiff_t>(b * (B / 2));
            blocks.push_back({got[b].startTime, {{}, std::vector<int16_t>(from, from + B / 2)}});
        }
        const timelinetest::Report r = timelinetest::Check(blocks, 1, kRate, t0, [](int16_t v, int64_t near, int64_t* n) {
            // The ramp's value tells its sample number modulo 65536.
            const int64_t residue = (static_cast<int64_t>(v) + 32768 - 5003 + 65536) % 65536 * 7085 % 65536;
            const int64_t base = near - ((near - residue) % 65536 + 65536) % 65536;
            *n = near - base > 32768 ? base + 65536 : base;
            return true;
        });
        EXPECT_TRUE(r.contiguous) << r.problem;
        EXPECT_LT(r.worstError, 0.5 / kRate) << r.problem;
        EXPECT_EQ(r.duplicates, 0);
        EXPECT_NEAR(r.start, t0, 1e-6);
        EXPECT_NEAR(r.end, t0 + static_cast<double>(expectedBlocks) * (B / 2) / kRate, 1e-6);
        const int64_t lost = c.stallKind == 1 ? int64_t{kStall} * kP : 0;
        // The ramp passes 0 now and then: that sample counts as silence.
        EXPECT_NEAR(static_cast<double>(r.silent), static_cast<double>(lost), 3.0);
        EXPECT_TRUE(AsioCaptureDevice::CloseCurrentDevice());
        const std::vector<CaptureGap> gaps = gapLog.Reports();
        if (lost == 0) {
            EXPECT_TRUE(gaps.empty());
        } else {
            ASSERT_EQ(gaps.size(), 1u);
            EXPECT_EQ(gaps[0].input, -1);
            EXPECT_NEAR(gaps[0].start, t0 + static_cast<double>(kStallAt) * kP / kRate, 1e-6);
            EXPECT_NEAR(gaps[0].Length(), static_cast<double>(kStall) * kP / kRate, 1e-6);
        }
    }
}

TEST(AsioCaptureDeviceTest, OperationsWithoutAnInstanceDoNothing) {
    int32_t rate = 17;
    std::string name = "untouched";
    AsioCaptureDevice::GetSamplingRate(&rate);
    AsioCaptureDevice::GetCurrentSamplingRate(&rate);
    AsioCaptureDevice::GetDriverName(&name);
    EXPECT_EQ(rate, 17);
    EXPECT_EQ(name, "untouched");
    EXPECT_EQ(AsioCaptureDevice::GetInputChannelCount(), 0);
    EXPECT_FALSE(AsioCaptureDevice::IsDriverOpen());
    EXPECT_FALSE(AsioCaptureDevice::AllocateChannelBuffers(1024, 0.01));
    EXPECT_FALSE(AsioCaptureDevice::StartCapture());
    EXPECT_FALSE(AsioCaptureDevice::StopCapture());
    EXPECT_FALSE(AsioCaptureDevice::CloseCurrentDevice());
    EXPECT_EQ(AsioCaptureDevice::GetReceivedBlockCount(), 0);
    EXPECT_EQ(AsioCaptureDevice::GetSamplesPerReceivedBlock(), 0);
}

TEST(AsioCaptureDeviceTest, OpeningAnOpenDeviceAgainIsRefusedAndLeavesItAsItWas) {
    ASSERT_TRUE(RegisterRampDriver({}));
    OpenResult first = Open(kRampDriverName);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.status, "OpenDeviceByName()~_createInstance() successful~_initialize() successful.");
    EXPECT_EQ(first.bufferBytes, 1024);
    ASSERT_TRUE(SetRampSetting("Inputs", 4));
    OpenResult second = Open(kRampDriverName);
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.status,
              "OpenDeviceByName()~ERROR: AsioCaptureDevice instance cannot be created because it already exists!"
              "~ERROR: the device is open; close it before opening a driver again.");
    EXPECT_EQ(second.rate, -7);  // out-values untouched
    EXPECT_EQ(second.bufferBytes, -7);
    EXPECT_TRUE(AsioCaptureDevice::IsDriverOpen());
    EXPECT_EQ(AsioCaptureDevice::GetInputChannelCount(), 2);  // still the first driver's shape
    std::string name;
    AsioCaptureDevice::GetDriverName(&name);
    EXPECT_EQ(name, kRampDriverName);

    // Closed first, the device opens with the driver's new shape and captures with it.
    ASSERT_TRUE(SetRampSetting("Switch Count", 6));
    ASSERT_TRUE(AsioCaptureDevice::CloseCurrentDevice());
    ASSERT_TRUE(Open(kRampDriverName).ok);
    EXPECT_EQ(AsioCaptureDevice::GetInputChannelCount(), 4);
    int32_t rate = 0;
    AsioCaptureDevice::GetCurrentSamplingRate(&rate);
    EXPECT_EQ(rate, 48000);
    // The driver's few buffers come in a burst; the collector moves the
    // device's clock on by each block, so that a burst the scheduler
    // interrupts is not taken for a late stream and held back.
    plat::ManualClock clock;
    AsioCaptureDevice::SetCaptureClock(&clock);
    ASSERT_TRUE(AsioCaptureDevice::AllocateChannelBuffers(1024, 512 / 48000.0));
    BlockCollector collector(3, &clock, true);
    AsioCaptureDevice::SetDataCallback(&BlockCollector::Callback, &collector);
    ASSERT_TRUE(AsioCaptureDevice::StartCapture());
    ASSERT_TRUE(collector.WaitDone(20000));
    ASSERT_TRUE(AsioCaptureDevice::StopCapture());
    ASSERT_EQ(collector.blocks().size(), 3u);
    EXPECT_EQ(collector.blocks()[0].channelCount, 4);
    const auto samples = collector.samples(3);
    ASSERT_EQ(samples.size(), 3u * 512);
    for (size_t n = 0; n < samples.size(); ++n) ASSERT_EQ(samples[n], RampValue(3, static_cast<int64_t>(n))) << n;
    EXPECT_TRUE(AsioCaptureDevice::CloseCurrentDevice());
}

TEST(AsioCaptureDeviceTest, DriversThatCannotServeAreRefusedAndLeaveTheOutValuesAlone) {
    struct Refusal {
        const char* what;
        RampSettings settings;
    };
    RampSettings dsd;
    dsd.sampleType = ASIOSTDSDInt8LSB1;
    RampSettings dsdNer;
    dsdNer.sampleType = ASIOSTDSDInt8NER8;
    RampSettings unknown;
    unknown.sampleType = 21;
    RampSettings noInputs;
    noInputs.inputs = 0;
    RampSettings refusesInit;
    refusesInit.initFails = 1;
    for (const Refusal& refusal : {Refusal{"DSD", dsd}, Refusal{"DSD NER8", dsdNer}, Refusal{"unknown type", unknown},
                                   Refusal{"no inputs", noInputs}, Refusal{"init refused", refusesInit}}) {
        ASSERT_TRUE(RegisterRampDriver(refusal.settings));
        const OpenResult r = Open(kRampDriverName);
        EXPECT_FALSE(r.ok) << refusal.what;
        EXPECT_NE(r.status.find("~ERROR: _initialize() Failed!"), std::string::npos) << refusal.what;
        EXPECT_EQ(r.rate, -7) << refusal.what;
        EXPECT_EQ(r.bufferBytes, -7) << refusal.what;
        EXPECT_FALSE(AsioCaptureDevice::IsDriverOpen()) << refusal.what;
        EXPECT_FALSE(AsioCaptureDevice::StartCapture()) << refusal.what;
    }
    // A driver that is not installed.
    const OpenResult missing = Open("Tessaly");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.status,
              "OpenDeviceByName()~ERROR: AsioCaptureDevice instance cannot be created because it already exists!"
              "~ERROR: _initialize() Failed!");
    // The failed instance stays until it is closed.
    std::string name;
    AsioCaptureDevice::GetDriverName(&name);
    EXPECT_EQ(name, "Tessaly");
    EXPECT_TRUE(AsioCaptureDevice::CloseCurrentDevice());
}

TEST(AsioCaptureDeviceTest, BlockSizesThatSplitASampleAreRefused) {
    ASSERT_TRUE(RegisterRampDriver({}));
    ASSERT_TRUE(Open(kRampDriverName).ok);
    EXPECT_FALSE(AsioCaptureDevice::AllocateChannelBuffers(1023, 0.01));
    EXPECT_FALSE(AsioCaptureDevice::AllocateChannelBuffers(0, 0.01));
    EXPECT_TRUE(AsioCaptureDevice::AllocateChannelBuffers(1024, 0.01));
    EXPECT_TRUE(AsioCaptureDevice::CloseCurrentDevice());
}

TEST(AsioCaptureDeviceTest, CloseKeepsTheInstanceWhenTheDriverCannotStop) {
    RampSettings settings;
    settings.switchCount = 4;
    ASSERT_TRUE(RegisterRampDriver(settings));
    ASSERT_TRUE(Open(kRampDriverName).ok);
    // Paced on the collector's clock, as above.
    plat::ManualClock clock;
    AsioCaptureDevice::SetCaptureClock(&clock);
    ASSERT_TRUE(AsioCaptureDevice::AllocateChannelBuffers(1024, 256 / 48000.0));
    BlockCollector collector(2, &clock, true);
    AsioCaptureDevice::SetDataCallback(&BlockCollector::Callback, &collector);
    ASSERT_TRUE(AsioCaptureDevice::StartCapture());
    ASSERT_TRUE(collector.WaitDone(20000));

    ASSERT_TRUE(SetRampSetting("Stop Fails", 1));
    EXPECT_FALSE(AsioCaptureDevice::CloseCurrentDevice());
    EXPECT_TRUE(AsioCaptureDevice::IsDriverOpen());
    EXPECT_EQ(AsioCaptureDevice::GetInputChannelCount(), 2);

    ASSERT_TRUE(SetRampSetting("Stop Fails", 0));
    EXPECT_TRUE(AsioCaptureDevice::CloseCurrentDevice());
    EXPECT_FALSE(AsioCaptureDevice::IsDriverOpen());
    EXPECT_EQ(AsioCaptureDevice::GetInputChannelCount(), 0);

    // A new instance can be opened afterwards.
    const OpenResult again = Open(kRampDriverName);
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.status, "OpenDeviceByName()~_createInstance() successful~_initialize() successful.");
    EXPECT_TRUE(AsioCaptureDevice::CloseCurrentDevice());
}

TEST(AsioCaptureDeviceTest, ABufferDisposalThatFailsReleasesTheDriverButKeepsTheInstance) {
    ASSERT_TRUE(RegisterRampDriver({}));
    ASSERT_TRUE(Open(kRampDriverName).ok);
    ASSERT_TRUE(SetRampSetting("Dispose Fails", 1));
    EXPECT_FALSE(AsioCaptureDevice::CloseCurrentDevice());
    EXPECT_FALSE(AsioCaptureDevice::IsDriverOpen());
    EXPECT_EQ(AsioCaptureDevice::GetInputChannelCount(), 2);  // still the instance's count
    ASSERT_TRUE(SetRampSetting("Dispose Fails", 0));
    EXPECT_TRUE(Open(kRampDriverName).ok);
    EXPECT_TRUE(AsioCaptureDevice::CloseCurrentDevice());
}

// Keeps the lines the owner's log thread hands over.
class LineCollector : public LogFileWriter {
public:
    LineCollector() : LogFileWriter("log") {}
    bool Write(const SimpleLogMessage* record) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(record->GetMessage(), record->GetType());
        changed_.notify_all();
        return true;
    }
    void WriteHeader() override {}
    // The type of the first line that begins with text; false when none
    // arrives within five seconds.
    bool WaitFor(const std::string& text, int32_t* type) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] {
            for (const auto& [line, lineType] : lines_) {
                if (line.rfind(text, 0) == 0) {
                    *type = lineType;
                    return true;
                }
            }
            return false;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, int32_t>> lines_;
};

// The recorder's log, written through a LineCollector, while it lives.
struct OwnersLog {
    testsupport::TempDir dir;
    LineCollector writer;
    IAmLoggable owner{"CoreRecorderSystem"};
    bool Start() { return owner.StartLogging(1000) && owner.EnableLoggingToDisk(&writer, dir.path(), 10000); }
    ~OwnersLog() { owner.StopProcessingThread(); }
};

TEST(AsioCaptureDeviceTest, TheOpeningLinesReachTheOwnersLogOnceItIsShared) {
    OwnersLog log;
    ASSERT_TRUE(log.Start());

    // A driver that is not installed: the loader's log text is quoted.
    EXPECT_FALSE(Open("Tessaly").ok);
    ASSERT_TRUE(AsioCaptureDevice::ShareLogQueueOf(&log.owner));
    int32_t type = 0;
    EXPECT_TRUE(log.writer.WaitFor("ERROR: pAsioDriver->loadDriver() - Failed! Selected ASIO Device = \"Tessaly\", "
                               "ASIO Error String = 'AsioDrivers::loadDriver() - '",
                               &type));
    EXPECT_EQ(type, LogTypeAll);

    // A DSD driver is refused with an error line after its type line.
    RampSettings dsd;
    dsd.sampleType = ASIOSTDSDInt8MSB1;
    ASSERT_TRUE(RegisterRampDriver(dsd));
    EXPECT_FALSE(Open(kRampDriverName).ok);
    EXPECT_TRUE(log.writer.WaitFor("AudioFormatType - Sample type is ASIOSTDSDInt8MSB1", &type));
    EXPECT_EQ(type, 0);
    EXPECT_TRUE(log.writer.WaitFor("ERROR: _initialize() - input 0 has sample type ASIOSTDSDInt8MSB1 (33)", &type));
    EXPECT_EQ(type, LogTypeAll);

    ASSERT_TRUE(RegisterRampDriver({}));
    ASSERT_TRUE(Open(kRampDriverName).ok);
    EXPECT_TRUE(log.writer.WaitFor("_initialize() - ASIOInit() Call was successful. Driver Details : name = Ramp Test "
                               "Driver, asioVersion = 2, driverVersion = 3",
                               &type));
    EXPECT_TRUE(log.writer.WaitFor("AudioFormatType - Sample type is ASIOSTInt32LSB", &type));
    ASSERT_TRUE(AsioCaptureDevice::AllocateChannelBuffers(1536, 0.016));
    EXPECT_TRUE(log.writer.WaitFor("* _associateCircularQueue, multiplier=3, bitAdjustedCapavityPerChannelBuffer=2048, "
                               "inputChannelsFromDriver=2",
                               &type));
    EXPECT_EQ(type, LogTypeDiagnostic);
    EXPECT_TRUE(AsioCaptureDevice::CloseCurrentDevice());
    EXPECT_TRUE(log.writer.WaitFor("AsioCaptureDevice::CloseCurrentDevice(). - Call to ASIODisposeBuffers() - Success.",
                               &type));
}

// A driver whose stop returns while its thread is still in a switch that
// stays inside the owner's callback: the stop waits a bounded time, says so,
// and hands nothing over beside the switch.
TEST(AsioCaptureDeviceTest, AStopBesideASwitchThatHangsLogsAndLeavesTheHeldBuffers) {
    OwnersLog log;
    ASSERT_TRUE(log.Start());

    // 40-ms buffers, two a block; the late burst after the stall is held
    // back, then handed over from the switch that completes it.
    constexpr int32_t kP = 1920, kRate = 48000, kStallAt = 10, kStall = 10;
    plat::ManualClock clock;
    const RampClockUse use(&clock);
    ASSERT_TRUE(RegisterRampDriver(StallingRamp(kP, kRate, 200, kStallAt, kStall, 2)));
    ASSERT_TRUE(SetRampSetting("Stop Leaves Thread", 1));
    const OpenResult open = Open(kRampDriverName);
    ASSERT_TRUE(open.ok) << open.status;
    ASSERT_TRUE(AsioCaptureDevice::ShareLogQueueOf(&log.owner));
    AsioCaptureDevice::SetCaptureClock(&clock);
    const int32_t B = open.bufferBytes * 2;
    ASSERT_TRUE(AsioCaptureDevice::AllocateChannelBuffers(B, (B / 2) / static_cast<double>(kRate)));

    // The first block of the burst hangs in the callback until released.
    struct Hanging {
        BlockCollector collector{1 << 20};
        std::atomic<int> calls{0};
        std::atomic<int> besideTheSwitch{0};
        plat::Event entered{plat::EventReset::Manual};
        plat::Event release{plat::EventReset::Manual};
        static bool Callback(CQAudioElement* element, void* user) {
            auto* self = static_cast<Hanging*>(user);
            if (self->calls.fetch_add(1) == kStallAt / 2) {
                self->entered.Set();
                self->release.Wait(-1);
            } else if (self->entered.IsSet() && !self->release.IsSet()) {
                self->besideTheSwitch.fetch_add(1);
            }
            return BlockCollector::Callback(element, &self->collector);
        }
    } hanging;
    AsioCaptureDevice::SetDataCallback(&Hanging::Callback, &hanging);
    ASSERT_TRUE(AsioCaptureDevice::StartCapture());
    {
        testsupport::ClockDriver driver(clock, 1'000'000'000LL * kP / kRate);
        ASSERT_TRUE(hanging.entered.Wait(static_cast<int>(testsupport::kGenerousDeadline.count())));
    }
    const size_t before = hanging.collector.blocks().size();
    EXPECT_TRUE(AsioCaptureDevice::StopCapture());
    int32_t type = 0;
    EXPECT_TRUE(log.writer.WaitFor(" * StopCapture: a buffer switch is still running after the stop; the held buffers "
                               "are not flushed.",
                               &type));
    EXPECT_EQ(hanging.besideTheSwitch.load(), 0);
    EXPECT_EQ(hanging.collector.blocks().size(), before);

    hanging.release.Set();
    ASSERT_TRUE(SetRampSetting("Stop Leaves Thread", 0));
    EXPECT_TRUE(AsioCaptureDevice::CloseCurrentDevice());
    // The released switch handed the burst over once: the ramp runs on
    // by its step from sample to sample, none repeated.
    const std::vector<int16_t> samples = hanging.collector.samples(1);
    ASSERT_GT(samples.size(), size_t{kStallAt * kP});
    for (size_t n = 1; n < samples.size(); ++n)
        ASSERT_EQ(((samples[n] - samples[n - 1]) % 65536 + 65536) % 65536, 37) << "sample " << n;
}

TEST(AsioCaptureDeviceTest, AsioMessagesAreAnsweredBySelector) {
    struct Row {
        int32_t selector, value, answer;
    };
    const Row rows[] = {
        {kAsioSelectorSupported, kAsioEngineVersion, 1},   {kAsioSelectorSupported, kAsioResetRequest, 1},
        {kAsioSelectorSupported, kAsioResyncRequest, 1},   {kAsioSelectorSupported, kAsioLatenciesChanged, 1},
        {kAsioSelectorSupported, kAsioSupportsTimeInfo, 1}, {kAsioSelectorSupported, kAsioSupportsTimeCode, 1},
        {kAsioSelectorSupported, kAsioSupportsInputMonitor, 1}, {kAsioSelectorSupported, kAsioBufferSizeChange, 0},
        {kAsioSelectorSupported, kAsioOverload, 0},        {kAsioEngineVersion, 0, 2},
        {kAsioResetRequest, 0, 1},                         {kAsioBufferSizeChange, 0, 0},
        {kAsioResyncRequest, 0, 1},                        {kAsioLatenciesChanged, 0, 1},
        {kAsioSupportsTimeInfo, 0, 1},                     {kAsioSupportsTimeCode, 0, 0},
        {kAsioSupportsInputMonitor, 0, 0},                 {99, 0, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(AsioCaptureDevice::AsioMessage(row.selector, row.value, nullptr, nullptr), row.answer)
            << row.selector << "/" << row.value;
}

}  // namespace
}  // namespace asio_test
