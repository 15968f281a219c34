// Drennick over recorded days damaged the ways real days are, and the ways a
// hostile hand damages them: every run ends within a bound set by the day's
// size, with the named exit code, an output whose length follows from the
// audio that is there, every file it left out named on stderr with why, and
// the day as it was on disk.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CommonLibrary/ExportFileNames.h"
#include "CommonLibrary/MixDownOutcome.h"
#include "CommonLibrary/RecordingsLock.h"
#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "export/mixdown/MixDownJob.h"
#include "export/mixdown/tests/DrennickRun.h"
#include "platform/fs/fs.h"
#include "platform/fs/writing_lock.h"
#include "platform/proc/process.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/wait_until.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "tools/testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mixdowntest::OnlyFileIn;
using mixdowntest::ProgramRun;
using mixdowntest::RunDrennick;

constexpr double kDayStart = 1704456000.0;  // 2024-01-05 12:00:00 UTC
constexpr double kDaySeconds = 12.0;
constexpr int kChannels = 4;
constexpr size_t kFrameBytes = 144;  // 16 kHz mono 32 kbit/s
constexpr double kFrameSeconds = 0.036;
// The codec's lead a recording's file decodes to before its name's time: the
// output leaves out the first one, a later recording brings its own.
constexpr double kLeadSeconds = 1105 / 16000.0;

// Seconds of audio in a file of bare output frames.
double OutputSeconds(const std::string& path) {
    uint64_t size = 0;
    if (!plat::fs::FileSize(path, &size)) return -1.0;
    return static_cast<double>(size / kFrameBytes) * kFrameSeconds;
}

// Ends the child when the case leaves early (a failed assertion): a mix left
// running would read a day whose folder the case removes.
struct EndedOnExit {
    plat::proc::ChildProcess& child;
    ~EndedOnExit() {
        if (child.IsRunning()) child.Terminate(5000);
    }
};

// A copy of the pristine day in a folder of its own, with an output folder.
struct DayCopy {
    testsupport::TempDir dir;
    std::vector<std::string> channelFiles;  // relative to dir

    DayCopy(const std::string& pristine, std::vector<std::string> files) : channelFiles(std::move(files)) {
        fs::copy(pristine + "/job", dir.file("job"), fs::copy_options::recursive);
        plat::fs::CreateDirectories(dir.file("out"));
    }
    std::string Channel(int c) const { return dir.file(channelFiles[static_cast<size_t>(c)]); }
    std::string ChannelFolder(int c) const { return fs::path(Channel(c)).parent_path().string(); }
    ProgramRun Run() const { return RunDrennick({dir.file("job"), "Court", "20240105", dir.file("out")}, dir.path()); }
};

// Every entry below folder (links not followed) with its size and time,
// but the recordings lock.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> out;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // The recordings lock beside the tree is the readers' own file.
        if (it->path().filename() == "Recordings.lock") continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        out[it->path().string()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                                   std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    return out;
}

// One 12-s, 4-channel day recorded by the engine, copied for every case.
class HostileDays : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pristine_ = new testsupport::TempDir();
        const std::string recordings = pristine_->file("job/Recordings");
        ASSERT_TRUE(plat::fs::CreateDirectories(recordings));
        mediatest::EngineRecording day(recordings, "Court", kChannels, false, 7, 440.0,
                                       {440.0, 1000.0, 1800.0, 2600.0});
        ASSERT_TRUE(day.Start(kDayStart));
        ASSERT_TRUE(day.Append(kDaySeconds));
        ASSERT_TRUE(day.Stop());
        for (const std::string& path : day.Paths())
            channelFiles_.push_back(fs::relative(path, pristine_->path()).string());
    }
    static void TearDownTestSuite() {
        delete pristine_;
        pristine_ = nullptr;
    }
    static std::unique_ptr<DayCopy> Copy() { return std::make_unique<DayCopy>(pristine_->path(), channelFiles_); }

    static testsupport::TempDir* pristine_;
    static std::vector<std::string> channelFiles_;
};

testsupport::TempDir* HostileDays::pristine_ = nullptr;
std::vector<std::string> HostileDays::channelFiles_;

// Rewrites the time stamp of the first stamped frame at or after frame
// `from` to time; false when there is none.
bool RestampFrame(const std::string& path, size_t from, double time) {
    std::string bytes = testsupport::ReadWholeFile(path);
    for (size_t at = from * kFrameBytes; at + kFrameBytes <= bytes.size(); at += kFrameBytes) {
        const auto* frame = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        if (!KelVorakMp3CompressedAudioFile::findTimeStamp(frame, kFrameBytes, nullptr)) continue;
        size_t t = at + kFrameBytes - 1;
        while (bytes[t] == 0) --t;  // the stamp's closing 'T'
        std::memcpy(&bytes[t - 8], &time, 8);
        return testsupport::WriteWholeFile(path, bytes);
    }
    return false;
}

using Damage = void (*)(const DayCopy& day);

struct Case {
    const char* name;
    Damage damage;
    int exitCode;
    double seconds;    // the output's expected length
    double tolerance;  // and how far it may be off
    // What stderr names as left out, with why; "" when nothing may be.
    const char* leftOut = "";
};

// A file of nothing but one MPEG-2 layer III frame header (8 kbit/s, 16 kHz,
// mono) over and over: each 36 bytes read as a frame of 0.036 s, four times
// what a channel file's bytes hold.
std::string RepeatedFrameHeaders(size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += std::string("\xff\xf3\x18\xc0", 4);
    return text;
}

TEST_F(HostileDays, DrennickEndsEachWithItsCodeItsLengthAndWhatItLeftOut) {
    constexpr int kFinished = MixDownJob::kFinished;
    constexpr int kOmissions = MixDownJob::kFinishedWithOmissions;
    // A recording's files end with the silence that pushed the codec's
    // held-back samples out at its stop (less than a frame past its last
    // sample); the output rounds up to whole frames.
    const double day = kDaySeconds + kFrameSeconds;
    // Channel 000 holding less than the others: the mix runs to the last
    // channel's end. A channel file whose frames hold more than the other
    // channels' files of its recording (its bytes twice, repeated frame
    // headers) is read no further than they run; a copy of a channel's file
    // under another name is mixed once. Each of those leaves something out
    // and says so.
    std::vector<Case> cases = {
        {"a sound day", [](const DayCopy&) {}, kFinished, day, 0.04},
        {"channel 000 ten frames short",
         [](const DayCopy& d) {
             uint64_t size = 0;
             ASSERT_TRUE(plat::fs::FileSize(d.Channel(0), &size));
             ASSERT_EQ(::truncate(d.Channel(0).c_str(), static_cast<off_t>(size - 10 * kFrameBytes)), 0);
         },
         kFinished, day, 0.04},
        {"channel 000 empty", [](const DayCopy& d) { ASSERT_EQ(::truncate(d.Channel(0).c_str(), 0), 0); },
         kOmissions, day, 0.04, "it is empty"},
        {"channel 000 random bytes",
         [](const DayCopy& d) {
             std::string bytes = testsupport::ReadWholeFile(d.Channel(0));
             std::mt19937 random(7);
             for (char& b : bytes) b = static_cast<char>(random());
             ASSERT_TRUE(testsupport::WriteWholeFile(d.Channel(0), bytes));
         },
         kOmissions, day, 0.04, "it does not begin with an MPEG audio frame"},
        {"channel 000 bit-flipped",
         [](const DayCopy& d) {
             std::string bytes = testsupport::ReadWholeFile(d.Channel(0));
             std::mt19937 random(11);
             for (size_t i = 4; i < bytes.size(); i += 997) bytes[i] ^= static_cast<char>(1 << (random() % 8));
             ASSERT_TRUE(testsupport::WriteWholeFile(d.Channel(0), bytes));
         },
         kFinished, day, 0.25},
        {"channel 000 behind an ID3 tag",
         [](const DayCopy& d) {
             std::string tag("ID3\x03\x00\x00\x00\x00\x07\x76", 10);
             tag.append(1014, '\0');
             ASSERT_TRUE(testsupport::WriteWholeFile(d.Channel(0), tag + testsupport::ReadWholeFile(d.Channel(0))));
         },
         kOmissions, day, 0.04, "it does not begin with an MPEG audio frame"},
        {"channel 001 doubled",
         [](const DayCopy& d) {
             const std::string bytes = testsupport::ReadWholeFile(d.Channel(1));
             ASSERT_TRUE(testsupport::WriteWholeFile(d.Channel(1), bytes + bytes));
         },
         kOmissions, day, 0.04, "its name and its neighbours allow 12."},
        {"channel 002 of repeated frame headers",
         [](const DayCopy& d) {
             uint64_t size = 0;
             ASSERT_TRUE(plat::fs::FileSize(d.Channel(2), &size));
             ASSERT_TRUE(testsupport::WriteWholeFile(d.Channel(2), RepeatedFrameHeaders(size)));
         },
         kOmissions, day, 0.04, "its name and its neighbours allow 12."},
        {"an extra channel-001 file named with milliseconds -5",
         [](const DayCopy& d) {
             const std::string extra = KelVorakMp3CompressedAudioFile::buildFileName(d.ChannelFolder(1), "Court",
                                                                                     kDayStart, 0, 1, 1);
             const std::string named = extra.substr(0, extra.rfind('~')) + "~-5.mp3";
             ASSERT_TRUE(testsupport::WriteWholeFile(named, testsupport::ReadWholeFile(d.Channel(1))));
         },
         kOmissions, day, 0.04, "~-5.mp3: it holds time channel 1 has in an earlier file"},
        {"2000 small later files in channel 001",
         [](const DayCopy& d) {
             // One frame each, a second apart, after the day's recording.
             const std::string frame = testsupport::ReadWholeFile(d.Channel(1)).substr(50 * kFrameBytes, kFrameBytes);
             for (int i = 0; i < 2000; ++i)
                 ASSERT_TRUE(testsupport::WriteWholeFile(
                     KelVorakMp3CompressedAudioFile::buildFileName(d.ChannelFolder(1), "Court",
                                                                   kDayStart + 20.0 + i, 0, 1, 1),
                     frame));
         },
         kFinished, day + 2000 * kFrameSeconds, 0.5},
        {"a channel-000 frame stamped 1e9 s ahead",
         [](const DayCopy& d) { ASSERT_TRUE(RestampFrame(d.Channel(0), 100, kDayStart + 3.6 + 1e9)); }, kFinished, day,
         0.04},
        {"a channel-000 frame stamped 3600 s ahead",
         [](const DayCopy& d) { ASSERT_TRUE(RestampFrame(d.Channel(0), 100, kDayStart + 3.6 + 3600.0)); }, kFinished,
         day, 0.04},
        {"a channel-000 file named for the year 2106",
         [](const DayCopy& d) {
             const std::string lying = d.ChannelFolder(0) + "/Court~ffffffff~0~0~0~999999999.mp3";
             ASSERT_TRUE(testsupport::WriteWholeFile(lying, testsupport::ReadWholeFile(d.Channel(0))));
         },
         kOmissions, day, 0.04, "Court~ffffffff~0~0~0~999999999.mp3: the time in its name lies more than a day"},
        {"a FIFO named as channel 001's file",
         [](const DayCopy& d) {
             ASSERT_EQ(::unlink(d.Channel(1).c_str()), 0);
             ASSERT_EQ(::mkfifo(d.Channel(1).c_str(), 0600), 0);
         },
         kOmissions, day, 0.04, "it cannot be opened: not a regular file"},
        {"a folder named as channel 001's file",
         [](const DayCopy& d) {
             ASSERT_EQ(::unlink(d.Channel(1).c_str()), 0);
             ASSERT_TRUE(plat::fs::CreateDirectories(d.Channel(1)));
         },
         kOmissions, day, 0.04, "a folder, not a file"},
        {"two symbolic-link loops in channel 000's day folder",
         [](const DayCopy& d) {
             ASSERT_EQ(::symlink(".", (d.ChannelFolder(0) + "/here").c_str()), 0);
             ASSERT_EQ(::symlink("..", (d.ChannelFolder(0) + "/up").c_str()), 0);
         },
         kOmissions, day, 0.04, "/here: a symbolic link to a folder, not entered"},
    };
    // Root reads whatever the permissions say.
    if (geteuid() != 0)
        cases.push_back({"channel 003 unreadable",
                         [](const DayCopy& d) { ASSERT_EQ(::chmod(d.Channel(3).c_str(), 0), 0); }, kOmissions, day,
                         0.04, "it cannot be opened: Permission denied"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto copy = Copy();
        c.damage(*copy);
        if (HasFatalFailure()) return;
        const auto before = Snapshot(copy->dir.file("job"));
        const auto began = std::chrono::steady_clock::now();
        const ProgramRun r = copy->Run();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        ASSERT_FALSE(r.timedOut) << "no end after " << took << " s";
        EXPECT_EQ(r.status, c.exitCode & 0xff) << r.err;
        if (*c.leftOut) {
            EXPECT_NE(r.err.find("left out of the mix: "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.leftOut), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("left out"), std::string::npos) << r.err;
        }
        EXPECT_EQ(Snapshot(copy->dir.file("job")), before) << "the day is as it was";
        const std::string output = OnlyFileIn(copy->dir.file("out"));
        ASSERT_FALSE(output.empty()) << "one output file";
        EXPECT_EQ(output.find(".part"), std::string::npos) << output;
        EXPECT_NEAR(OutputSeconds(output), c.seconds, c.tolerance);
    }
}

class NothingReplacedOrMisreported : public HostileDays {};

// A file of whole frames of another format, as long as the channel file it
// replaces: MPEG-1 44.1 kHz mono frames at 128 kbit/s, or MPEG-2 16 kHz
// stereo frames at 32 kbit/s, their audio data zero (silence).
std::string FramesOfFormat(const char* header, size_t frameBytes, size_t bytes) {
    std::string frame(header, 4);
    frame.resize(frameBytes, '\0');
    std::string text;
    while (text.size() + frameBytes <= bytes) text += frame;
    return text;
}

// The channel file replaced by as many bytes of such frames.
void ReplaceWithFramesOfFormat(const std::string& channelFile, const char* header, size_t frameBytes) {
    uint64_t size = 0;
    ASSERT_TRUE(plat::fs::FileSize(channelFile, &size));
    ASSERT_TRUE(testsupport::WriteWholeFile(channelFile, FramesOfFormat(header, frameBytes, size)));
}

// Runs Drennick on the copy as a user to whom a folder the test made
// unreadable is unreadable: root reads whatever the permissions say, so as
// root it runs as "nobody" (the copy opened to it).
ProgramRun RunWithoutRootsReach(const DayCopy& day) {
    if (geteuid() != 0) return day.Run();
    ::chmod(day.dir.path().c_str(), 0755);
    ::chmod(day.dir.file("out").c_str(), 0777);
    return RunDrennick({"--reuid=65534", "--regid=65534", "--clear-groups", mixdowntest::DrennickProgram(),
                        day.dir.file("job"), "Court", "20240105", day.dir.file("out")},
                       day.dir.path(), 240, nullptr, "/usr/bin/setpriv");
}

// What a day cannot give is named and the mix is said to be partial (exit
// 2): a channel's day folder that cannot be read, and every channel behind
// it that the count of channels therefore leaves out; a channel file of
// frames of another format, which would stretch the mix (nearly threefold
// for 44.1 kHz). The mix never runs longer than the day.
TEST_F(NothingReplacedOrMisreported, DrennickNamesWhatItCannotMixAndNeverRunsPastTheDay) {
    const double day = kDaySeconds + kFrameSeconds;
    struct Unmixable {
        const char* name;
        Damage damage;
        std::vector<std::string> named;  // each named on stderr as left out
    };
    const std::vector<Unmixable> cases = {
        {"channel 002 of 44.1 kHz frames",
         [](const DayCopy& d) { ReplaceWithFramesOfFormat(d.Channel(2), "\xff\xfb\x90\xc0", 417); },
         {"its frames are 44100 Hz mono, the day's are 16000 Hz mono; it is not mixed"}},
        {"channel 001 of 16 kHz stereo frames",
         [](const DayCopy& d) { ReplaceWithFramesOfFormat(d.Channel(1), "\xff\xf3\x48\x00", 144); },
         {"its frames are 16000 Hz stereo, the day's are 16000 Hz mono"}},
        {"channel 003's day folder unreadable",
         [](const DayCopy& d) { ASSERT_EQ(::chmod(d.ChannelFolder(3).c_str(), 0), 0); },
         {"/003/20240105: the folder cannot be read (Permission denied)"}},
        // The channels behind it are named too: none of them is mixed.
        {"channel 001's day folder unreadable",
         [](const DayCopy& d) { ASSERT_EQ(::chmod(d.ChannelFolder(1).c_str(), 0), 0); },
         {"/001/20240105: the folder cannot be read (Permission denied)",
          "/002/20240105: channel folder 001 before it holds no readable files of the session",
          "/003/20240105: channel folder 001 before it"}},
    };
    for (const Unmixable& c : cases) {
        SCOPED_TRACE(c.name);
        const auto copy = Copy();
        c.damage(*copy);
        if (HasFatalFailure()) return;
        const ProgramRun r = RunWithoutRootsReach(*copy);
        for (int ch = 0; ch < kChannels; ++ch) ::chmod(copy->ChannelFolder(ch).c_str(), 0755);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, MixDownJob::kFinishedWithOmissions) << r.err;
        EXPECT_NE(r.err.find("left out of the mix: " + copy->dir.path()), std::string::npos) << r.err;
        for (const std::string& named : c.named)
            EXPECT_NE(r.err.find(named), std::string::npos) << named << "\n" << r.err;
        const std::string output = OnlyFileIn(copy->dir.file("out"));
        ASSERT_FALSE(output.empty()) << "one output file";
        // Channel 000 covers the day: the mix is as long, and no longer.
        EXPECT_NEAR(OutputSeconds(output), day, 0.04);
    }
}

// Drennick as the player and Hestler start it, its standard output read:
// the day mixed again into the same folder (as the player's Export To and
// then Hestler's do) is written beside the first mix under a numbered name,
// never over it, and each run names the file it wrote. A name whose ".part"
// another mix is writing is passed over; one a killed mix left is reused.
TEST_F(NothingReplacedOrMisreported, DrennickNeverReplacesAMixAndNamesTheFileItWrote) {
    const auto copy = Copy();
    const std::string out = copy->dir.file("out");
    const auto run = [&](std::string* written) {
        plat::proc::ChildProcess drennick;
        const EndedOnExit endsWithTheCase{drennick};
        if (!drennick.StartCapturingOutput("/usr/bin/env",
                                           {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", mixdowntest::DrennickProgram(),
                                            copy->dir.file("job"), "Court", "20240105", out}) ||
            !drennick.Wait(240000))
            return -2;
        *written = mixdownoutcome::WrittenPath(drennick.TakeOutput());
        return drennick.ExitCode();
    };
    const std::string named =
        KelVorakMp3CompressedAudioFile::buildFileName(out, "Court", kDayStart, 0, 0, 102);
    std::string first, second, third, fourth;
    ASSERT_EQ(run(&first), 0);
    EXPECT_EQ(first, named);
    const std::string firstBytes = testsupport::ReadWholeFile(first);
    ASSERT_EQ(run(&second), 0);
    EXPECT_EQ(second, NumberedFileName(named, 2));
    EXPECT_EQ(testsupport::ReadWholeFile(first), firstBytes) << "the first mix was changed";
    EXPECT_EQ(testsupport::ReadWholeFile(second), firstBytes) << "the same day mixes to the same bytes";

    // Another mix writes "(3)"; one killed while writing "(4)" left its part.
    const std::string busy = NumberedFileName(named, 3) + ".part";
    const std::string stale = NumberedFileName(named, 4) + ".part";
    ASSERT_TRUE(testsupport::WriteWholeFile(busy, "being written"));
    ASSERT_TRUE(testsupport::WriteWholeFile(stale, "left by a killed mix"));
    plat::fs::WritingLock other;
    ASSERT_TRUE(other.Take(busy));
    ASSERT_EQ(run(&third), 0);
    EXPECT_EQ(third, NumberedFileName(named, 4));
    EXPECT_EQ(testsupport::ReadWholeFile(third), firstBytes);
    EXPECT_EQ(testsupport::ReadWholeFile(busy), "being written");
    EXPECT_FALSE(plat::fs::Exists(stale));

    // A file of the name that is no mix at all is never opened either.
    other.Release();
    ASSERT_TRUE(plat::fs::RemoveFile(busy));
    ASSERT_EQ(::symlink(copy->Channel(0).c_str(), NumberedFileName(named, 3).c_str()), 0);
    ASSERT_EQ(run(&fourth), 0);
    EXPECT_EQ(fourth, NumberedFileName(named, 5));
    EXPECT_EQ(mixdowntest::FilesIn(out).size(), 5u);
}

// A wait for a seal of the day is said before it begins, on the program's
// standard error: the user of a mix that seems to stand knows why. Once the
// seal is done, the mix is made.
TEST_F(NothingReplacedOrMisreported, DrennickSaysWhatItWaitsForThenMixes) {
    const auto copy = Copy();
    const std::string out = copy->dir.file("out");
    const std::string recordings = copy->dir.file("job/Recordings");
    // As a seal holds the day.
    auto seal = std::make_unique<RecordingsLock>();
    std::string error;
    ASSERT_TRUE(seal->AcquireExclusive(recordings, 0, &error)) << error;
    const std::string errors = copy->dir.file("errors.txt");
    plat::proc::ChildProcess drennick;
    const EndedOnExit endsWithTheCase{drennick};
    // Its standard error into a file the test reads while it runs.
    ASSERT_TRUE(drennick.StartCapturingOutput(
        "/bin/sh", {"-c", "e=$1; shift; unset DISPLAY WAYLAND_DISPLAY; exec \"$@\" 2>\"$e\"", "sh", errors,
                    mixdowntest::DrennickProgram(), copy->dir.file("job"), "Court", "20240105", out}));
    const std::string waiting =
        "Drennick: The mix-down waits for a sealing, unsealing or recovery of the recordings in";
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return testsupport::ReadWholeFile(errors).find(waiting) != std::string::npos; }))
        << testsupport::ReadWholeFile(errors);
    EXPECT_NE(testsupport::ReadWholeFile(errors).find("(at most 300 seconds)"), std::string::npos);
    EXPECT_TRUE(drennick.IsRunning());
    EXPECT_TRUE(mixdowntest::FilesIn(out).empty());
    seal.reset();
    ASSERT_TRUE(drennick.Wait(240000));
    EXPECT_EQ(drennick.ExitCode(), 0) << testsupport::ReadWholeFile(errors);
    EXPECT_EQ(mixdownoutcome::WrittenPath(drennick.TakeOutput()), OnlyFileIn(out));
}

// The session ends a mix that is under way: SIGTERM stops it in order, the
// unfinished file is removed, and the status says a signal ended it.
TEST_F(HostileDays, DrennickEndsOnSigtermInOrderAndLeavesNoFile) {
    const auto copy = Copy();
    // Ten minutes a channel: each channel's file fifty times over (the
    // channels stay alike, so nothing is cut).
    for (int c = 0; c < kChannels; ++c) {
        const std::string bytes = testsupport::ReadWholeFile(copy->Channel(c));
        std::string longer;
        for (int i = 0; i < 50; ++i) longer += bytes;
        ASSERT_TRUE(testsupport::WriteWholeFile(copy->Channel(c), longer));
    }
    plat::proc::ChildProcess program;
    const EndedOnExit endsWithTheCase{program};
    ASSERT_TRUE(program.Start("/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                                testsupport::BuildTreeFile(DRENNICK_PATH), copy->dir.file("job"), "Court",
                                                "20240105", copy->dir.file("out")}));
    // Mixing once its unfinished file is there.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        for (const std::string& name : mixdowntest::FilesIn(copy->dir.file("out")))
            if (name.find(".part") != std::string::npos) return true;
        return false;
    })) << "no mix began";
    ASSERT_EQ(::kill(program.Pid(), SIGTERM), 0);
    const bool ended = program.Wait(120000);
    if (!ended) program.Terminate(1000);
    ASSERT_TRUE(ended) << "Drennick did not end on SIGTERM";
    EXPECT_EQ(program.ExitCode(), MixDownJob::kStopped);
    EXPECT_TRUE(mixdowntest::FilesIn(copy->dir.file("out")).empty()) << "the unfinished file is removed";
}

}  // namespace
