/*
 * Seals the test day over a fixed time range, with success, refusals, kills and a full disk, and
 * checks that the recordings end untouched or fully sealed. A test writes a pristine day, seals a
 * copy of it, and compares checksums or asks NotSealed whether the range was converted with its
 * bytes kept. Status texts reach the global Lines through Collect, and a file operation hook
 * records disk changes into Events, so both must be cleared before a run whose output is examined.
 * The transaction file links the stages: it is written in the working directory, read back,
 * performed and then removed.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/SealingFileSteps.h"
#include "sealing/tests/SealingDay.h"
#include "sealing/tests/SealingTestSupport.h"
#include "tools/testsupport/small_disk.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using namespace sealingtest;
using testsupport::TempDir;

// Shared by the tests here because the status callback is a plain function. SetUp empties it, and
// a test that seals more than once clears it again, or the searches would also find the earlier
// run's texts.
std::vector<std::string> Lines;
void Collect(void*, const char* text) {
    Lines.push_back(text);
    if (getenv("SEAL_DEBUG")) {
        struct timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        // Whole milliseconds, padded to three digits: 12 s and 45000000 ns print as 12.045.
        fprintf(stderr, "%ld.%03ld %s\n", (long)t.tv_sec, t.tv_nsec / 1000000, text);
    }
}

// The key lives in a local vector, so its pointer is good only until this call returns.
bool Seal(KelVorakSealingSession* sealing, double start, double end, const std::string& archive = "") {
    const std::vector<uint8_t> key = TestKey();
    return sealing->sealTimeRange(start, end, key.data(), static_cast<uint32_t>(key.size()), archive);
}

// Puts each text on a line of its own, both for failure messages and for searches that do not care
// which text holds the words.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// The day written once per test; each case works on copies of it.
class SealingDay : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests may rely on layout_ and
    // pristine_ being filled.
    void SetUp() override {
        ASSERT_TRUE(WriteDay(dir_.file("Pristine"), &layout_));
        pristine_ = dir_.file("Pristine/Recordings");
        Lines.clear();
    }
    // A fresh copy of the day at name; its recordings folder.
    std::string CopyOfDay(const std::string& name) {
        // EXPECT and not ASSERT below: an ASSERT returns without a value, which a function
        // returning a string cannot do.
        const std::string root = dir_.file(name);
        EXPECT_TRUE(CopyTree(dir_.file("Pristine"), root));
        return root + "/Recordings";
    }
    // The callback is attached before the caller gets the day, so the first text of a seal is
    // collected too.
    void Open(const std::string& recordings, OpenedDay* day) {
        ASSERT_TRUE(OpenDay(recordings, day));
        day->sealing->setStatusCallback(Collect, nullptr);
    }

    // Holds the pristine day, the jobs and the archives of one test, so a checksum over its whole
    // path shows a change to any of them.
    TempDir dir_;
    DayLayout layout_;
    std::string pristine_;
};

// Three views of one successful seal: the files it leaves, the order of its status texts, and its
// progress reports. A second seal of the same range then has to be a successful run without
// effect.
TEST_F(SealingDay, ARangeCutAtBothEndsIsSealedAndEveryByteIsKept) {
    const std::string recordings = CopyOfDay("Job");
    OpenedDay day;
    Open(recordings, &day);
    std::vector<std::string> progress;
    // The lambda captures nothing so that it can serve as a function pointer; the vector travels
    // through the context argument. A call with a text is stored as that text, one without as its
    // counts, such as "2/3".
    day.sealing->setProgressCallback(
        [](void* context, const char* text, int done, int total, bool finished) {
            EXPECT_FALSE(finished);
            static_cast<std::vector<std::string>*>(context)->push_back(
                text ? text : std::to_string(done) + "/" + std::to_string(total));
        },
        &progress);
    ASSERT_TRUE(Seal(day.sealing.get(), kRangeStart, kRangeEnd)) << Joined(Lines);
    EXPECT_FALSE(day.sealing->cleanupFailed());
    // NotSealed answers with a text, and the empty one is the pass; a failure therefore prints its
    // answer.
    EXPECT_EQ(NotSealed(pristine_, recordings, kRangeStart, kRangeEnd), "");

    // The order of the status texts: video, then each channel, then the
    // transaction's five steps.
    const std::vector<std::string> expected = {
        "Starting sealing process ...", "Creating working directory ...", "Processing video files ...",
        "Processing audio files ...", "Processing audio channel 0 ...", "Processing audio channel 1 ...",
        "Creating transaction finalization file ...", "Reading back transaction finalization file ...",
        "Moving, copying, and deleting to complete sealing transaction ...", "Removing transaction finalization file ...",
        "Removing files that were copied out of working directory ...", "Removing working directory ..."};
    // Lines indented by three spaces or more are details of a stage and are left out, so the
    // comparison with the expected list is exact in order and number without depending on file
    // names.
    std::vector<std::string> stages;
    size_t sealingLines = 0;
    for (const auto& line : Lines) {
        if (line.rfind("   ", 0) != 0 && line.rfind("     - ", 0) != 0) stages.push_back(line);
        sealingLines += line.rfind("   Sealing file : \"", 0) == 0;
    }
    EXPECT_EQ(stages, expected) << Joined(Lines);
    // One video file and two channels of three audio files: 1 + 2 * 3 = 7, in step with the
    // progress counts 1/1 and 3/3 below.
    EXPECT_EQ(sealingLines, 7u);
    const std::vector<std::string> texts = {"Splitting video files ...", "Sealing video files ...", "1/1",
                                            "Splitting audio files ...", "Sealing audio files ...", "1/3", "2/3",
                                            "3/3"};
    // Only the presence of each report is checked, not its place among the others.
    for (const auto& text : texts)
        EXPECT_NE(std::find(progress.begin(), progress.end(), text), progress.end()) << text;

    // Sealing the same range again finds only sealed files: nothing changes.
    const auto sealedDay = Checksums(recordings);
    // The day is opened anew, because the first session was opened before the files were replaced
    // by sealed ones.
    OpenedDay again;
    Open(recordings, &again);
    Lines.clear();
    ASSERT_TRUE(Seal(again.sealing.get(), kRangeStart, kRangeEnd)) << Joined(Lines);
    EXPECT_EQ(Checksums(recordings), sealedDay);
}

// Each block undoes what it did to the day, so the one set of checksums taken at the start serves
// them all. A new block has to restore the day as well.
TEST_F(SealingDay, EmptyRangesVanishingFilesAndRefusalsLeaveTheDayAsItWas) {
    const std::string recordings = CopyOfDay("Job");
    const auto before = Checksums(recordings);
    const std::string work = recordings + "/" + KelVorakSealingSession::kWorkingDirectoryName;
    {
        OpenedDay day;
        Open(recordings, &day);
        // A range from 1000 to 1100 seconds into the day meets no recording. That counts as
        // success, not as a failure.
        EXPECT_TRUE(Seal(day.sealing.get(), kDayStart + 1000.0, kDayStart + 1100.0)) << Joined(Lines);
        EXPECT_EQ(Checksums(recordings), before) << "a range without files changes nothing";
        EXPECT_FALSE(plat::fs::Exists(work));
    }
    {
        // A file that vanishes under the run.
        OpenedDay day;
        // Opened before the file is removed, so that the session still counts on a file that is no
        // longer on the disk.
        Open(recordings, &day);
        const std::string gone = recordings + "/" + layout_.audio[4];
        const std::string kept = testsupport::ReadWholeFile(gone);
        ASSERT_TRUE(plat::fs::RemoveFile(gone));
        Lines.clear();
        EXPECT_FALSE(Seal(day.sealing.get(), kRangeStart, kRangeEnd));
        EXPECT_EQ(Lines.back(), "FAILED!") << Joined(Lines);
        EXPECT_FALSE(plat::fs::Exists(work)) << "without a transaction file nothing is left to recover";
        // The same bytes go back under the same name, so the comparison shows that the failed run
        // changed none of the other files.
        ASSERT_TRUE(testsupport::WriteWholeFile(gone, kept));
        EXPECT_EQ(Checksums(recordings), before);
    }
    {
        // A FIFO under a recording's name inside the range, in a channel's
        // folder: it cannot be sealed, is never waited on, and the run fails
        // before anything of the day is touched.
        const std::string fifo = recordings + "/" + plat::path::Parent(layout_.audio[4]) + "/Court~" +
                                 plat::Format("%x", static_cast<unsigned>(kDayStart + 110.0)) + "~0~1~102~0.mp3";
        // Opening a FIFO for reading normally blocks until a writer comes. A seal that just opened
        // it would hang the test instead of failing it.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        OpenedDay day;
        Open(recordings, &day);
        Lines.clear();
        EXPECT_FALSE(Seal(day.sealing.get(), kRangeStart, kRangeEnd));
        EXPECT_EQ(Lines.back(), "FAILED!") << Joined(Lines);
        EXPECT_NE(Joined(Lines).find(fifo + "\" is not a file."), std::string::npos) << Joined(Lines);
        EXPECT_FALSE(plat::fs::Exists(work));
        // The FIFO was not there when the first checksums were taken, so it has to go before they
        // are compared.
        ASSERT_EQ(unlink(fifo.c_str()), 0);
        EXPECT_EQ(Checksums(recordings), before);
    }
    {
        // Another process's operation, then a working directory left behind.
        OpenedDay day;
        Open(recordings, &day);
        {
            // The inner scope ends the lock before the working directory is made. The second
            // refusal then comes from that folder alone, and the two are told apart by their
            // texts.
            LockHolder other(recordings);
            ASSERT_TRUE(other.held());
            Lines.clear();
            EXPECT_FALSE(Seal(day.sealing.get(), kRangeStart, kRangeEnd));
            EXPECT_NE(Joined(Lines).find("Another sealing"), std::string::npos) << Joined(Lines);
        }
        ASSERT_TRUE(plat::fs::MakeFolder(work));
        Lines.clear();
        EXPECT_FALSE(Seal(day.sealing.get(), kRangeStart, kRangeEnd));
        EXPECT_NE(Joined(Lines).find("Recover Sealing Session"), std::string::npos) << Joined(Lines);
        EXPECT_EQ(Lines.back(), "FAILED!");
        ASSERT_TRUE(plat::fs::RemoveFolder(work));
        EXPECT_EQ(Checksums(recordings), before);
    }
}

TEST_F(SealingDay, AnArchiveAtOrAroundTheSessionIsRefusedAndThePlanNamesThePartlyCoveredCopies) {
    const std::string recordings = CopyOfDay("Job");
    const std::string root = plat::path::Parent(recordings);
    // The link has another name but leads to the session's folder, so comparing the paths as text
    // would let it through.
    ASSERT_EQ(symlink(root.c_str(), dir_.file("link").c_str()), 0);
    // Taken over the whole temporary directory, so that a refused archive folder created on the
    // way, such as Archive under the session, would show up too.
    const auto before = Checksums(dir_.path());
    OpenedDay day;
    Open(recordings, &day);
    // In order: the session's folder, its recordings, a folder inside it that does not exist, the
    // folder around it, a link to it, and a path that leaves by ".." and comes back in.
    for (const std::string& archive : {root, recordings, root + "/Archive", dir_.path(), dir_.file("link"),
                                       root + "/../Job/Recordings/000"}) {
        Lines.clear();
        EXPECT_FALSE(Seal(day.sealing.get(), kRangeStart, kRangeEnd, archive)) << archive;
        EXPECT_NE(Joined(Lines).find("is, holds or lies inside the session"), std::string::npos) << Joined(Lines);
        EXPECT_EQ(Lines.back(), "FAILED!");
    }
    EXPECT_EQ(Checksums(dir_.path()), before);

    // An archive of its own holding copies of every file.
    const std::string archive = dir_.file("Archive");
    ASSERT_TRUE(CopyTree(pristine_, archive + "/Recordings"));
    ASSERT_TRUE(plat::fs::CreateDirectories(archive + "/Databases"));
    // The range starts inside the first file of each channel and ends inside the last, and it cuts
    // the video. Files 1 and 4 lie wholly within the range, so they are not in the list.
    std::vector<std::string> partly;
    for (const std::string& file : {layout_.audio[0], layout_.audio[2], layout_.audio[3], layout_.audio[5],
                                    layout_.video})
        partly.push_back(archive + "/Recordings/" + file);
    auto listed = day.sealing->archiveCopiesLosingPlainPortions(kRangeStart, kRangeEnd, archive);
    // Both lists are sorted because the order of the answer is not part of what is checked.
    std::sort(listed.begin(), listed.end());
    std::sort(partly.begin(), partly.end());
    EXPECT_EQ(listed, partly);

    Lines.clear();
    ASSERT_TRUE(Seal(day.sealing.get(), kRangeStart, kRangeEnd, archive)) << Joined(Lines);
    EXPECT_EQ(NotSealed(pristine_, recordings, kRangeStart, kRangeEnd), "");
    // Checksums gives a folder the word "folder" in place of a hash, so any other value is a file
    // that is still in the archive. The folders themselves may stay.
    std::map<std::string, std::string> left = Checksums(archive + "/Recordings");
    for (const auto& [name, hash] : left)
        EXPECT_EQ(hash, "folder") << name << ": every archive copy of a sealed recording goes";
}

// The trace of every change to the disk during a seal.
struct Event {
    plat::fs::FileOperation operation;
    // The target is the second name of an operation that has one, such as a rename; it is empty
    // for the others.
    std::string path, target;
};
std::vector<Event> Events;
// Has to be set before the hook is installed, since TraceChange recognizes the removal of the
// transaction file by this exact path.
std::string TransactionPath;
// The lists of the transaction as they stood on the disk when its file was about to be removed;
// PerformedRead tells whether they could be read.
SealingTransaction Performed;
bool PerformedRead = false;
std::mutex EventsMutex;  // files are sealed on several threads
// The hook runs before the change it is told of, and returning 0 lets that change go ahead. That
// makes the unlink of the transaction file the last moment to read it. The mutex is not recursive,
// so the read under the lock must not itself make a change that calls this hook.
int TraceChange(plat::fs::FileOperation operation, const std::string& path, const std::string& target) {
    std::lock_guard<std::mutex> lock(EventsMutex);
    if (operation == plat::fs::FileOperation::Unlink && path == TransactionPath) {
        std::string reason;
        PerformedRead = KelVorakSealingSession::readEncryptionCompleteFile(path, &Performed, &reason);
    }
    Events.push_back({operation, path, target});
    return 0;
}

// Compares text only. The added slash keeps "/rec2" from counting as inside "/rec", and a folder
// is not inside itself, so callers test for the folder separately where it matters.
bool Inside(const std::string& path, const std::string& folder) { return path.rfind(folder + "/", 0) == 0; }

// Over the day with the recorder's mix and the speech-recognition copies:
// their pieces are as durable as the channels' before anything goes.
TEST_F(SealingDay, NothingInTheRecordingsIsRemovedOrRenamedBeforeWhatReplacesItIsDurable) {
    using plat::fs::FileOperation;
    ASSERT_TRUE(WriteDayWithMixAndCopies(dir_.file("Job")));
    const std::string recordings = dir_.file("Job/Recordings");
    const std::string work = recordings + "/" + KelVorakSealingSession::kWorkingDirectoryName;
    TransactionPath = work + "/" + KelVorakSealingSession::kSealingTransactionFileName;
    OpenedDay day;
    Open(recordings, &day);
    Events.clear();
    PerformedRead = false;
    plat::fs::SetFileOperationHookForTesting(TraceChange);
    // The result is kept and checked only after the hook is taken off; an ASSERT here would leave
    // the test with the hook still installed for those that follow.
    const bool sealed = Seal(day.sealing.get(), kRangeStart, kRangeEnd);
    plat::fs::SetFileOperationHookForTesting(nullptr);
    ASSERT_TRUE(sealed) << Joined(Lines);
    ASSERT_TRUE(PerformedRead);

    // The first change in the recordings outside the working directory.
    const auto destructive = [&](const Event& e) {
        // Outside means in the recordings but neither the working directory nor anything in it. An
        // unlink counts by its path, a rename by either end: moving a sealed file from the working
        // directory to a channel's folder counts through its target.
        const bool outside = Inside(e.path, recordings) && !Inside(e.path, work) && e.path != work;
        return (e.operation == FileOperation::Unlink && outside) ||
               (e.operation == FileOperation::Rename && (outside || (Inside(e.target, recordings) &&
                                                                     !Inside(e.target, work))));
    };
    size_t first = 0;
    while (first < Events.size() && !destructive(Events[first])) ++first;
    // With no such change the index would equal the size of the trace, and the checks of what
    // comes before it would prove nothing about order.
    ASSERT_LT(first, Events.size());
    // A file of the working directory is durable when it was fsynced, or
    // renamed into place from a file that was.
    const auto durable = [&](const std::string& file) {
        // Gives the index of the event that made the file durable under its final name: its own
        // fsync, or the rename that followed the fsync of its former name. Without one the answer
        // is the size of the trace, which is above first and so fails the check.
        for (size_t i = 0; i < first; ++i) {
            if (Events[i].operation == FileOperation::SyncFile && Events[i].path == file) return i;
            if (Events[i].operation == FileOperation::Rename && Events[i].target == file)
                for (size_t j = 0; j < i; ++j)
                    if (Events[j].operation == FileOperation::SyncFile && Events[j].path == Events[i].path) return i;
        }
        return Events.size();
    };
    size_t lastWorkChange = 0;
    std::vector<std::string> files = {TransactionPath};
    // The sources of moves and copies are what replaces the originals, so each of them has to be
    // durable before the first original goes.
    for (const auto* list : {&Performed.videoMoves, &Performed.audioMoves, &Performed.videoCopies,
                             &Performed.audioCopies})
        for (const auto& entry : *list) files.push_back(entry.source);
    // The delete lists name originals as well as leftovers in the working directory; only the
    // latter are files the seal wrote.
    for (const auto* list : {&Performed.videoDeletes, &Performed.audioDeletes})
        for (const auto& path : *list)
            if (Inside(path, work)) files.push_back(path);
    EXPECT_EQ(files.size(), 1u + 16u + 12u + 1u)
        << "the transaction file, 16 sealed files, 12 outside parts (the channels', the video's, the mix's and the "
           "speech-recognition copies') and the video's inside part (an MP3 file's inside piece is sealed straight "
           "from the original)";
    for (const std::string& file : files) {
        const size_t at = durable(file);
        EXPECT_LT(at, first) << file << " is not durable before the first change of the recordings";
        // A file that was never durable is left out, or its index, the size of the trace, would
        // push the search for the folder's flush past the end.
        if (at < first) lastWorkChange = std::max(lastWorkChange, at);
    }
    // One flush per file and one per folder and batch, not one per step: no
    // file of the working directory is flushed twice, and its folder once
    // for each batch of files (the video's parts, the audio's, the sealed
    // files of each, the transaction file, the copies' folder).
    std::map<std::string, int> fileSyncs;
    int folderSyncs = 0;
    for (size_t i = 0; i < first; ++i) {
        if (Events[i].operation == FileOperation::SyncFile && Inside(Events[i].path, work)) ++fileSyncs[Events[i].path];
        if (Events[i].operation == FileOperation::SyncFolder && Events[i].path == work) ++folderSyncs;
    }
    for (const auto& [path, count] : fileSyncs) EXPECT_EQ(count, 1) << path << " is flushed " << count << " times";
    // An upper bound with some room, not the exact number of batches.
    EXPECT_LE(folderSyncs, 8) << "the working directory is flushed per file, not per batch";
    bool folderSynced = false;
    // The search starts after the last file became durable. An fsync of a file does not cover its
    // name in the folder, so an earlier flush of the folder would not do.
    for (size_t i = lastWorkChange + 1; i < first; ++i)
        folderSynced = folderSynced || (Events[i].operation == FileOperation::SyncFolder && Events[i].path == work);
    EXPECT_TRUE(folderSynced) << "the working directory is flushed after its last file and before the recordings change";

    // Every folder the transaction changed is flushed before the transaction
    // file goes.
    size_t removal = 0;
    while (removal < Events.size() &&
           !(Events[removal].operation == FileOperation::Unlink && Events[removal].path == TransactionPath))
        ++removal;
    ASSERT_LT(removal, Events.size());
    for (size_t i = first; i < removal; ++i) {
        if (Events[i].operation != FileOperation::Unlink && Events[i].operation != FileOperation::Rename &&
            Events[i].operation != FileOperation::Link)
            continue;
        // A rename changes the folders at both ends, so a move out of the working directory asks
        // for a flush of that folder and of the destination's.
        for (const std::string& changed : {Events[i].path, Events[i].target}) {
            if (changed.empty()) continue;
            const std::string folder = plat::path::Parent(changed);
            bool flushed = false;
            // Only a flush after the change counts; one before it says nothing about the new state
            // of the folder.
            for (size_t j = i + 1; j < removal; ++j)
                flushed = flushed || (Events[j].operation == FileOperation::SyncFolder && Events[j].path == folder);
            EXPECT_TRUE(flushed) << folder << " is not flushed after " << plat::fs::FileOperationName(Events[i].operation)
                                 << " " << changed;
        }
    }

    // Performing the completed transaction again succeeds and changes nothing.
    const auto sealedDay = Checksums(recordings);
    // The seal removed its working directory, so it is made again for the same transaction. The
    // sources are gone by now, and the run has to accept destinations that already hold the right
    // bytes. The hook is off, so removing this file does not touch Performed.
    ASSERT_TRUE(plat::fs::MakeFolder(work));
    std::string path;
    ASSERT_TRUE(KelVorakSealingSession::createEncryptionCompleteFile(work, Performed, &path));
    SealingTransaction again;
    std::string reason;
    ASSERT_TRUE(KelVorakSealingSession::readEncryptionCompleteFile(path, &again, &reason)) << reason;
    EXPECT_EQ(again, Performed);
    std::string conflict;
    EXPECT_TRUE(KelVorakSealingSession::completeSealingTransaction(again, nullptr, nullptr, &conflict)) << conflict;
    EXPECT_TRUE(KelVorakSealingSession::removeEncryptionCompleteFile(work));
    EXPECT_TRUE(plat::fs::RemoveFolder(work));
    EXPECT_EQ(Checksums(recordings), sealedDay);
}

// Steps are started in rising order until one reports that its seal finished; the lowest such step
// is the end of the seal. Each process gets its step number, the pristine day, a place to work and
// the file for its outcome, and the outcomes are judged together at the end.
TEST_F(SealingDay, ASealKilledAtEveryStepLosesNoByteAndEndsUntouchedOrSealed) {
    // The steps run side by side, each in a process of its own, on a memory
    // file system where there is one (a kill leaves what the page cache
    // holds, which a flush would not change).
    std::string place = dir_.file("runs");
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
    // X's. If it fails, the runs stay in the test's own directory.
    char shm[] = "/dev/shm/tamberlo-seal-kill-XXXXXX";
    if (plat::fs::IsDirectory("/dev/shm") && mkdtemp(shm)) place = shm;
    ASSERT_TRUE(plat::fs::CreateDirectories(place));
    // hardware_concurrency may answer 0 when the number is unknown, which gives 2 workers here; 4
    // stays 4, and 32 becomes 8.
    const int workers = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 8);
    // The steps keep the sanitizers' checks but not their leak scan at exit
    // and long allocation histories, which would be most of a step's time.
    std::vector<std::string> variables;
    // The old ASAN_OPTIONS is left out of the copy so that the variable is not there twice. Its
    // value is kept in front of the added options: "a=1" becomes "a=1:detect_leaks=0:..." and so
    // on.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) variables.push_back(*e);
    const char* asan = getenv("ASAN_OPTIONS");
    variables.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                        "detect_leaks=0:malloc_context_size=2:quarantine_size_mb=16");
    std::vector<char*> stepEnvironment;
    // These pointers lead into the strings of variables, which must not grow or change from here
    // on. The closing null ends the list for posix_spawn.
    for (auto& v : variables) stepEnvironment.push_back(v.data());
    stepEnvironment.push_back(nullptr);
    std::map<int, std::string> outcomes;
    std::map<pid_t, int> running;
    // A last of 0 means that no step has finished its seal yet.
    int next = 1, last = 0;
    // Once a step has finished no new ones start, but those still running are waited for: one of
    // them may be a lower step that finished too, and none may be using the folder when it is
    // removed.
    while ((last == 0 && next < 2000) || !running.empty()) {
        while (last == 0 && static_cast<int>(running.size()) < workers && next < 2000) {
            // A fresh small process per step (a fork of this one would copy
            // all of its memory).
            const int step = next++;
            const std::string program = testsupport::BuildTreeFile(SEAL_STEP_PATH);
            const std::vector<std::string> args = {program, std::to_string(step), dir_.file("Pristine"), place,
                                                   place + "/outcome" + std::to_string(step)};
            // The pointers lead into args, which therefore has to live until posix_spawn has
            // returned.
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            pid_t pid = -1;
            ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), stepEnvironment.data()), 0)
                << program;
            running[pid] = step;
        }
        int status = 0;
        // Takes whichever child ends first, so the map from process to step is needed to know
        // whose outcome to read. The test must have no other children at this point.
        const pid_t done = wait(&status);
        ASSERT_GT(done, 0);
        const int step = running[done];
        running.erase(done);
        outcomes[step] = testsupport::ReadWholeFile(place + "/outcome" + std::to_string(step));
        // Children end in any order: if step 123 reports first and step 121 after it, last goes
        // from 123 down to 121.
        if (outcomes[step].rfind("finished", 0) == 0 && (last == 0 || step < last)) last = step;
    }
    // Done before the first check of the results, since a folder under /dev/shm is not in the
    // test's own directory and a failed ASSERT would leave it behind.
    RemoveTree(place);
    ASSERT_GT(last, 0) << "the seal ends within 2000 steps";
    int untouched = 0, sealed = 0;
    for (const auto& [step, outcome] : outcomes) {
        // Steps above the last were already under way when the end became known, and they say
        // nothing about a kill.
        if (step > last) continue;
        EXPECT_TRUE(outcome == "killed untouched" || outcome == "killed sealed" || outcome == "finished sealed")
            << "killed at step " << step << ": " << outcome;
        untouched += outcome == "killed untouched";
        sealed += outcome == "killed sealed";
        // Steps were started without gaps, so the one before is in the map. The change from
        // untouched to sealed may happen only once along the steps.
        if (step > 1 && outcomes[step - 1] == "killed sealed") {
            EXPECT_NE(outcome, "killed untouched") << "step " << step << ": once sealed, always sealed";
        }
    }
    // Both bounds make sure that kills landed on either side of the point where the seal becomes
    // final.
    EXPECT_GT(untouched, 10);
    EXPECT_GT(sealed, 10);
    // The finished step is the one added: 100 untouched and 60 sealed after a kill make 161 steps.
    std::printf("%d steps: %d ended untouched, %d sealed\n", last, untouched, sealed + 1);
}

// Starts from one valid transaction file, which has to read back equal, and spoils it in one way
// at a time. A refusal is then due to that fault alone.
TEST_F(SealingDay, TransactionFilesWithAnyFaultAreRefusedWithNothingTouched) {
    const std::string recordings = CopyOfDay("Job");
    const std::string work = recordings + "/" + KelVorakSealingSession::kWorkingDirectoryName;
    const std::string archive = dir_.file("Archive");
    ASSERT_TRUE(plat::fs::CreateDirectories(archive + "/Recordings"));
    ASSERT_TRUE(plat::fs::MakeFolder(work));
    // A transaction as a seal of channel 0's first file writes it.
    ASSERT_TRUE(testsupport::WriteWholeFile(work + "/a.mp3", "before"));
    ASSERT_TRUE(testsupport::WriteWholeFile(work + "/b.sealedAudio", "sealed"));
    const std::string original = recordings + "/" + layout_.audio[0];
    const std::string folder = plat::path::Parent(original);
    // Has the form of a SHA-256 in hex but is not the hash of either file. The reader still
    // accepts the entry, so it checks the form and leaves the bytes to the run.
    const std::string sha(64, 'A');
    SealingTransaction lists;
    lists.archiveRoot = archive;
    lists.audioDeletes = {original, work + "/b.mp3"};
    // The size 6 is the length of "before", and likewise of "sealed" in the move below.
    lists.audioCopies = {{work + "/a.mp3", folder + "/a.mp3", 6, sha}};
    lists.audioMoves = {{work + "/b.sealedAudio", folder + "/b.sealedAudio", 6, sha}};
    lists.archivedDeletes = {archive + "/Recordings/" + layout_.audio[0]};
    std::string path, reason;
    ASSERT_TRUE(KelVorakSealingSession::createEncryptionCompleteFile(work, lists, &path));
    const std::string text = testsupport::ReadWholeFile(path);
    EXPECT_EQ(text.find("<?xml"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // An empty list is written with a count of 0 and not left out, which lets the reader tell it
    // from a missing one.
    EXPECT_NE(text.find("\n    <VideoFilesToDelete count=\"0\" />\n"), std::string::npos) << text;
    SealingTransaction read;
    ASSERT_TRUE(KelVorakSealingSession::readEncryptionCompleteFile(path, &read, &reason)) << reason;
    EXPECT_EQ(read, lists);

    // Changes the first match only. A text that is not found is reported, since the unchanged file
    // would be valid and its case would test nothing.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string changed = text;
        const size_t at = changed.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) changed.replace(at, from.size(), to);
        return changed;
    };
    const std::string channel = plat::path::Parent(layout_.audio[0]);
    // Each pair is a label for the failure message and the content to refuse.
    const std::vector<std::pair<const char*, std::string>> faults = {
        {"truncated", text.substr(0, text.size() / 2)},
        {"empty", ""},
        {"a list missing", replaced("<ArchivedFilesToDelete count=\"1\">", "<Archived count=\"1\">")},
        {"an entry without destination", replaced(" destination=\"", " target=\"")},
        {"an empty destination", replaced("destination=\"" + folder + "/a.mp3\"", "destination=\"\"")},
        {"an entry without its hash", replaced(" sha256=\"" + sha + "\"", "")},
        {"a count that differs", replaced("<AudioFilesToDelete count=\"2\">", "<AudioFilesToDelete count=\"1\">")},
        {"no count", replaced("<AudioFilesToMove count=\"1\">", "<AudioFilesToMove>")},
        {"a path outside the roots", replaced(">" + original + "<", ">/etc/x.mp3<")},
        {"a path with ..", replaced(">" + original + "<", ">" + recordings + "/" + channel + "/../" + layout_.audio[0] + "<")},
        {"a relative path", replaced(">" + original + "<", ">Recordings/x.mp3<")},
        {"a wrong extension", replaced(">" + original + "<", ">" + folder + "/x.txt<")},
        {"a move out of the working directory", replaced("source=\"" + work + "/b.sealedAudio\"",
                                                          "source=\"" + folder + "/b.sealedAudio\"")},
        {"a move into the working directory", replaced("destination=\"" + folder + "/b.sealedAudio\"",
                                                        "destination=\"" + work + "/c/b.sealedAudio\"")},
        {"a destination under another name", replaced("destination=\"" + folder + "/a.mp3\"",
                                                       "destination=\"" + folder + "/other.mp3\"")},
        {"an archive deletion outside the archive", replaced(">" + archive + "/", ">" + dir_.path() + "/")},
        {"an archive deletion not laid out as the archive is",
         replaced(">" + archive + "/Recordings/", ">" + archive + "/")},
        {"a copy into another kind of file", replaced(folder + "/a.mp3\"", folder + "/a.mix\"")},
        {"an archive root inside the session", replaced("ArchiveRoot=\"" + archive, "ArchiveRoot=\"" + recordings)},
        {"another root element", replaced("EncryptionComplete", "DecryptionComplete")},
        {"an entry of another name", replaced("<File>" + original, "<Entry>" + original)},
    };
    const auto before = Checksums(dir_.path());
    for (const auto& [what, bad] : faults) {
        ASSERT_TRUE(testsupport::WriteWholeFile(path, bad)) << what;
        SealingTransaction refused;
        // Cleared each time, so that a reason found afterwards comes from this read and not from
        // the case before.
        reason.clear();
        EXPECT_FALSE(KelVorakSealingSession::readEncryptionCompleteFile(path, &refused, &reason)) << what;
        EXPECT_FALSE(reason.empty()) << what;
        // A refused file must not leave half-read lists behind that a caller could go on to
        // perform.
        EXPECT_EQ(refused, SealingTransaction()) << what;
    }
    // The valid text goes back first, because the checksums were taken while the file held it.
    ASSERT_TRUE(testsupport::WriteWholeFile(path, text));
    EXPECT_EQ(Checksums(dir_.path()), before) << "reading changes nothing";

    // A destination that holds other bytes stops the run and keeps the rest.
    ASSERT_TRUE(testsupport::WriteWholeFile(folder + "/a.mp3", "other bytes"));
    std::string conflict;
    const auto beforeRun = Checksums(recordings);
    lists.audioDeletes = {work + "/b.mp3"};
    EXPECT_FALSE(KelVorakSealingSession::completeSealingTransaction(lists, nullptr, nullptr, &conflict));
    EXPECT_NE(conflict.find(folder + "/a.mp3"), std::string::npos) << conflict;
    // The working directory lies inside the recordings, so this also shows that the files waiting
    // to be copied and moved are still there.
    EXPECT_EQ(Checksums(recordings), beforeRun);
}

// Fills a small disk during the seal itself: the day fits, but the working files beside it do not.
TEST_F(SealingDay, ASealOntoADiskThatFillsFailsWithEveryOriginalInPlace) {
    uint64_t total = 0;
    std::vector<std::string> files = layout_.audio;
    files.push_back(layout_.video);
    for (const auto& file : files) {
        uint64_t size = 0;
        ASSERT_TRUE(plat::fs::FileSize(pristine_ + "/" + file, &size));
        total += size;
    }
    // Declared before the opened day, so it is destroyed after it and the session never outlives
    // the disk its files are on.
    testsupport::SmallDisk disk;
    std::string why;
    // The copied day takes about total bytes, which leaves at most total + 64 KiB for the seal:
    // with 10 MiB of media the disk has 20 MiB + 64 KiB, and about half is free. Where no such
    // disk can be mounted the test is skipped, not failed.
    if (!disk.Mount(dir_.file("disk"), 2 * total + 64 * 1024, &why)) GTEST_SKIP() << why;
    const std::string root = disk.Folder() + "/Job";
    ASSERT_TRUE(CopyTree(dir_.file("Pristine"), root));
    const std::string recordings = root + "/Recordings";
    const auto before = Checksums(recordings);
    OpenedDay day;
    Open(recordings, &day);
    EXPECT_FALSE(Seal(day.sealing.get(), kRangeStart, kRangeEnd)) << total << " bytes of media, " << disk.FreeBytes() << " free";
    // An ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(Lines.back(), "FAILED!") << Joined(Lines);
    EXPECT_EQ(Checksums(recordings), before) << Joined(Lines);
    EXPECT_FALSE(plat::fs::Exists(recordings + "/" + KelVorakSealingSession::kWorkingDirectoryName));
}

}  // namespace
