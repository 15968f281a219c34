// The copying worker over a day the engine's classes wrote: media and
// annotations of several segments, user annotations left out, the
// per-segment mix-down with the real mix-down program and with stand-ins
// that fail, and a segment that holds only sealed files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <thread>

#include "CommonLibrary/audioVideo/tests/ToneAnalysis.h"
#include "platform/fs/fs.h"
#include "player/CopyingThread.h"
#include "player/MixDownProgram.h"
#include "player/tests/CopyTestDay.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using namespace copytest;
namespace fs = std::filesystem;

// Lines and step texts as the progress dialog would show them.
struct Reports {
    // Both callbacks take this lock because a copy may report from a worker thread while the test
    // goes on. HasLine and All read without it, so they may be called only once RunCopyJob has
    // returned or its thread has been joined.
    std::mutex mutex;
    std::vector<std::string> lines, texts;
    // Static, so that it can be passed as a plain function; the object comes back through context,
    // which is why the last argument given to RunCopyJob must be a Reports pointer.
    static void Line(void* context, const char* text) {
        auto* r = static_cast<Reports*>(context);
        std::lock_guard<std::mutex> lock(r->mutex);
        r->lines.emplace_back(text);
    }
    // A null text is dropped because std::string cannot be built from it. The numbers and the flag
    // are ignored, so texts.back() is the last step text reported, whatever progress came with it.
    static void Progress(void* context, const char* text, int, int, bool) {
        if (!text) return;
        auto* r = static_cast<Reports*>(context);
        std::lock_guard<std::mutex> lock(r->mutex);
        r->texts.emplace_back(text);
    }
    bool HasLine(const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::string All() const {
        std::string all;
        for (const auto& l : lines) all += l + "\n";
        return all;
    }
};

// Every test gets a fresh temporary folder with its own written day, so tests may change either
// freely. dir_ is declared first and therefore destroyed last, after the annotation session loaded
// from it.
class Copying : public ::testing::Test {
protected:
    // A fatal assertion here keeps googletest from running the test body, so the tests can rely on
    // the day and the loaded annotations being there.
    void SetUp() override {
        root_ = dir_.file("Archive");
        ASSERT_TRUE(WriteCopyDay(root_));
        annotations_ = std::make_unique<player::ChxSession>();
        ASSERT_TRUE(player::ChxSession::LoadFromFolder(root_ + "/Databases", kLocation, kYear, kMonth, kDay,
                                                       annotations_.get()));
        fs::create_directories(dir_.file("tmp"));
    }

    // Builds a job with the settings the tests share; each test then sets only the fields it is
    // about. The name is joined to the temporary folder, so "Archive/Inside" lands within the
    // source session itself. The annotations are a copy taken at this call, owned by the job. The
    // program folder is one that nothing here creates, so a test that expects a mix-down to work
    // must set its own.
    CopyJob Job(std::vector<CopySegment> segments, const std::string& name) {
        CopyJob job;
        job.segments = std::move(segments);
        job.destination = dir_.file(name);
        job.session = DayRequest(root_);
        job.annotations.reset(annotations_->CreateCopyForRange(0.0, 4e9, false));
        job.temporaryRoot = dir_.file("tmp");
        job.programFolder = dir_.file("no-programs");
        return job;
    }

    // Searches below the folder at any depth and compares the extension exactly, dot included. The
    // existence check comes first because the iterator would throw on a missing folder; an empty
    // result therefore means either no folder or no matching file. The order is whatever the file
    // system gives.
    static std::vector<std::string> FilesIn(const std::string& folder, const std::string& extension) {
        std::vector<std::string> files;
        if (!fs::exists(folder)) return files;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file() && e.path().extension() == extension) files.push_back(e.path().string());
        return files;
    }

    testsupport::TempDir dir_;
    std::string root_;
    std::unique_ptr<player::ChxSession> annotations_;
};

TEST_F(Copying, TwoSegmentsCopyTheirMediaAndAnnotationsIntoASessionOfTheirOwn) {
    CopyJob job = Job({kSegmentA, kSegmentB}, "Copies/Case 12");
    Reports reports;
    const CopyOutcome outcome = RunCopyJob(job, &Reports::Line, &Reports::Progress, &reports);
    // Fatal, because the checks below read files that only a finished copy has; the collected
    // lines are printed to show where it stopped.
    ASSERT_TRUE(outcome.succeeded) << reports.All();
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_EQ(reports.texts.back(), "Copy Complete");
    EXPECT_TRUE(FilesIn(job.destination + "/Recordings", ".sealedAudio").empty());

    // Inside each segment, every channel of the copy decodes to the source's
    // samples (the first half second of a piece primes the decoder).
    for (const CopySegment& s : {kSegmentA, CopySegment{kT0 + 20.0, kSegmentB.end}}) {
        ChannelSamples source, copy;
        ASSERT_TRUE(DecodeSession(root_, s.start, s.end - s.start, &source));
        ASSERT_TRUE(DecodeSession(job.destination, s.start, s.end - s.start, &copy));
        ASSERT_EQ(copy.channels.size(), 4u);
        int64_t compared = 0;
        EXPECT_EQ(CompareDecoded(source, copy, s.start + 0.5, s.end - 0.1, &compared), "");
        // An empty difference text would also come from comparing next to nothing, so the amount
        // is checked too. The window is 0.6 s shorter than the segment, 0.5 s at the head and 0.1
        // s at the tail, and 80 % of it must be compared on four channels: for a 10 s segment at
        // 16000 Hz, 4 * 0.8 * 9.4 * 16000 = 481280 samples.
        EXPECT_GT(compared, static_cast<int64_t>(4 * 0.8 * (s.end - s.start - 0.6) * source.rate));
    }
    // The copy opens as a session of the same location and day, which ends
    // with the last segment.
    const std::unique_ptr<PlayerSession> opened = OpenPlayerSession(DayRequest(job.destination));
    ASSERT_TRUE(opened->info.opened);
    EXPECT_EQ(opened->info.channelCount, 4);
    EXPECT_TRUE(opened->info.hasVideo);
    ASSERT_FALSE(opened->info.blocks.empty());
    // The start must match within 0.1 s either way, while the end is bounded only from above: the
    // copy may stop a little early but must not run past the segment.
    EXPECT_NEAR(opened->info.blocks.front().start, kSegmentA.start, 0.1);
    EXPECT_LE(opened->info.blocks.back().end, kSegmentB.end + 0.1);

    // One database for both segments, each bracketed by its markers.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Session Copy", "Copy Started"}, {"Clerk", "Opened"},   {"Session Copy", "Copy Stopped"},
        {"Session Copy", "Copy Started"}, {"Clerk", "Recess"},   {"Recorder", "Recording Resumed"},
        {"Session Copy", "Copy Stopped"},
    };
    // Comparing whole vectors checks order and number as well as content: three entries for the
    // first segment and four for the second. The 7u in other tests is this same total.
    EXPECT_EQ(CopyEntries(job.destination), expected);
}

TEST_F(Copying, ACopyOnItsWorkerLeavesThePlayersSessionAndAnnotationsToTheirThread) {
    // As in the player: the copy runs on a worker of its own with the
    // annotations snapshot, while the window's thread plays the same day and
    // takes a new annotation into its own session.
    CopyJob job = Job({kSegmentA, kSegmentB}, "Beside");
    Reports reports;
    CopyOutcome outcome;
    // The worker writes outcome without a lock, so the test must not read it before the join
    // below.
    std::thread worker([&] { outcome = RunCopyJob(job, &Reports::Line, &Reports::Progress, &reports); });
    ChannelSamples played;
    // The result is kept and checked only after the join. A fatal assertion here would leave the
    // function with the thread still joinable, and destroying such a thread ends the whole
    // program.
    const bool decoded = DecodeSession(root_, kT0, 3.0, &played);
    // This goes into the fixture's session, while the job carries the copy made by Job() before
    // the worker started; the new entry must therefore not turn up in the destination.
    annotations_->AddAnnotation(new player::ChxAnnotation("Clerk", "Speaker", "Clerk", "Added meanwhile", "", "", "",
                                                          kLocation, kT0 + 1.0, 0));
    worker.join();
    EXPECT_TRUE(decoded);
    ASSERT_TRUE(outcome.succeeded) << reports.All();
    // The copy holds the annotations as they were when it started.
    for (const auto& [user, event] : CopyEntries(job.destination)) EXPECT_NE(event, "Added meanwhile");
    EXPECT_EQ(CopyEntries(job.destination).size(), 7u);
}

TEST_F(Copying, ExcludingUserAnnotationsKeepsOnlyTheSystemsOwnEntries) {
    CopyJob job = Job({kSegmentA, kSegmentB}, "NoUsers");
    job.excludeUserAnnotations = true;
    job.audioOnly = true;
    Reports reports;
    ASSERT_TRUE(RunCopyJob(job, &Reports::Line, &Reports::Progress, &reports).succeeded) << reports.All();
    // Of the seven entries of a full copy, the two by "Clerk" are gone. The markers and the
    // "Recorder" entry stay, so the first segment is left with its markers alone.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Session Copy", "Copy Started"}, {"Session Copy", "Copy Stopped"}, {"Session Copy", "Copy Started"},
        {"Recorder", "Recording Resumed"}, {"Session Copy", "Copy Stopped"},
    };
    EXPECT_EQ(CopyEntries(job.destination), expected);
    // Audio only: no video file was copied.
    const std::unique_ptr<PlayerSession> opened = OpenPlayerSession(DayRequest(job.destination));
    ASSERT_TRUE(opened->info.opened);
    EXPECT_EQ(opened->info.channelCount, 4);
    EXPECT_FALSE(opened->info.hasVideo);
    // The source's database is untouched.
    EXPECT_EQ(CopyEntries(root_).size(), 5u);
}

TEST_F(Copying, MixingDownLeavesOneMp3PerSegmentWithEveryChannelAndNoTemporaryFolder) {
    const std::string programs = dir_.file("programs");
    fs::create_directories(programs);
    // The job looks for the program in its program folder, so the built one is linked there under
    // the name it is expected to have.
    fs::create_symlink(testsupport::BuildTreeFile(DRENNICK_PATH), programs + "/Drennick");
    CopyJob job = Job({kSegmentA, kSegmentB}, "Mixed");
    job.audioOnly = true;
    job.mixDown = true;
    job.programFolder = programs;
    Reports reports;
    const CopyOutcome outcome = RunCopyJob(job, &Reports::Line, &Reports::Progress, &reports);
    ASSERT_TRUE(outcome.succeeded) << reports.All();
    // Counts lines equal to the full text, one for each segment; HasLine would already be content
    // with a single success.
    EXPECT_EQ(std::count(reports.lines.begin(), reports.lines.end(), "Mixing successful."), 2);

    const std::vector<std::string> mixes = FilesIn(job.destination, ".mp3");
    ASSERT_EQ(mixes.size(), 2u);
    for (const std::string& mix : mixes) {
        std::vector<int16_t> pcm;
        long rate = 0;
        int channels = 0;
        ASSERT_TRUE(mp3test::Decode(testsupport::ReadWholeFile(mix), &pcm, &rate, &channels)) << mix;
        // Requires more than one second of sound, for example over 88200 values at 44100 Hz in
        // stereo. The tone check below depends on it, since it reads a piece from inside that
        // second.
        ASSERT_GT(pcm.size(), static_cast<size_t>(rate * channels));
        // Each of the four channels' tones is heard in the mix.
        std::vector<int16_t> left;
        // The decoded samples are interleaved, so stepping by the channel count keeps the first
        // channel only: indexes 0, 2, 4 and so on for stereo.
        for (size_t i = 0; i < pcm.size(); i += static_cast<size_t>(channels)) left.push_back(pcm[i]);
        const size_t half = static_cast<size_t>(rate / 2);
        for (double tone : {440.0, 700.0, 1000.0, 1500.0}) {
            // The two offsets add up to three quarters of a second, 11025 + 22050 = 33075 samples
            // at 44100 Hz, which stays inside the second asserted above and leaves out the very
            // beginning of the decoded sound.
            EXPECT_GT(mediatest::ToneAmplitude(left, half / 2, half, tone, static_cast<double>(rate)), 500.0)
                << tone << " Hz in " << mix;
        }
    }
    // The segments' copies went with their mix-down; only the annotations stay.
    EXPECT_TRUE(fs::is_empty(dir_.file("tmp"))) << "a temporary copy was left";
    EXPECT_FALSE(fs::exists(job.destination + "/Recordings"));
    EXPECT_EQ(CopyEntries(job.destination).size(), 7u);
}

TEST_F(Copying, AFailingMixDownIsReportedAndItsCopyKeptAndNamed) {
    struct Case {
        const char* body;
        const char* meaning;
    };
    const Case cases[] = {{"exit 1", "could not be written"}, {"exit 255", "could not be opened"}};
    for (const Case& c : cases) {
        // The command is part of both the program folder's and the destination's name, so the
        // second case does not meet what the first one left behind.
        const std::string programs = dir_.file(std::string("standin-") + c.body);
        ASSERT_TRUE(WriteStandIn(programs, c.body));
        CopyJob job = Job({kSegmentA}, std::string("Failed-") + c.body);
        job.audioOnly = true;
        job.mixDown = true;
        job.programFolder = programs;
        Reports reports;
        const CopyOutcome outcome = RunCopyJob(job, &Reports::Line, &Reports::Progress, &reports);
        EXPECT_FALSE(outcome.succeeded) << c.body;
        EXPECT_TRUE(reports.HasLine("Mixing FAILED!")) << reports.All();
        EXPECT_NE(reports.texts.back(), "Copy Complete");
        // One segment gives one kept copy. The list in the outcome is used rather than a look into
        // the temporary root, because the copies kept by earlier cases are still lying there.
        ASSERT_EQ(outcome.keptTemporaryCopies.size(), 1u);
        const std::string kept = outcome.keptTemporaryCopies[0];
        // rfind with position 0 can match only at the very start, so a result of 0 means that the
        // folder name begins with this prefix.
        EXPECT_EQ(fs::path(kept).filename().string().rfind("HX_", 0), 0u) << kept;
        EXPECT_FALSE(FilesIn(kept + "/Recordings", ".mp3").empty()) << "the copy is not kept in " << kept;
        EXPECT_TRUE(reports.HasLine(kept)) << "the kept copy is not named: " << reports.All();
        EXPECT_TRUE(reports.HasLine(c.meaning)) << reports.All();
    }

    // A missing program at run time is a failure too, its copy named.
    CopyJob job = Job({kSegmentA}, "NoProgram");
    job.audioOnly = true;
    job.mixDown = true;
    Reports reports;
    const CopyOutcome outcome = RunCopyJob(job, &Reports::Line, &Reports::Progress, &reports);
    EXPECT_FALSE(outcome.succeeded);
    ASSERT_EQ(outcome.keptTemporaryCopies.size(), 1u);
    EXPECT_TRUE(reports.HasLine("is missing")) << reports.All();
}

TEST_F(Copying, ASegmentOfOnlySealedFilesCopiesNothingForItAndSaysSo) {
    CopyJob job = Job({kSealedOnly}, "Sealed");
    Reports reports;
    const CopyOutcome outcome = RunCopyJob(job, &Reports::Line, &Reports::Progress, &reports);
    EXPECT_TRUE(reports.HasLine("holds no unsealed media: nothing was copied for it")) << reports.All();
    EXPECT_TRUE(FilesIn(job.destination + "/Recordings", ".mp3").empty());
    EXPECT_TRUE(FilesIn(job.destination + "/Recordings", ".sealedAudio").empty());
    // Skipping a sealed segment is reported as a line, not as a failure. The test says nothing
    // about outcome.succeeded.
    EXPECT_TRUE(outcome.failures.empty()) << reports.All();
}

TEST_F(Copying, ACopyIntoTheSessionIsRefusedAndNothingThereChanges) {
    // Taken before the job runs, so that the list after the refusal can be compared with it. It
    // holds paths only, which shows files added or removed but not changed contents.
    const auto before = FilesIn(root_, ".mp3");
    CopyJob job = Job({kSegmentA}, "Archive/Inside");
    Reports reports;
    const CopyOutcome outcome = RunCopyJob(job, &Reports::Line, &Reports::Progress, &reports);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_FALSE(outcome.failures.empty());
    EXPECT_EQ(FilesIn(root_, ".mp3"), before);
    // The refusal has to come before the destination folder is made, or an empty folder would be
    // left inside the session.
    EXPECT_FALSE(fs::exists(root_ + "/Inside"));
    EXPECT_EQ(CopyEntries(root_).size(), 5u);
}

}  // namespace
