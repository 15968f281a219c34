/*
 * Runs copyTimeRange of a sealing session against a small recorded day and judges it by what is on
 * disk and by the last status line. The fixture writes the day into a temporary folder, opens it
 * and builds the sealing session over its decoders; the tests then compare maps of relative path
 * to content hash taken around an operation. They cover a good copy, refused targets, a held lock,
 * a leftover working directory, a blocked folder, a copy ended at successive file steps and a disk
 * that fills up. Status lines collect in one global, cleared where a single operation is to be
 * judged.
 */
#include <cryptopp/sha.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/AudioDecoder.h"
#include "CommonLibrary/audioVideo/hxv/HxvCompressedVideoFile.h"
#include "CommonLibrary/audioVideo/hxv/VideoDecoder.h"
#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"
#include "CommonLibrary/audioVideo/session/AudioDecoderGroup.h"
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "CommonLibrary/audioVideo/tests/Mp3Fixtures.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/PieceVerification.h"
#include "sealing/SealingFileSteps.h"
#include "sealing/tests/SealingTestSupport.h"
#include "tools/testsupport/small_disk.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using testsupport::TempDir;

// This is 10:00 UTC, so the offsets of a few minutes added below stay on the UTC date the sessions
// are opened with.
constexpr double kDayStart = 1713780000.0;  // 2024-04-22

// Every file below folder with its content's hash, relative paths as keys.
void Checksums(const std::string& folder, const std::string& prefix, std::map<std::string, std::string>* out) {
    // The result is not looked at, so a target that a stopped copy has not made yet counts as an
    // empty tree. Folders get no entry of their own; a test that cares about an empty folder has
    // to ask for its path directly.
    std::vector<plat::fs::DirEntry> entries;
    plat::fs::ListDirectory(folder, &entries);
    for (const auto& e : entries) {
        const std::string path = plat::path::Join(folder, e.name);
        if (e.isDirectory) {
            Checksums(path, prefix + e.name + "/", out);
            continue;
        }
        const std::string bytes = testsupport::ReadWholeFile(path);
        uint8_t digest[32];
        CryptoPP::SHA256().CalculateDigest(digest, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        (*out)[prefix + e.name] = std::string(reinterpret_cast<char*>(digest), 32);
    }
}

// A global, because Collect ignores its context argument. Lines.back() needs at least one line;
// where it is only streamed after an assertion, gtest evaluates it on failure alone.
std::vector<std::string> Lines;
void Collect(void*, const char* text) { Lines.push_back(text); }

// A recorded day: two channels and a video of two minutes, and a sealed file
// in channel 1 inside the range; its decoders as the player holds them.
class CopyDay : public ::testing::Test {
protected:
    // The audio runs from 100 to 220 s after kDayStart, and 240 frames at 2 per second give the
    // video the same 120 seconds. A failed ASSERT here ends SetUp and gtest then skips the test
    // body, so the tests use the members without checking them for null.
    void SetUp() override {
        root_ = dir_.file("Job");
        recordings_ = root_ + "/Recordings";
        ASSERT_TRUE(plat::fs::CreateDirectories(recordings_));
        mediatest::EngineRecording recording(recordings_, "Court", 2, false);
        ASSERT_TRUE(recording.Start(kDayStart + 100.0));
        ASSERT_TRUE(recording.Append(120.0));
        ASSERT_TRUE(recording.Stop());
        audio_ = recording.Paths();
        video_ = WriteRecorderVideo(recordings_, kDayStart + 100.0, 2.0, 240,
                                    [](int i) { return PlainJpeg(32, 24, 30 + (i * 7) % 200); });
        // The sealed file goes beside channel 1's recording and has to be on disk before
        // enumerateMediaFiles lists the day.
        const std::string channel1 = plat::path::Parent(audio_[1]);
        sealed_ = plat::path::Join(channel1, "Court~6626a6ea~0~1~102~0.sealedAudio");
        ASSERT_TRUE(mediatest::WriteSealedFile(sealed_, "Court~6626a6ea~0~1~102~0.mp3", kDayStart + 225.0,
                                               kDayStart + 240.0, 1000));
        day_ = std::make_unique<KelVorakSession>(recordings_, "Court", 2024, 4, 22);
        ASSERT_TRUE(day_->enumerateMediaFiles());
        AudioDecoderGroup* group = nullptr;
        VideoDecoder* video = nullptr;
        ASSERT_TRUE(day_->createAudioDecoderGroupForSession(&group, 0.144f));
        ASSERT_TRUE(day_->createVideDecoderForSession(&video));
        // The session hands out raw pointers, which the fixture owns from here on. The sealing
        // session is built on the same raw pointers and does not get the owning ones.
        group_.reset(group);
        videoDecoder_.reset(video);
        sealing_ = std::make_unique<KelVorakSealingSession>(group, video, day_.get());
        Lines.clear();
        sealing_->setStatusCallback(Collect, nullptr);
    }

    // Members are destroyed in reverse order of declaration: the sealing session first, then the
    // decoders and the day it was given, and the temporary folder last. Keep this order when
    // adding members.
    TempDir dir_;
    std::string root_, recordings_, sealed_;
    std::vector<std::string> audio_;
    RecordedVideo video_;
    std::unique_ptr<KelVorakSession> day_;
    std::unique_ptr<AudioDecoderGroup> group_;
    std::unique_ptr<VideoDecoder> videoDecoder_;
    std::unique_ptr<KelVorakSealingSession> sealing_;
};

// The range of 130 to 170 s lies inside the recorded 100 to 220 s, so both ends of each copied
// file come from a cut. The copy is then opened by a second KelVorakSession, which shows that its
// folders and names are enough to stand alone.
TEST_F(CopyDay, ACopiedRangeOpensAsASessionOfItsOwnAndTheSourceStaysAsItWas) {
    std::map<std::string, std::string> before, after;
    Checksums(root_, "", &before);
    const double start = kDayStart + 130.0, end = kDayStart + 170.0;
    const std::string target = dir_.file("Copy");
    ASSERT_TRUE(sealing_->copyTimeRange(start, end, target, false)) << Lines.back();
    Checksums(root_, "", &after);
    EXPECT_EQ(after.erase("Recordings.lock"), 1u) << "the operation's lock file, left beside Recordings";
    EXPECT_EQ(before, after) << "the session's tree is never changed";
    EXPECT_TRUE(plat::fs::IsDirectory(target + "/Databases"));

    KelVorakSession copy(target + "/Recordings", "Court", 2024, 4, 22);
    ASSERT_TRUE(copy.enumerateMediaFiles());
    ASSERT_EQ(copy.getChannelCount(), 2u);
    for (unsigned channel = 0; channel < 2; ++channel) {
        const auto files = copy.getAudioFiles(channel);
        ASSERT_EQ(files.size(), 1u) << "no sealed file is copied";
        // The copy is a piece of the source's bytes covering the whole range.
        std::string reason;
        EXPECT_TRUE(sealing::VerifyMp3Pieces(audio_[channel], files, false, &reason)) << reason;
        AudioDecoderGroup* group = nullptr;
        ASSERT_TRUE(copy.createAudioDecoderGroupForSession(&group, 0.144f));
        std::unique_ptr<AudioDecoderGroup> owned(group);
        std::list<CompressedAudioFile*> inRange;
        group->getDecoder(static_cast<int>(channel))->getAllFilesInTimeRange(start, end, &inRange, false);
        ASSERT_EQ(inRange.size(), 1u);
        // The piece may reach beyond the range but not fall short of it: it has to begin by 130 s
        // and to last until at least 169.999 s.
        EXPECT_LE(inRange.front()->getStartTime(), start + 1e-6);
        EXPECT_GE(inRange.front()->getEndTime(), end - 0.001);
    }
    const auto videos = copy.getVideoFiles();
    ASSERT_EQ(videos.size(), 1u);
    HxvCompressedVideoFile original(video_.path.c_str()), copied(videos[0].c_str());
    std::string reason;
    EXPECT_TRUE(sealing::VerifyVideoPieces(&original, {&copied}, false, &reason)) << reason;
    std::vector<double> times;
    ASSERT_TRUE(sealing::VideoFrameTimes(&copied, &times));
    EXPECT_LE(times.front(), start + 1e-6);
    // A frame stands for half a second at 2 frames per second, so a last frame at 169.5 s still
    // covers the range up to 170 s.
    EXPECT_GE(times.back() + 0.5, end - 1e-6);
    for (const auto& line : Lines) EXPECT_EQ(line.find("sealedAudio"), std::string::npos) << line;
}

// The targets name the session's folder, places inside it and the folder that holds it, partly
// through a symbolic link or "..". Comparing the paths as text would let "link/Copy" and "/../Job"
// through, so the refusal has to work on resolved paths.
TEST_F(CopyDay, ATargetThatIsInsideOrHoldsTheSessionIsRefusedWithNothingWritten) {
    ASSERT_EQ(symlink(root_.c_str(), dir_.file("link").c_str()), 0);
    std::map<std::string, std::string> before, after;
    Checksums(dir_.path(), "", &before);
    for (const std::string& target : {root_, root_ + "/Recordings/Copy", root_ + "/NewCopy", dir_.path(),
                                      dir_.file("link"), dir_.file("link/Copy"), root_ + "/../Job"}) {
        Lines.clear();
        EXPECT_FALSE(sealing_->copyTimeRange(kDayStart + 130.0, kDayStart + 170.0, target, false)) << target;
        ASSERT_FALSE(Lines.empty());
        EXPECT_NE(Lines.back().find("Please choose another folder"), std::string::npos) << Lines.back();
    }
    // Unlike in the test above, no Recordings.lock is taken out of the map: the refusal has to
    // come before the lock file is made.
    Checksums(dir_.path(), "", &after);
    EXPECT_EQ(before, after);
    // Asked separately, because an empty NewCopy folder would not show in the maps.
    EXPECT_FALSE(plat::fs::Exists(root_ + "/NewCopy"));
}

TEST_F(CopyDay, AnotherProcessHoldingTheRecordingsOrALeftoverWorkingDirectoryRefusesTheCopy) {
    const std::string target = dir_.file("Copy");
    {
        // The holder lives in a block of its own, so that it is gone before the last copy of this
        // test, which has to succeed.
        sealingtest::LockHolder other(recordings_);
        ASSERT_TRUE(other.held());
        EXPECT_FALSE(sealing_->copyTimeRange(kDayStart + 130.0, kDayStart + 170.0, target, false));
        EXPECT_NE(Lines.back().find("Another sealing"), std::string::npos) << Lines.back();
        EXPECT_FALSE(plat::fs::Exists(target));
    }
    std::string work;
    // An empty working directory is enough to stand for an interrupted session. Once it is removed
    // the same call goes through, which shows that the refusal came from the directory and left
    // nothing behind that blocks a later copy.
    ASSERT_TRUE(sealing_->createWorkingDirectory(&work));
    Lines.clear();
    EXPECT_FALSE(sealing_->copyTimeRange(kDayStart + 130.0, kDayStart + 170.0, target, false));
    EXPECT_NE(Lines.back().find("Recover Sealing Session"), std::string::npos) << Lines.back();
    EXPECT_FALSE(plat::fs::Exists(target));
    ASSERT_TRUE(sealing_->removeWorkingDirectory());
    EXPECT_TRUE(sealing_->copyTimeRange(kDayStart + 130.0, kDayStart + 170.0, target, true)) << Lines.back();
    EXPECT_TRUE(plat::fs::IsDirectory(target + "/Recordings/000/20240422")) << "made also without video";
}

TEST_F(CopyDay, AFolderThatCannotBeMadeIsNamedAmongTheFailures) {
    const std::string target = dir_.file("Copy");
    ASSERT_TRUE(plat::fs::CreateDirectories(target + "/Recordings"));
    // A regular file in the place of the channel's folder makes creating "001/20240422" fail
    // whatever rights the test runs with. The copy must report that folder, leave the file as it
    // is and go on with the other channel.
    ASSERT_TRUE(testsupport::WriteWholeFile(target + "/Recordings/001", "a file where channel 1's folder goes"));
    EXPECT_FALSE(sealing_->copyTimeRange(kDayStart + 130.0, kDayStart + 170.0, target, true));
    ASSERT_FALSE(Lines.empty());
    EXPECT_NE(Lines.back().find("Files that could not be copied:"), std::string::npos) << Lines.back();
    EXPECT_NE(Lines.back().find(target + "/Recordings/001/20240422"), std::string::npos) << Lines.back();
    EXPECT_EQ(testsupport::ReadWholeFile(target + "/Recordings/001"), "a file where channel 1's folder goes");
    KelVorakSession copy(target + "/Recordings", "Court", 2024, 4, 22);
    ASSERT_TRUE(copy.enumerateMediaFiles());
    EXPECT_EQ(copy.getAudioFiles(0).size(), 1u) << "channel 0 is copied all the same";
}

// Adds nothing to CopyDay; it gives the test below a suite name of its own.
class CopyKilledAtEveryStep : public CopyDay {};

int killAt = 0;
int stepsSeen = 0;
void KillAtStep(const char*, const std::string&) {
    // _exit ends the process on the spot, without destructors or exit handlers, much as a kill
    // would. Status 77 tells this end from 0 and 1, which the child uses for a copy that succeeded
    // or failed.
    if (++stepsSeen == killAt) _exit(77);
}

// Round k forks a child that ends at its k-th file step, each round with a target of its own. If a
// copy had 12 steps, rounds 1 to 12 would end with 77 and round 13 with 0, which stops the loop
// after its checks. The parent's session is untouched by the child and repeats the copy into the
// same target.
TEST_F(CopyKilledAtEveryStep, LeavesOnlyWholeFilesAndRunsAgainToTheEnd) {
    const double start = kDayStart + 130.0, end = kDayStart + 170.0;
    const std::string reference = dir_.file("Reference");
    ASSERT_TRUE(sealing_->copyTimeRange(start, end, reference, false)) << Lines.back();
    std::map<std::string, std::string> whole, source;
    Checksums(reference, "", &whole);
    // Taken of Recordings and not of the whole job, so the lock file beside it does not enter the
    // comparison.
    Checksums(recordings_, "", &source);
    bool finished = false;
    for (int step = 1; step < 100 && !finished; ++step) {
        const std::string target = dir_.file("Copy" + std::to_string(step));
        const pid_t pid = fork();
        if (pid == 0) {
            // Set after the fork, so the hook and its counter act in the child alone and each
            // child counts from zero. The child has to leave through _exit: returning would run
            // the rest of the test and the fixture's clean-up on the parent's folders.
            killAt = step;
            sealing::SetFileStepHookForTesting(KillAtStep);
            _exit(sealing_->copyTimeRange(start, end, target, false) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        finished = WEXITSTATUS(status) == 0;
        if (!finished) {
            ASSERT_EQ(WEXITSTATUS(status), 77) << "step " << step;
        }
        std::map<std::string, std::string> left;
        Checksums(target, "", &left);
        // What is left may be any subset of the reference's files, but each one under its final
        // name and with its full content. A temporary name fails the first check, a half-written
        // file the second.
        for (const auto& [name, hash] : left) {
            ASSERT_EQ(whole.count(name), 1u) << "step " << step << ": " << name << " is a partial or temporary file";
            EXPECT_EQ(whole[name], hash) << "step " << step << ": " << name;
        }
        std::map<std::string, std::string> now;
        Checksums(recordings_, "", &now);
        EXPECT_EQ(now, source) << "step " << step << " changed the session";
        // Running the copy again completes it.
        ASSERT_TRUE(sealing_->copyTimeRange(start, end, target, false)) << "step " << step << ": " << Lines.back();
        // Checksums adds to the map it is given, so entries from before the second copy would
        // otherwise stay in it.
        left.clear();
        Checksums(target, "", &left);
        EXPECT_EQ(left, whole) << "step " << step;
    }
    EXPECT_TRUE(finished) << "the copy ends within 100 steps";
}

class CopyOntoAFullDisk : public CopyDay {};

TEST_F(CopyOntoAFullDisk, TheFilesThatDidNotFitAreNamedAndNoPartialFileHasAFinalName) {
    const double start = kDayStart + 130.0, end = kDayStart + 170.0;
    const std::string reference = dir_.file("Reference");
    ASSERT_TRUE(sealing_->copyTimeRange(start, end, reference, false)) << Lines.back();
    std::map<std::string, std::string> whole;
    Checksums(reference, "", &whole);
    uint64_t video = 0, channel0 = 0, channel1 = 0;
    // The sizes are sorted by relative path: all below Recordings/001 is channel 1, any other .hxv
    // is the video, and the rest counts as channel 0.
    for (const auto& [name, hash] : whole) {
        uint64_t size = 0;
        ASSERT_TRUE(plat::fs::FileSize(plat::path::Join(reference, name), &size));
        (name.rfind("Recordings/001/", 0) == 0 ? channel1 : name.find(".hxv") != std::string::npos ? video : channel0) +=
            size;
    }
    // The disk gets 32 KiB to spare, so the half of channel 1 left out of its size has to be
    // larger than that, which means more than 64 KiB for the whole.
    ASSERT_GT(channel1, 64u * 1024) << "channel 1 must be large enough to fail half-way";

    // The size is rounded up to whole 4096-byte blocks before the spare room is added: 300000
    // bytes become 74 blocks or 303104 bytes, and with 32768 more the disk has 335872.
    testsupport::SmallDisk disk;
    std::string why;
    // Room for the video and channel 0, and half of channel 1.
    if (!disk.Mount(dir_.file("disk"), (video + channel0 + channel1 / 2 + 4095) / 4096 * 4096 + 32 * 1024, &why))
        GTEST_SKIP() << why;
    const std::string target = disk.Folder() + "/Copy";
    Lines.clear();
    EXPECT_FALSE(sealing_->copyTimeRange(start, end, target, false));
    ASSERT_FALSE(Lines.empty());
    EXPECT_NE(Lines.back().find("Files that could not be copied:"), std::string::npos) << Lines.back();
    EXPECT_NE(Lines.back().find(plat::path::FileName(audio_[1])), std::string::npos) << Lines.back();
    std::map<std::string, std::string> copied;
    Checksums(target, "", &copied);
    // Without this check an empty target would pass the loop below, which then has nothing to look
    // at.
    EXPECT_FALSE(copied.empty());
    for (const auto& [name, hash] : copied) {
        ASSERT_EQ(whole.count(name), 1u) << name << " is no file of the copy: a partial or temporary file";
        EXPECT_EQ(whole[name], hash) << name << " is not whole";
    }
    EXPECT_EQ(copied.size() + 1, whole.size()) << "only channel 1's file is missing";
}

}  // namespace
