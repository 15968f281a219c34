#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "CommonLibrary/ExportFileNames.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "CommonLibrary/audioVideo/tests/ToneAnalysis.h"
#include "export/mixdown/tests/DrennickRun.h"
#include "platform/fs/fs.h"
#include "platform/fs/state_folder.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/read_only_folder.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using mixdowntest::FilesIn;
using mixdowntest::ProgramRun;
using mixdowntest::RunDrennick;

TEST(Drennick, BadCommandLinesExitMinusOneWithAMessage) {
    testsupport::TempDir dir;
    plat::fs::CreateDirectories(dir.file("out"));
    const std::string out = dir.file("out");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{}, 255, "Expected four arguments"},
        {{dir.path(), "Court", "20240105"}, 255, "Expected four arguments"},
        {{dir.path(), "Court", "2024015", out}, 255, "is not a date"},
        {{dir.path(), "Court", "2024-1-05", out}, 255, "is not a date"},
        {{dir.path(), "Court", "20230229", out}, 255, "is not a date"},
        {{dir.path(), "Court", "20241301", out}, 255, "is not a date"},
        {{dir.path(), "Court", "20240100", out}, 255, "is not a date"},
        {{dir.path(), "../Court", "20240105", out}, 255, "cannot be used in a file name"},
        {{dir.path(), "a/b", "20240105", out}, 255, "path separator"},
        {{dir.path(), "", "20240105", out}, 255, "cannot be used in a file name"},
        {{"", "Court", "20240105", out}, 255, "must not be empty"},
        // A well-formed command line over a day without recordings.
        {{dir.path(), "Court", "20240105", out}, 255, "Session did not contain any available time blocks."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 2 ? c.args[1] + " " + c.args[2] : "short");
        const ProgramRun r = RunDrennick(c.args, dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_TRUE(FilesIn(out).empty());
}

// An installed suite's program folder is not its user's to write: the
// program's logs go to the user's state folder and nothing is written
// beside it.
TEST(Drennick, AnInstalledCopyLogsIntoTheStateFolderAndWritesNothingBesideItself) {
    testsupport::TempDir dir;
    const std::string installed = dir.file("installed");
    ASSERT_TRUE(plat::fs::CreateDirectories(installed));
    const std::string program = installed + "/Drennick";
    ASSERT_TRUE(plat::fs::CopyFile(mixdowntest::DrennickProgram(), program, false));
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    testsupport::ReadOnlyFolder readOnly;
    std::string why;
    if (!readOnly.Make(installed, &why)) GTEST_SKIP() << why;

    const ProgramRun r = RunDrennick({dir.path(), "Court", "20240105", dir.path()}, dir.path(), 240, nullptr, program);
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_EQ(FilesIn(installed), std::vector<std::string>{"Drennick"});
    const std::string state = plat::fs::StateFolder();
    ASSERT_FALSE(state.empty());
    const std::string log = testsupport::ReadWholeFile(state + "/KelVorak_SessionAudioMixDown_DEBUG-accumulating.txt");
    EXPECT_NE(log.find("Session did not contain any available time blocks"), std::string::npos) << log;
}

double Rms(const std::vector<int16_t>& pcm, double from, double to) {
    const size_t a = static_cast<size_t>(from * 16000), b = std::min(pcm.size(), static_cast<size_t>(to * 16000));
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += double(pcm[i]) * pcm[i];
    return b > a ? std::sqrt(sum / double(b - a)) : 0;
}

TEST(Drennick, MixesARecordedDayIntoOneStreamWithTheRecordingsBackToBack) {
    testsupport::TempDir dir;
    const std::string recordings = dir.file("job/Recordings");
    ASSERT_TRUE(plat::fs::CreateDirectories(recordings));
    const double t0 = 1704456000.25;  // 2024-01-05 12:00:00.25 UTC
    // Two channels for 4 s; a 6 s gap; then three channels for 4 s, so the
    // third channel starts later. Each channel carries its own tone, so the
    // mix shows which channels it holds at every moment.
    const std::vector<double> tones{440.0, 1000.0, 1800.0};
    {
        mediatest::EngineRecording first(recordings, "Court", 2, false, 7, 440.0, tones);
        ASSERT_TRUE(first.Start(t0));
        ASSERT_TRUE(first.Append(4.0));
        ASSERT_TRUE(first.Stop());
        mediatest::EngineRecording second(recordings, "Court", 3, false, 7, 440.0, tones);
        ASSERT_TRUE(second.Start(t0 + 10.0));
        ASSERT_TRUE(second.Append(4.0));
        ASSERT_TRUE(second.Stop());
    }
    const std::string out = dir.file("out");
    ASSERT_TRUE(plat::fs::CreateDirectories(out));
    const ProgramRun r = RunDrennick({dir.file("job"), "Court", "20240105", out}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto names = FilesIn(out);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "Court~6597ef40~0~0~102~250.mp3");
    std::vector<int16_t> pcm;
    std::string problem;
    ASSERT_TRUE(mixdowntest::DecodeOutput(out + "/" + names[0], &pcm, &problem)) << problem;
    // The two recordings follow one another: 4 s and 4 s, nothing for the
    // gap (the second brings its codec's 69 ms lead), each ending within a
    // frame after its last sample (the silence that pushed the codec's
    // held-back samples out at its stop).
    EXPECT_NEAR(static_cast<double>(pcm.size()) / 16000.0, 8.0 + 1105 / 16000.0 + 2 * 0.036, 0.04);
    // Tones of different frequencies add in power: n channels give sqrt(n) times one's level.
    const double one = 10000 / std::sqrt(2.0);
    EXPECT_NEAR(Rms(pcm, 0.5, 3.5), std::sqrt(2.0) * one, 0.15 * std::sqrt(2.0) * one);
    EXPECT_NEAR(Rms(pcm, 4.5, 7.5), std::sqrt(3.0) * one, 0.15 * std::sqrt(3.0) * one);
    // Every channel's tone at full amplitude where that channel recorded, and
    // nowhere else: in quarter-second windows clear of the edges.
    struct Span {
        double from, to;
        bool sounding[3];
    } spans[] = {
        {0.25, 3.75, {true, true, false}},
        {4.25, 7.5, {true, true, true}},
    };
    for (const Span& span : spans)
        for (double at = span.from; at + 0.25 <= span.to + 1e-9; at += 0.25)
            for (size_t c = 0; c < tones.size(); ++c) {
                SCOPED_TRACE(std::to_string(tones[c]) + " Hz at " + std::to_string(at) + " s");
                const double amplitude =
                    mediatest::ToneAmplitude(pcm, static_cast<size_t>(at * 16000), 4000, tones[c], 16000);
                if (span.sounding[c])
                    EXPECT_NEAR(amplitude, 10000.0, 1500.0);
                else
                    EXPECT_LT(amplitude, 300.0);
            }
}

TEST(Drennick, ASoundLandsAtItsTimeInTheOutput) {
    // A click 1.5 s into a recording of two channels lands 1.5 s into the
    // output: the encoder's delay is not in the file.
    testsupport::TempDir dir;
    const std::string recordings = dir.file("job/Recordings");
    ASSERT_TRUE(plat::fs::CreateDirectories(recordings));
    const std::vector<int16_t> click = mp3test::Click(16000);
    const int64_t clickAt = 24000;
    {
        mediatest::EngineRecording day(recordings, "Court", 2, false);
        ASSERT_TRUE(day.Start(1704456000.5));
        ASSERT_TRUE(day.AppendSignal(3.0, [&](int32_t channel, int64_t sample) -> int16_t {
            const int64_t k = sample - clickAt;
            return channel == 0 && k >= 0 && k < static_cast<int64_t>(click.size()) ? click[static_cast<size_t>(k)]
                                                                                    : 0;
        }));
        ASSERT_TRUE(day.Stop());
    }
    const std::string out = dir.file("out");
    ASSERT_TRUE(plat::fs::CreateDirectories(out));
    const ProgramRun r = RunDrennick({dir.file("job"), "Court", "20240105", out}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<int16_t> pcm;
    long rate = 0;
    int channels = 0;
    ASSERT_TRUE(mp3test::Decode(testsupport::ReadWholeFile(mixdowntest::OnlyFileIn(out)), &pcm, &rate, &channels));
    // As long as the recording, to its last sample, and at most two frames
    // more: the silence that pushed the codec's held-back samples out at the
    // stop, and the output's own last frame.
    EXPECT_GE(static_cast<double>(pcm.size()) / 16000.0, 3.0);
    EXPECT_LE(static_cast<double>(pcm.size()) / 16000.0, 3.0 + 2 * 0.036);
    const int64_t found = mp3test::FindPattern(pcm, click, 0, static_cast<int64_t>(pcm.size() - click.size()));
    EXPECT_NEAR(static_cast<double>(found - clickAt) / 16.0, 0.0, 2.0) << "ms late";
}

TEST(Drennick, AnOutputFolderThatCannotBeWrittenExitsOneAndLeavesNothing) {
    testsupport::TempDir dir;
    const std::string recordings = dir.file("job/Recordings");
    ASSERT_TRUE(plat::fs::CreateDirectories(recordings));
    ASSERT_FALSE(mediatest::MakeEngineChannelFile(recordings, "Court", 1704456000.0, 2.0, 7).empty());
    const ProgramRun r = RunDrennick({dir.file("job"), "Court", "20240105", dir.file("missing")}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error!  Could not write audio data to file"), std::string::npos) << r.err;
    EXPECT_FALSE(plat::fs::Exists(dir.file("missing")));
}

// Something else under the output's working name: a FIFO would take the
// first 64 KiB of the mix and then hold the program for ever. It is never
// opened: the name counts as taken, and the mix takes the next.
TEST(Drennick, AFifoOrFolderUnderTheOutputsNameIsPassedOverAndStays) {
    testsupport::TempDir dir;
    const std::string recordings = dir.file("job/Recordings");
    ASSERT_TRUE(plat::fs::CreateDirectories(recordings));
    ASSERT_TRUE(plat::fs::CreateDirectories(dir.file("out")));
    ASSERT_FALSE(mediatest::MakeEngineChannelFile(recordings, "Court", 1704456000.0, 20.0, 7).empty());
    const std::vector<std::string> args{dir.file("job"), "Court", "20240105", dir.file("out")};
    ASSERT_EQ(RunDrennick(args, dir.path()).status, 0);
    const std::string output = mixdowntest::OnlyFileIn(dir.file("out"));
    ASSERT_FALSE(output.empty());
    ASSERT_TRUE(plat::fs::RemoveFile(output));
    const std::string part = output + ".part";
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        ASSERT_TRUE(fifo ? ::mkfifo(part.c_str(), 0600) == 0 : plat::fs::MakeFolder(part));
        const ProgramRun r = RunDrennick(args, dir.path(), 60);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(fifo ? !plat::fs::IsDirectory(part) && plat::fs::Exists(part) : plat::fs::IsDirectory(part), true);
        EXPECT_FALSE(plat::fs::Exists(output));
        const std::string numbered = NumberedFileName(output, 2);
        EXPECT_TRUE(plat::fs::IsRegularFile(numbered));
        ASSERT_TRUE(plat::fs::RemoveFile(numbered));
        ASSERT_TRUE(fifo ? plat::fs::RemoveFile(part) : plat::fs::RemoveFolder(part));
    }
}

}  // namespace
