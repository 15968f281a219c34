// Finding a session's files on disk, and a damaged session folder.
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "CommonLibrary/SessionFolders.h"
#include "platform/fs/fs.h"
#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "CommonLibrary/audioVideo/SealedMediaHeader.h"
#include "CommonLibrary/audioVideo/tests/Mp3Fixtures.h"
#include "CommonLibrary/audioVideo/session/tests/DebugLogText.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using Strings = std::vector<std::string>;
constexpr double kT0 = 1713809130.0;  // 2024-04-22 18:05:30 UTC

// The largest difference between the samples of two chunks of equal length.
int MaxSampleDifference(DecodedAudioChunk* a, DecodedAudioChunk* b) {
    const auto* x = reinterpret_cast<const int16_t*>(a->getBuffer());
    const auto* y = reinterpret_cast<const int16_t*>(b->getBuffer());
    int most = 0;
    for (uint32_t i = 0; i < a->getBytesUsed() / 2; ++i) most = std::max(most, std::abs(x[i] - y[i]));
    return most;
}

Strings Sorted(Strings v) {
    std::sort(v.begin(), v.end());
    return v;
}

class KelVorakSessionTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        rec_ = dir_.file("Job/Recordings");
    }
    std::string Touch(const std::string& relative) {
        const std::string path = rec_ + "/" + relative;
        EXPECT_TRUE(EnsureFolderForFile(path));
        EXPECT_TRUE(testsupport::WriteWholeFile(path, ""));
        return path;
    }
    std::string LogText() { return mediatest::FinishedDebugLog(dir_.file("avlog.txt")); }
    testsupport::TempDir dir_;
    std::string rec_;
};

TEST_F(KelVorakSessionTest, FindsTheChannelsAndVideoOfOneLocationAndDay) {
    ASSERT_TRUE(AvDebugLogger::getInstance()->enableLoggingToFile(dir_.file("avlog"), 0));
    const std::string a0 = Touch("000/20240422/Room~6626a6ea~0~0~102~1.mp3");
    const std::string a0sub = Touch("000/20240422/late/Room~6626a7ea~0~0~102~1.mp3");
    const std::string v0 = Touch("000/20240422/Room~6626a6ea~0~0~1~1.hxv");
    const std::string v1 = Touch("000/20240422/Room~6626a7ea~0~0~1~1.sealedVideo");
    const std::string bak = Touch("000/20240422/Room~6626a6ea~0~0~102~2.mp3.bak");
    Touch("000/20240422/Room~6626a6ea~0~0~102~3.MP3");
    Touch("000/20240422/Room~6626a6ea~0~0~102~1.mix");
    Touch("000/20240422/Room 2~6626a6ea~0~0~102~1.mp3");  // another location
    Touch("000/20240422/Roomnotes.mp3");                    // no location field
    Touch("000/20240423/Room~6627f86a~0~0~102~1.mp3");      // another day
    const std::string a1 = Touch("001/20240422/Room~6626a6ea~0~1~102~1.mp3");
    const std::string s1 = Touch("001/20240422/Room~6626a7ea~0~1~102~1.sealedAudio");
    // Folder 002 is missing: 003 is not a channel of the session.
    Touch("003/20240422/Room~6626a6ea~0~3~102~1.mp3");

    KelVorakSession session(rec_, "Room", 2024, 4, 22);
    EXPECT_EQ(session.getChannelCount(), 0u);
    ASSERT_TRUE(session.enumerateMediaFiles());
    EXPECT_EQ(session.getChannelCount(), 2u);
    EXPECT_EQ(Sorted(session.getAudioFiles(0)), Sorted({a0, a0sub}));
    EXPECT_EQ(session.getAudioFiles(1), (Strings{a1, s1}));  // mp3 first, then sealed
    EXPECT_EQ(session.getAudioFiles(2), Strings{});
    EXPECT_EQ(session.getVideoFiles(), (Strings{v0, v1}));
    EXPECT_EQ(session.getRefreshWindowSeconds(), KelVorakSession::kRefreshWindowSeconds);

    // The decoders hold every file; the empty hxv file is not valid and waits
    // for an update (it may be a file the recorder has only just opened).
    AudioDecoderGroup* group = nullptr;
    ASSERT_TRUE(session.createAudioDecoderGroupForSession(&group, KelVorakSession::kMixDownChunkSeconds));
    std::unique_ptr<AudioDecoderGroup> ownedGroup(group);
    ASSERT_EQ(group->getDecoderCount(), 2);
    EXPECT_EQ(group->getDecoder(0)->getFileCount(), 2u);
    EXPECT_EQ(group->getDecoder(1)->getFileCount(), 2u);
    VideoDecoder* video = nullptr;
    ASSERT_TRUE(session.createVideDecoderForSession(&video));
    std::unique_ptr<VideoDecoder> ownedVideo(video);
    EXPECT_EQ(video->getFileCount(), 1);

    // Nothing changed on disk: the updates add only the waiting video file.
    ASSERT_TRUE(session.enumerateMediaFiles());
    EXPECT_EQ(session.getAudioFiles(1), (Strings{a1, s1}));
    ASSERT_TRUE(session.updateAudioDecoderGroupForSession(group));
    ASSERT_TRUE(session.updateVideDecoderForSession(video));
    EXPECT_EQ(group->getDecoderCount(), 2);
    EXPECT_EQ(group->getDecoder(0)->getFileCount(), 2u);
    EXPECT_EQ(video->getFileCount(), 2);

    // A new channel folder: a new channel decoding chunks of the group's length.
    const std::string a2 = Touch("002/20240422/Room~6626a6ea~0~2~102~1.mp3");
    ASSERT_TRUE(session.enumerateMediaFiles());
    EXPECT_EQ(session.getChannelCount(), 4u);
    ASSERT_TRUE(session.updateAudioDecoderGroupForSession(group));
    ASSERT_EQ(group->getDecoderCount(), 4);
    EXPECT_TRUE(group->fileNameIsInDecoder(2, a2));
    EXPECT_EQ(group->getDecoder(3)->getChunkSeconds(), KelVorakSession::kMixDownChunkSeconds);

    const std::string log = LogText();
    EXPECT_NE(log.find(bak), std::string::npos) << log;
    EXPECT_NE(log.find(rec_ + "/003/20240422"), std::string::npos) << log;
}

TEST_F(KelVorakSessionTest, VideoOnlyInFolderZeroMeansNoChannels) {
    const std::string v0 = Touch("000/20240422/Room~6626a6ea~0~0~1~1.hxv");
    Touch("001/20240422/Room~6626a6ea~0~1~102~1.mp3");
    KelVorakSession session(rec_, "Room", 2024, 4, 22);
    ASSERT_TRUE(session.enumerateMediaFiles());
    EXPECT_EQ(session.getChannelCount(), 0u);
    EXPECT_EQ(session.getVideoFiles(), Strings{v0});
    std::unique_ptr<InterleavedAudioVideoDecoder> decoder(session.createInterleavedDecoder(0.144f));
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->getAudioDecoderGroup()->getDecoderCount(), 0);

    KelVorakSession nowhere("", "Room", 2024, 4, 22);
    ASSERT_TRUE(nowhere.enumerateMediaFiles());
    EXPECT_EQ(nowhere.getChannelCount(), 0u);
    EXPECT_TRUE(nowhere.getVideoFiles().empty());
    EXPECT_EQ(nowhere.getRefreshWindowSeconds(), KelVorakSession::kRefreshWindowWithoutVideoSeconds);
}

TEST_F(KelVorakSessionTest, NamesAndDate) {
    KelVorakSession session("/a/Job/Recordings", "Room", 2023, 5, 7);
    EXPECT_EQ(session.getDateString(), "20230507");
    EXPECT_EQ(session.getRecordingsPath(), "/a/Job/Recordings");
    EXPECT_EQ(session.getLocationName(), "Room");
    EXPECT_EQ(KelVorakSession::recordingsPathOf("/a/", "Job"), "/a/Job/Recordings");
}

// Two channels, three recordings each; channel 1's middle recording was cut
// short in the middle of a frame, a foreign file lies among the channel files,
// and folder 002 is there but empty (003 behind it holds files).
TEST_F(KelVorakSessionTest, AChannelFileNamedMoreThanADayAwayFromItsFolderIsNotRead) {
    ASSERT_TRUE(AvDebugLogger::getInstance()->enableLoggingToFile(dir_.file("avlog"), 0));
    Touch("000/20240422/Room~6626a6ea~0~0~0~1.mp3");                 // the day itself
    Touch("000/20240422/Room~66255569~0~0~0~0.mp3");                 // the evening before: within a day
    const std::string future = Touch("000/20240422/Room~ffffffff~0~0~0~999999999.mp3");
    const std::string past = Touch("000/20240422/Room~00000010~0~0~0~0.mp3");
    KelVorakSession session(rec_, "Room", 2024, 4, 22);
    ASSERT_TRUE(session.enumerateMediaFiles());
    EXPECT_EQ(session.getAudioFiles(0).size(), 4u) << "listed by name";
    AudioDecoderGroup* raw = nullptr;
    ASSERT_TRUE(session.createAudioDecoderGroupForSession(&raw, KelVorakSession::kPlayerChunkSeconds));
    std::unique_ptr<AudioDecoderGroup> group(raw);
    EXPECT_EQ(group->getDecoder(0)->getFileCount(), 2u);
    EXPECT_TRUE(session.timeFitsDay(kT0));
    EXPECT_FALSE(session.timeFitsDay(kT0 + 3 * 86400));
    const std::string log = LogText();
    EXPECT_NE(log.find(future), std::string::npos) << log;
    EXPECT_NE(log.find(past), std::string::npos) << log;
}

TEST_F(KelVorakSessionTest, DamagedSessionOpensWithWhatIsReadableAndLogsTheRest) {
    ASSERT_TRUE(AvDebugLogger::getInstance()->enableLoggingToFile(dir_.file("avlog"), 0));
    mediatest::EngineRecording recording(rec_ + "/", "Room", 2, false);
    std::vector<Strings> recordings;
    for (double start : {kT0, kT0 + 10, kT0 + 20}) {
        ASSERT_TRUE(recording.Start(start));
        ASSERT_TRUE(recording.Append(4.0));
        ASSERT_TRUE(recording.Stop());
        recordings.push_back(recording.Paths());
    }
    const std::string cut = recordings[1][1];
    ASSERT_EQ(truncate(cut.c_str(), 144 * 20 + 77), 0);
    const std::string foreign = rec_ + "/001/20240422/Room~6626a6ea~0~1~102~9.mp3.part";
    ASSERT_TRUE(testsupport::WriteWholeFile(foreign, "not audio"));
    ASSERT_TRUE(plat::fs::CreateDirectories(rec_ + "/002/20240422"));
    Touch("003/20240422/Room~6626a6ea~0~3~102~1.mp3");
    // Things that are no files under the names of the day's files: a FIFO
    // (whose open would wait for a writer for ever) and a folder, as channel
    // and video files.
    ASSERT_EQ(mkfifo((rec_ + "/001/20240422/Room~6626a6f0~0~1~102~1.mp3").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((rec_ + "/000/20240422/Room~6626a6f0~0~0~1~1.hxv").c_str(), 0600), 0);
    ASSERT_TRUE(plat::fs::CreateDirectories(rec_ + "/000/20240422/Room~6626a6f5~0~0~102~1.mp3"));
    ASSERT_TRUE(plat::fs::CreateDirectories(rec_ + "/000/20240422/Room~6626a6f5~0~0~1~1.hxv"));

    KelVorakSession session(rec_, "Room", 2024, 4, 22);
    std::unique_ptr<InterleavedAudioVideoDecoder> decoder(
        session.createInterleavedDecoder(KelVorakSession::kMixDownChunkSeconds));
    ASSERT_NE(decoder, nullptr);
    AudioDecoderGroup* group = decoder->getAudioDecoderGroup();
    ASSERT_EQ(group->getDecoderCount(), 2);
    // The FIFO is held as a channel file that gives nothing, as a damaged one
    // is; neither the FIFO nor the folder is a video.
    EXPECT_EQ(group->getDecoder(1)->getFileCount(), 4u);
    ASSERT_NE(decoder->getVideoDecoder(), nullptr);
    EXPECT_EQ(decoder->getVideoDecoder()->getFileCount(), 0);
    ASSERT_TRUE(decoder->setPositionByWallClockTime(kT0 - 1, AudioDecoder::kMoveForwardIntoNextFile, true));

    // Channel 0 plays all 12 s; channel 1 everything but what was cut off,
    // in step with channel 0, with nothing in its place.
    double seconds[2] = {0, 0};
    for (int guard = 0; guard < 2000; ++guard) {
        std::list<std::list<DecodedAudioChunk*>*> rounds;
        if (!decoder->getNextDecodedChunksAndFrames(1, &rounds, nullptr, true)) break;
        std::list<DecodedAudioChunk*>* round = rounds.front();
        DecodedAudioChunk* c0 = round->front();
        DecodedAudioChunk* c1 = round->back();
        if (c0) seconds[0] += c0->getDuration();
        if (c1) seconds[1] += c1->getDuration();
        // Outside the damaged recording both channels carry the same signal.
        const double t = c0 ? c0->getEpochTime() : 0;
        if (c0 && (t < kT0 + 4.0 || t > kT0 + 20.5)) {
            ASSERT_NE(c1, nullptr) << t - kT0;
            ASSERT_EQ(c1->getBytesUsed(), c0->getBytesUsed());
            // The decoder's history differs after the cut: allow rounding, not a shift.
            EXPECT_LE(MaxSampleDifference(c0, c1), 8) << t - kT0;
        }
        DeleteDecodedChunkRounds(&rounds);
    }
    // Each recording ends with the engine's padding to a whole block.
    EXPECT_GE(seconds[0], 12.0 - 0.05);
    EXPECT_LE(seconds[0], 12.0 + 3 * 0.25);
    EXPECT_NEAR(seconds[0] - seconds[1], seconds[0] / 3 - 20 * 0.036, 0.2);

    const std::string log = LogText();
    EXPECT_NE(log.find(foreign), std::string::npos) << log;
    EXPECT_NE(log.find(rec_ + "/003/20240422"), std::string::npos) << log;
}

}  // namespace

namespace {

// A sealed file whose header claims times from 0 to 1e12 would mark the
// whole time line as sealed: in its day folder such a header is damaged,
// covers no time, and is named among what the session did not read. The
// same header outside a day folder has no day to be held to.
TEST(HostileFiles, ASealedHeaderClaimingTimesOutsideItsDayCoversNoTime) {
    setenv("TZ", "UTC", 1);
    tzset();
    testsupport::TempDir dir;
    const std::string rec = dir.file("Job/Recordings");
    mediatest::EngineRecording recording(rec + "/", "Room", 1, false);
    ASSERT_TRUE(recording.Start(kT0));
    ASSERT_TRUE(recording.Append(4.0));
    ASSERT_TRUE(recording.Stop());
    const std::string day = rec + "/000/20240422/";
    const std::string lying = day + "Room~6626a6f5~0~0~0~1.sealedAudio";
    ASSERT_TRUE(mediatest::WriteSealedFile(lying, "Room~6626a6f5~0~0~0~1.mp3", 0.0, 1e12, 100));
    const std::string honest = day + "Room~6626a6f4~0~0~0~1.sealedAudio";
    ASSERT_TRUE(mediatest::WriteSealedFile(honest, "Room~6626a6f4~0~0~0~1.mp3", kT0 + 10.0, kT0 + 14.0, 100));

    SealedMediaHeader header;
    EXPECT_FALSE(header.read(lying));
    EXPECT_NE(header.getErrorText().find("lie outside the day of its folder 20240422"), std::string::npos)
        << header.getErrorText();
    EXPECT_TRUE(header.read(honest)) << header.getErrorText();
    const std::string elsewhere = dir.file("work/x.sealedAudio");
    ASSERT_TRUE(plat::fs::CreateDirectories(dir.file("work")));
    ASSERT_TRUE(mediatest::WriteSealedFile(elsewhere, "x.mp3", 0.0, 1e12, 100));
    EXPECT_TRUE(header.read(elsewhere)) << header.getErrorText();

    KelVorakSession session(rec, "Room", 2024, 4, 22);
    ASSERT_TRUE(session.enumerateMediaFiles());
    AudioDecoderGroup* raw = nullptr;
    ASSERT_TRUE(session.createAudioDecoderGroupForSession(&raw, KelVorakSession::kPlayerChunkSeconds));
    std::unique_ptr<AudioDecoderGroup> group(raw);
    EXPECT_EQ(group->getDecoder(0)->getFileCount(), 3u) << "kept, for the sealer to say it stays sealed";
    std::list<TimeBlock> blocks;
    group->getAvailableTimeBlocks(0, &blocks, true);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_NEAR(blocks.front().start, kT0, 0.01);
    EXPECT_FALSE(blocks.front().sealed);
    EXPECT_NEAR(blocks.back().start, kT0 + 10.0, 0.01);
    EXPECT_NEAR(blocks.back().end, kT0 + 14.0, 0.01);
    EXPECT_TRUE(blocks.back().sealed);
    const auto notRead = session.notReadFiles();
    ASSERT_EQ(notRead.size(), 1u);
    EXPECT_EQ(notRead[0].path, lying);
    EXPECT_NE(notRead[0].why.find("its sealed header cannot be read"), std::string::npos) << notRead[0].why;
}

}  // namespace
