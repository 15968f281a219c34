// A seal's promise over every file that holds the range: a day as a
// recorder with its mix leaves it (channel files, the mix, the
// speech-recognition copies, video) and an archive of it, each decoded after
// the seal; the seal's completion killed at every step and finished by a
// fresh sealer that knows no archive; a recorder still recording into the
// range; a recordings folder named by a relative path.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "CommonLibrary/audioVideo/tests/ChannelFileCheck.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/proc/process.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/SealingFileSteps.h"
#include "sealing/tests/KillSteps.h"
#include "sealing/tests/NothingPlain.h"
#include "sealing/tests/SealingDay.h"
#include "sealing/tests/SealingTestSupport.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

using namespace sealingtest;
using testsupport::TempDir;

std::vector<std::string> Lines;
void Collect(void*, const char* text) { Lines.push_back(text); }

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

bool Seal(KelVorakSealingSession* sealing, double start, double end, const std::string& archive = "") {
    const std::vector<uint8_t> key = TestKey();
    return sealing->sealTimeRange(start, end, key.data(), static_cast<uint32_t>(key.size()), archive);
}

bool Unseal(KelVorakSealingSession* sealing, double start, double end) {
    const std::vector<uint8_t> key = TestKey();
    return sealing->unsealTimeRange(start, end, key.data(), static_cast<uint32_t>(key.size()), "");
}

std::string Listed(const std::vector<std::string>& paths) { return Joined(paths); }

// Which kinds of files play in the range, by extension.
std::vector<std::string> KindsOf(const std::vector<std::string>& paths) {
    std::vector<std::string> kinds;
    for (const std::string& path : paths) {
        const std::string kind = (path.find("/asr/") != std::string::npos ? "copy" : "recording") +
                                 plat::path::Extension(path);
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
    }
    std::sort(kinds.begin(), kinds.end());
    return kinds;
}

// The day with its mix, copies and video, and an archive of it, written once
// per test; each case works on copies.
class SealingLeavesNothingPlain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WriteDayWithMixAndCopies(dir_.file("Pristine"), dir_.file("PristineArchive")));
        Lines.clear();
    }
    // A copy of the day at name (and of its archive at archive, when
    // given); the job's root.
    std::string CopyOfDay(const std::string& name, const std::string& archive = "") {
        const std::string root = dir_.file(name);
        EXPECT_TRUE(CopyTree(dir_.file("Pristine"), root));
        if (!archive.empty()) {
            EXPECT_TRUE(CopyTree(dir_.file("PristineArchive"), archive));
        }
        return root;
    }
    void Open(const std::string& recordings, OpenedDay* day) {
        ASSERT_TRUE(OpenDay(recordings, day));
        day->sealing->setStatusCallback(Collect, nullptr);
    }

    TempDir dir_;
};

TEST_F(SealingLeavesNothingPlain, EveryFileOfTheRangeAndItsArchiveCopyIsSealedAndUnsealsByteForByte) {
    const std::string archive = dir_.file("Archive");
    const std::string root = CopyOfDay("Job", archive);
    const std::string recordings = root + "/Recordings", copies = root + "/asr";

    // Before: every kind plays in the range, in the job and in its archive.
    const std::vector<std::string> allKinds = {"copy.mp3", "recording.hxv", "recording.mix", "recording.mp3"};
    std::vector<std::string> before = PlainFilesPlaying(recordings, kRangeStart, kRangeEnd);
    for (const auto& path : PlainFilesPlaying(copies, kRangeStart, kRangeEnd)) before.push_back(path);
    EXPECT_EQ(KindsOf(before), allKinds) << Listed(before);
    EXPECT_EQ(KindsOf(PlainFilesPlaying(archive, kRangeStart, kRangeEnd)), allKinds);
    const auto pristineRecordings = Streams(recordings), pristineCopies = Streams(copies);
    const auto pristineArchive = Checksums(archive);

    {
        OpenedDay day;
        Open(recordings, &day);
        ASSERT_TRUE(Seal(day.sealing.get(), kRangeStart, kRangeEnd, archive)) << Joined(Lines);
        EXPECT_FALSE(day.sealing->cleanupFailed());
    }
    // Nothing of the range plays from any file, in the job or its archive.
    EXPECT_EQ(Listed(PlainFilesPlaying(recordings, kRangeStart, kRangeEnd)), "");
    EXPECT_EQ(Listed(PlainFilesPlaying(copies, kRangeStart, kRangeEnd)), "");
    EXPECT_EQ(Listed(PlainFilesPlaying(archive, kRangeStart, kRangeEnd)), "");
    // Sealed pieces of every kind: the mix's under a name of its own (the
    // player must not take it for channel 0), the copies' in their tree.
    EXPECT_EQ(CountFilesEndingIn(recordings + "/000", ".sealedMix"), 3);
    EXPECT_EQ(CountFilesEndingIn(recordings + "/000", ".sealedVideo"), 1);
    EXPECT_EQ(CountFilesEndingIn(recordings, ".sealedAudio"), 6);
    EXPECT_EQ(CountFilesEndingIn(copies, ".sealedAudio"), 6);
    EXPECT_FALSE(plat::fs::Exists(recordings + "/" + KelVorakSealingSession::kWorkingDirectoryName));
    EXPECT_EQ(UnrecoverableOriginals({dir_.file("Pristine/Recordings"), dir_.file("Pristine/asr")}, {recordings, copies}),
              "");
    // The archive lost exactly its copies of the sealed recordings (the
    // copies go whole, as the seal's question said); the rest is as it was.
    const auto sealedArchive = Checksums(archive);
    int deleted = 0;
    for (const auto& [name, sum] : pristineArchive) {
        const auto now = sealedArchive.find(name);
        if (now == sealedArchive.end()) {
            ++deleted;
        } else {
            EXPECT_EQ(now->second, sum) << name;
        }
    }
    EXPECT_EQ(deleted, 16) << "6 channel files, 3 mix files, 6 copies and the video";
    EXPECT_EQ(sealedArchive.size() + deleted, pristineArchive.size());

    // Unsealed: every stream of the job is back, byte for byte and frame
    // for frame, and nothing sealed is left.
    {
        OpenedDay day;
        Open(recordings, &day);
        Lines.clear();
        ASSERT_TRUE(Unseal(day.sealing.get(), kRangeStart - 10.0, kRangeEnd + 10.0)) << Joined(Lines);
    }
    EXPECT_EQ(Streams(recordings), pristineRecordings);
    EXPECT_EQ(Streams(copies), pristineCopies);
    EXPECT_FALSE(plat::fs::Exists(recordings + "/" + KelVorakSealingSession::kWorkingDirectoryName));
}

// The day as a relative path names it: the paths the seal writes into its
// transaction file are absolute, so the seal completes, an interrupted one
// is recovered, and the unseal gives the day back.
TEST_F(SealingLeavesNothingPlain, ARecordingsFolderNamedByARelativePathSealsUnsealsAndRecovers) {
    CopyOfDay("Relative/Job");
    const std::string recordings = dir_.file("Relative/Job/Recordings");
    const auto pristine = Streams(recordings);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir_.file("Relative").c_str()), 0);
    struct Back {
        std::string folder;
        ~Back() { (void)!chdir(folder.c_str()); }
    } back{cwd};
    {
        OpenedDay day;
        Open("Job/Recordings", &day);
        EXPECT_EQ(day.session->getRecordingsPath()[0], '/');
        ASSERT_TRUE(Seal(day.sealing.get(), kRangeStart, kRangeEnd)) << Joined(Lines);
    }
    EXPECT_EQ(Listed(PlainFilesPlaying(recordings, kRangeStart, kRangeEnd)), "");
    {
        OpenedDay day;
        Open("./Job/../Job/Recordings/", &day);
        ASSERT_TRUE(Unseal(day.sealing.get(), kRangeStart - 10.0, kRangeEnd + 10.0)) << Joined(Lines);
    }
    EXPECT_EQ(Streams(recordings), pristine);

    // Killed once its transaction file is written: the recovery, given the
    // relative path, reads it back and finishes the seal.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        OpenedDay day;
        if (!OpenDay("Job/Recordings", &day)) _exit(3);
        sealing::SetFileStepHookForTesting([](const char* step, const std::string&) {
            if (std::string(step) == "delete original") kill(getpid(), SIGKILL);
        });
        Seal(day.sealing.get(), kRangeStart, kRangeEnd);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the seal was not killed";
    bool found = false, sealing = false, unsealing = false;
    ASSERT_TRUE(KelVorakSealingSession::checkForUnfinishedSession("Job/Recordings", &found, &sealing, &unsealing));
    ASSERT_TRUE(sealing);
    Lines.clear();
    EXPECT_TRUE(KelVorakSealingSession::recoverSealingSession("Job/Recordings", Collect, nullptr)) << Joined(Lines);
    EXPECT_FALSE(plat::fs::Exists(recordings + "/" + KelVorakSealingSession::kWorkingDirectoryName));
    EXPECT_EQ(Listed(PlainFilesPlaying(recordings, kRangeStart, kRangeEnd)), "");
    EXPECT_EQ(UnrecoverableOriginals(dir_.file("Pristine/Recordings"), recordings), "");
}

// The kill loop over a smaller day of the same kinds, so that a step costs
// little: one channel with its mix and copy, two recordings (the range cuts
// the first and holds the second whole), the video cut at both ends, and an
// archive of it. Each step's outcome, checked by the step program against
// the archive an uninterrupted seal leaves; *last is the first step that
// finished unkilled.
std::map<int, std::string> KillEveryStep(const TempDir& dir, bool fromStart, int* last) {
    const std::string pristine = dir.file("Small"), pristineArchive = dir.file("SmallArchive");
    if (!plat::fs::Exists(pristine)) {
        EXPECT_TRUE(WriteDayWithMixAndCopies(pristine, pristineArchive, 1, {100.0, 108.0}));
        const std::string root = dir.file("Reference"), referenceArchive = dir.file("ReferenceArchive");
        EXPECT_TRUE(CopyTree(pristine, root));
        EXPECT_TRUE(CopyTree(pristineArchive, referenceArchive));
        OpenedDay day;
        EXPECT_TRUE(OpenDay(root + "/Recordings", &day));
        day.sealing->setStatusCallback(Collect, nullptr);
        EXPECT_TRUE(Seal(day.sealing.get(), kRangeStart, kRangeEnd, referenceArchive)) << Joined(Lines);
        std::string expected;
        for (const auto& [name, sum] : Checksums(referenceArchive)) expected += name + " " + sum + "\n";
        EXPECT_TRUE(testsupport::WriteWholeFile(dir.file("archive.sums"), expected));
    }
    std::string place = dir.file(fromStart ? "runs-from-start" : "runs");
    char shm[] = "/dev/shm/tamberlo-completion-kill-XXXXXX";
    if (plat::fs::IsDirectory("/dev/shm") && mkdtemp(shm)) place = shm;
    EXPECT_TRUE(plat::fs::CreateDirectories(place));
    std::vector<std::string> args = {pristine, pristineArchive, dir.file("archive.sums"), place};
    if (fromStart) args.push_back("from-start");
    const auto started = std::chrono::steady_clock::now();
    auto outcomes = RunKillSteps(testsupport::BuildTreeFile(COMPLETION_STEP_PATH), args, place, last);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    RemoveTree(place);
    std::printf("%s: %d steps, each killed and finished: %.1f s\n", fromStart ? "seal" : "completion", *last,
                seconds);
    return outcomes;
}

// Killed at every step from the first change of the recordings on (the
// transaction file written and read back): the next start, a sealer that
// was given no archive location, finishes the seal from the transaction
// file, and the archive ends exactly as an uninterrupted seal leaves it.
TEST_F(SealingLeavesNothingPlain, ASealKilledAtEveryStepOfItsCompletionIsFinishedArchiveAndAllWithoutAnArchiveLocation) {
    int last = 0;
    const auto outcomes = KillEveryStep(dir_, false, &last);
    ASSERT_GT(last, 1) << "the completion ends within the steps tried";
    int killed = 0;
    for (const auto& [step, outcome] : outcomes) {
        if (step > last) continue;
        EXPECT_TRUE(outcome == "killed sealed" || outcome == "finished sealed") << "killed at step " << step << ": "
                                                                                << outcome;
        killed += outcome == "killed sealed";
    }
    EXPECT_EQ(killed, last - 1);
}

// Killed at every step of the whole seal, the pieces of the mix and of the
// speech-recognition copies in the working directory among them: before
// the transaction file is durable the job and the archive end exactly as
// they were; from then on the seal is finished; never anything between.
TEST_F(SealingLeavesNothingPlain, ASealKilledAtEveryStepEndsWithTheJobAndArchiveUntouchedOrSealed) {
    int last = 0;
    const auto outcomes = KillEveryStep(dir_, true, &last);
    ASSERT_GT(last, 1) << "the seal ends within the steps tried";
    int untouched = 0, sealed = 0;
    for (const auto& [step, outcome] : outcomes) {
        if (step > last) continue;
        EXPECT_TRUE(outcome == "killed untouched" || outcome == "killed sealed" || outcome == "finished sealed")
            << "killed at step " << step << ": " << outcome;
        untouched += outcome == "killed untouched";
        sealed += outcome == "killed sealed";
        if (step > 1 && outcomes.at(step - 1) == "killed sealed") {
            EXPECT_NE(outcome, "killed untouched") << "step " << step << ": once sealed, always sealed";
        }
    }
    EXPECT_GT(untouched, 10);
    EXPECT_GT(sealed, 10);
}

// The recorder as a program of its own (the tone device) records a second
// recording while the first, stopped, is sealed: a range reaching into the
// running one is refused and leaves everything as it was, a range of the
// stopped one is sealed meanwhile, and the running recording goes on
// unharmed and in one piece.
TEST_F(SealingLeavesNothingPlain, ARangeReachingIntoARunningRecordingIsRefusedWhileTheRecorderGoesOn) {
    const std::string tool = testsupport::BuildTreeFile(TAMBERLO_RECORD_TOOL);
    const std::string base = dir_.file("Live");
    ASSERT_TRUE(plat::fs::CreateDirectories(base));
    const std::vector<std::string> common = {"--root", base, "--job", "Hearing", "--channels", "2"};
    {
        plat::proc::ChildProcess first;
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--seconds", "5"});
        ASSERT_TRUE(first.Start(tool, args));
        ASSERT_TRUE(first.Wait(120000));
        ASSERT_EQ(first.ExitCode(), 0);
    }
    const std::string recordings = base + "/Hearing/Recordings";
    // The stopped recording's channel 0 file gives the day and its start.
    std::string firstFile;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(recordings))
        if (entry.path().extension() == ".mp3" && entry.path().parent_path().parent_path().filename() == "000")
            firstFile = entry.path().string();
    ASSERT_FALSE(firstFile.empty());
    const std::string dayFolder = std::filesystem::path(firstFile).parent_path().filename().string();
    const int year = std::stoi(dayFolder.substr(0, 4)), month = std::stoi(dayFolder.substr(4, 2)),
              dayOfMonth = std::stoi(dayFolder.substr(6, 2));
    const double firstStart = KelVorakMp3CompressedAudioFile(firstFile, true).getStartTime();
    // The name fields up to the start time: every file of the first recording.
    const std::string firstName = std::filesystem::path(firstFile).filename().string();
    const std::string firstPrefix = firstName.substr(0, firstName.find('~', firstName.find('~') + 1));

    std::vector<std::string> args = common;
    args.insert(args.end(), {"--seconds", "12"});
    plat::proc::ChildProcess second;
    ASSERT_TRUE(second.Start(tool, args));
    // Its channel 0 file, once it holds two seconds.
    std::string running;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(recordings)) {
            const std::string path = entry.path().string();
            if (path == firstFile || entry.path().extension() != ".mp3" ||
                entry.path().parent_path().parent_path().filename() != "000")
                continue;
            uint64_t size = 0;
            if (plat::fs::FileSize(path, &size) && size >= 8000) running = path;
        }
        return !running.empty();
    })) << "the second recording did not start";
    const double runningStart = KelVorakMp3CompressedAudioFile(running, true).getStartTime();

    const std::string location = KelVorakMp3CompressedAudioFile(firstFile, true).getPrefix();
    {
        OpenedDay day;
        ASSERT_TRUE(OpenDay(recordings, location, year, month, dayOfMonth, &day));
        day.sealing->setStatusCallback(Collect, nullptr);
        const auto before = Checksums(recordings);

        // Into the running recording: refused, nothing made or changed.
        EXPECT_FALSE(Seal(day.sealing.get(), runningStart + 0.5, runningStart + 1.5)) << Joined(Lines);
        EXPECT_NE(Joined(Lines).find(std::string("Error!  ") + KelVorakSealingSession::kRecordingRunningText),
                  std::string::npos)
            << Joined(Lines);
        EXPECT_NE(Joined(Lines).find("Still being recorded"), std::string::npos) << Joined(Lines);
        EXPECT_FALSE(plat::fs::Exists(recordings + "/" + KelVorakSealingSession::kWorkingDirectoryName));
        EXPECT_EQ(CountFilesEndingIn(base, ".sealedAudio"), 0);
        EXPECT_EQ(CountFilesEndingIn(base, ".sealedMix"), 0);
        // The stopped recording's files are as they were (the running one's grow).
        const auto after = Checksums(recordings);
        for (const auto& [name, sum] : before) {
            if (name.find(firstPrefix) != std::string::npos) {
                EXPECT_EQ(after.at(name), sum) << name;
            }
        }

        // The stopped recording's range is sealed while the other records.
        Lines.clear();
        ASSERT_TRUE(Seal(day.sealing.get(), firstStart + 1.0, firstStart + 2.0)) << Joined(Lines);
        EXPECT_GE(CountFilesEndingIn(recordings, ".sealedAudio"), 2);
        EXPECT_EQ(CountFilesEndingIn(recordings, ".sealedMix"), 1);
        EXPECT_GE(CountFilesEndingIn(base + "/Hearing/asr", ".sealedAudio"), 2);
        EXPECT_EQ(Listed(PlainFilesPlaying(base + "/Hearing", firstStart + 1.0, firstStart + 2.0)), "");
    }

    // The recorder went on: it ends well, with no time missing, and its
    // channel file is one continuous file that holds the whole recording.
    ASSERT_TRUE(second.Wait(120000));
    EXPECT_EQ(second.ExitCode(), 0) << "the running recording lost time";
    const mediatest::ChannelFileCheck check = mediatest::CheckChannelFile(running);
    EXPECT_TRUE(check.clean) << check.problem;
    EXPECT_GT(check.seconds, 11.0);
    int runningFiles = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(recordings))
        runningFiles += entry.path().extension() == ".mp3" && entry.path().string() != firstFile &&
                        KelVorakMp3CompressedAudioFile(entry.path().string(), true).getStartTime() >= runningStart - 1;
    EXPECT_EQ(runningFiles, 2) << "one file per channel";

    // Stopped, the same range is sealed.
    OpenedDay day;
    ASSERT_TRUE(OpenDay(recordings, location, year, month, dayOfMonth, &day));
    day.sealing->setStatusCallback(Collect, nullptr);
    Lines.clear();
    EXPECT_TRUE(Seal(day.sealing.get(), runningStart + 0.5, runningStart + 1.5)) << Joined(Lines);
    EXPECT_EQ(Listed(PlainFilesPlaying(base + "/Hearing", runningStart + 0.5, runningStart + 1.5)), "");
}

}  // namespace
