// The recorder program records on the tone device while another program
// holds the day database's lock: the audio path never waits for it. Every
// block reaches the channel files, the strip under the panel says once why
// the entries wait (never that the recorder falls behind), and the
// recorder's own entries are stored once each, at their true times, when
// the lock frees: while the program runs, at its next start after a kill
// -9, or after a termination that did not wait for the lock. The program
// runs on an X display of the test's own, where Record is typed as a user
// would (Ctrl+R).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "CommonLibrary/KelvorakSessionDatabase.h"
#include "CommonLibrary/RecordingFileNames.h"
#include "CommonLibrary/WallClockTime.h"
#include "platform/fmt/c_format.h"
#include "platform/proc/process.h"
#include "recorder/app/tests/DayDatabaseFile.h"
#include "recorder/app/tests/InstalledProgram.h"
#include "recorder/app/tests/LockHolder.h"
#include "recorder/app/tests/RecorderTestSetup.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "recorder/engine/virtual/AnnotationQueue.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"
#include "utilities/quillop/tests/XvfbDisplay.h"

namespace {

namespace fs = std::filesystem;
using testsupport::EndsChild;
using Installed = testsupport::InstalledRecorder;

// One MP3 frame of a channel file: 144 bytes, 0.036 s at 16000 Hz.
constexpr double kFrameBytes = 144.0;
constexpr double kFrameSeconds = 0.036;
// How far a file's audio may fall short of its recording's span: the
// encoder element a stop pads (0.216 s) and LAME's start-up delay.
constexpr double kFileTolerance = 0.216 + 1105.0 / 16000.0 + 0.001;
// Audio recorded under the hold: past the 10 s of backlog after which a
// recorder whose encoder waited on the lock began dropping blocks.
constexpr double kHeldSeconds = 11.0;
const std::string kHeldLine = std::string(" * Annotations: ") + AnnotationQueue::kHeldText + ".";

class RecordingNeverWaits : public testsupport::ProgramBusTest {
protected:
    void SetUp() override {
        ProgramBusTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(bus_->Ok());
        display_ = std::make_unique<testsupport::XvfbDisplay>(dir_.path());
        if (!display_->Ok()) GTEST_SKIP() << display_->Why();
        if (!fs::exists("/usr/bin/flock")) GTEST_SKIP() << "flock is not installed";
        ASSERT_EQ(setenv("PROGRAMDATA", dir_.file("data").c_str(), 1), 0);
        ASSERT_TRUE(testsupport::WriteRecorderConfig("Tone", "", 2, 2));
        fs::create_directories(Databases());
    }

    std::string Root() const { return dir_.file("Rec"); }
    std::string Databases() const { return Root() + "/Hearing/Databases/"; }
    std::string DayDatabase() const {
        int day = 0, month = 0, year = 0;
        WallClockTime().GetDate(&day, &month, &year);
        return Databases() + plat::Format("Hearing~%04d%02d%02d.xml", year, month, day);
    }
    std::string Journal() const { return AnnotationQueue::JournalPathFor(Databases(), "Hearing"); }
    std::vector<std::string> ChannelFiles() const {
        return testsupport::FilesBelow(Root() + "/Hearing/Recordings", ".mp3");
    }
    // Seconds of audio in a channel file, by its whole frames.
    static double FileSeconds(const std::string& file) {
        std::error_code error;
        const auto size = fs::file_size(file, error);
        return error ? 0.0 : static_cast<double>(static_cast<uint64_t>(size / kFrameBytes)) * kFrameSeconds;
    }
    bool FilesHold(double seconds) const {
        const std::vector<std::string> files = ChannelFiles();
        return files.size() == 2 &&
               std::all_of(files.begin(), files.end(), [&](const std::string& f) { return FileSeconds(f) >= seconds; });
    }
    // The recording's start, as its files are named.
    static double StartOf(const std::string& file) {
        MediaFileNameFields fields;
        return ReadMediaFileName(fs::path(file).filename().string(), &fields) ? fields.startTime : 0.0;
    }
    // The entries of the day database with that event, as epoch seconds.
    std::vector<double> EntryTimes(const std::string& event) const {
        std::vector<double> times;
        for (const auto& entry : testsupport::ReadDayDatabase(DayDatabase()))
            if (entry.text == event)
                times.push_back(std::stod(entry.Attribute("ts")) + std::stod(entry.Attribute("index")) / 1000.0);
        return times;
    }
    size_t LogCount(const Installed& installed, const std::string& message) const {
        const auto messages = testsupport::LogMessages(installed.LogFile());
        return static_cast<size_t>(std::count(messages.begin(), messages.end(), message));
    }
    // Whether the recorder dropped audio or reported a gap of its encoder.
    // (A caution that the encoder is a few seconds behind may come from a
    // machine whose cores are all busy; an encoder that waited on the lock
    // would fall behind for the whole hold, past the backlog limit, and
    // drop audio.)
    static bool SaysAudioWasDropped(const Installed& installed) {
        for (const std::string& m : testsupport::LogMessages(installed.LogFile()))
            for (const char* words : {"captured audio is dropped", "fell behind", "recorder stalled", "recorder has stalled"})
                if (m.find(words) != std::string::npos) return true;
        return false;
    }

    // Starts the program, records, and waits until the strip says the
    // entries are held (the start's entry waits for the lock).
    void RecordUnderTheHold(const Installed& installed, plat::proc::ChildProcess& program) {
        ASSERT_TRUE(StartInside(program, installed.Program(), {Root() + "/~Hearing"}));
        ASSERT_TRUE(testsupport::WaitForRecorderStart(installed.LogFile()));
        ASSERT_TRUE(testsupport::PressKeyIn("^zaDivoruzi$", "ctrl+r"));
        ASSERT_TRUE(testsupport::WaitForLog(installed.LogFile(), kHeldLine));
    }

    std::unique_ptr<testsupport::XvfbDisplay> display_;
};

// The hold lasts past the backlog a stalled encoder could absorb; the
// lock frees while the recording goes on, and the program is then told to
// stop (it stops the recording and ends).
TEST_F(RecordingNeverWaits, EveryBlockIsRecordedWhileAnotherProgramHoldsTheDayDatabase) {
    testsupport::LockHolder holder;
    ASSERT_TRUE(holder.Hold(DayDatabase()));
    Installed installed(dir_, "r");
    plat::proc::ChildProcess program;
    EndsChild end{program};
    RecordUnderTheHold(installed, program);
    display_->SaveScreen(testsupport::BuildTreeFile(SCREENSHOT_FOLDER) + "/recorder-annotations-held.png");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return FilesHold(kHeldSeconds); }, std::chrono::seconds(120)));
    EXPECT_TRUE(holder.IsHolding());
    EXPECT_TRUE(testsupport::ReadDayDatabase(DayDatabase()).empty());

    ASSERT_TRUE(holder.Release());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !EntryTimes("Recording Started").empty(); }));
    StopAll();
    ASSERT_TRUE(program.Wait(60000)) << "the recorder did not end";
    EXPECT_EQ(program.ExitCode(), 0);

    // One file per channel (no gap split them), each holding the whole
    // span between the two entries, which carry the recording's own times.
    const std::vector<std::string> files = ChannelFiles();
    ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
    const std::vector<double> started = EntryTimes("Recording Started");
    const std::vector<double> stopped = EntryTimes("Recording Stopped");
    ASSERT_EQ(started.size(), 1u);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(testsupport::ReadDayDatabase(DayDatabase()).size(), 2u);
    for (const std::string& file : files) {
        EXPECT_NEAR(StartOf(file), started[0], 0.0011) << file;
        const std::string mp3 = testsupport::ReadWholeFile(file);
        std::vector<int16_t> pcm;
        long rate = 0;
        int channels = 0;
        ASSERT_TRUE(mp3test::Decode(mp3, &pcm, &rate, &channels)) << file;
        EXPECT_NEAR(static_cast<double>(pcm.size()) / rate, stopped[0] - started[0], kFileTolerance) << file;
    }
    EXPECT_EQ(LogCount(installed, kHeldLine), 1u);
    EXPECT_FALSE(SaysAudioWasDropped(installed));
    EXPECT_FALSE(fs::exists(Journal()));
}

// Killed outright during the hold: the files hold the audio up to the
// kill, the journal the start's entry, which the next start stores (the
// lock gone) once, at the recording's start time.
TEST_F(RecordingNeverWaits, AKillDuringTheHoldLosesNoAudioAndTheNextStartStoresTheEntry) {
    testsupport::LockHolder holder;
    ASSERT_TRUE(holder.Hold(DayDatabase()));
    Installed installed(dir_, "k");
    plat::proc::ChildProcess program;
    EndsChild end{program};
    RecordUnderTheHold(installed, program);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return FilesHold(3.0); }, std::chrono::seconds(120)));
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return testsupport::ReadWholeFile(Journal()).find(">Recording Started<") != std::string::npos; }));
    const double killedAt = WallClockTime().ToDouble();
    ASSERT_EQ(::kill(program.Pid(), SIGKILL), 0);
    ASSERT_TRUE(program.Wait(60000));

    const std::vector<std::string> files = ChannelFiles();
    ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
    for (const std::string& file : files) {
        const double ends = StartOf(file) + FileSeconds(file);
        EXPECT_LE(ends, killedAt + 0.001) << file;
        // What was in flight at the kill: the encoder's element being
        // filled, the block being captured, and a tenth of a second for
        // the threads' turn on a loaded machine (0.11 s were measured at a
        // load of 23 on 8 cores).
        EXPECT_GE(ends, killedAt - 0.216 - 0.1 - 0.1) << file;
    }
    EXPECT_TRUE(testsupport::ReadDayDatabase(DayDatabase()).empty());

    ASSERT_TRUE(holder.Release());
    plat::proc::ChildProcess again;
    EndsChild endAgain{again};
    ASSERT_TRUE(StartInside(again, installed.Program(), {Root() + "/~Hearing"}));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !EntryTimes("Recording Started").empty(); },
                                       std::chrono::seconds(60)));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !fs::exists(Journal()); }));
    const std::vector<double> started = EntryTimes("Recording Started");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_NEAR(started[0], StartOf(files[0]), 0.0011);
    EXPECT_LE(EntryTimes("Recording Stopped").size(), 1u);
    ASSERT_TRUE(testsupport::WaitForRecorderStart(installed.LogFile()));
    StopAll();
    ASSERT_TRUE(again.Wait(60000));
    EXPECT_EQ(again.ExitCode(), 0);
}

// Terminated during the hold: the program stops the recording and ends
// without waiting for the lock: the lock is still held when it has ended,
// well within half the database's own wait for it (10 s a try; a try under
// way when the end came used to be waited for). The two entries stay in the
// journal, and the next start stores them, once each, at their times.
TEST_F(RecordingNeverWaits, ATerminationDuringTheHoldEndsWithinTheBoundAndKeepsBothEntries) {
    testsupport::LockHolder holder;
    ASSERT_TRUE(holder.Hold(DayDatabase()));
    Installed installed(dir_, "t");
    plat::proc::ChildProcess program;
    EndsChild end{program};
    RecordUnderTheHold(installed, program);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return FilesHold(2.0); }, std::chrono::seconds(120)));
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(program.Pid(), SIGTERM), 0);
    ASSERT_TRUE(program.Wait(60000));
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(program.ExitCode(), 0);
    EXPECT_TRUE(holder.IsHolding());
    EXPECT_LT(took, std::chrono::milliseconds(KelvorakSessionDatabase::kLockTimeoutMs / 2))
        << std::chrono::duration<double>(took).count() << " s";
    const std::string journal = testsupport::ReadWholeFile(Journal());
    EXPECT_NE(journal.find(">Recording Started<"), std::string::npos) << journal;
    EXPECT_NE(journal.find(">Recording Stopped<"), std::string::npos) << journal;
    EXPECT_TRUE(testsupport::ReadDayDatabase(DayDatabase()).empty());

    ASSERT_TRUE(holder.Release());
    plat::proc::ChildProcess again;
    EndsChild endAgain{again};
    ASSERT_TRUE(StartInside(again, installed.Program(), {Root() + "/~Hearing"}));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !fs::exists(Journal()); }, std::chrono::seconds(60)));
    const std::vector<std::string> files = ChannelFiles();
    ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
    const std::vector<double> started = EntryTimes("Recording Started");
    const std::vector<double> stopped = EntryTimes("Recording Stopped");
    ASSERT_EQ(started.size(), 1u);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_NEAR(started[0], StartOf(files[0]), 0.0011);
    EXPECT_NEAR(stopped[0] - started[0], FileSeconds(files[0]), kFileTolerance);
    ASSERT_TRUE(testsupport::WaitForRecorderStart(installed.LogFile()));
    StopAll();
    ASSERT_TRUE(again.Wait(60000));
    EXPECT_EQ(again.ExitCode(), 0);
}

}  // namespace
