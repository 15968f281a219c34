// tamberlo-record over the wave-input ASIO driver, with sound that comes as
// from hardware: a private sound server plays generated speech into one null
// sink and a tone into another; ALSA capture PCMs of type pulse read their
// monitors in real time, and the driver captures them as its two devices.
// The recording's MP3 channel files must hold the speech and the tone, as
// long as the wall-clock time recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "asiodriver/tests/test_support.h"
#include "platform/audio/tests/pulse_test_daemon.h"
#include "platform/proc/process.h"
#include "platform/registry/registry.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

constexpr double kSeconds = 3.0;
constexpr double kToneHz = 1000.0;

int RunProgram(const std::string& program, const std::vector<std::string>& arguments, int timeoutMs = 60000) {
    plat::proc::ChildProcess child;
    if (!child.Start(program, arguments)) return -100;
    if (!child.Wait(timeoutMs)) {
        child.Terminate();
        return -101;
    }
    return child.ExitCode();
}

bool SetDriverString(const char* name, const std::string& text) {
    plat::registry::Key key;
    return plat::registry::Key::Create(plat::registry::Root::LocalMachine, "SOFTWARE\\ASIO\\Tessaly", &key) ==
               plat::registry::Result::Ok &&
           key.SetString(name, text) == plat::registry::Result::Ok;
}

// The channel files below the recordings folder, keyed by channel folder ("000/...").
std::vector<std::string> ChannelFiles(const std::string& recordings) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(recordings))
        if (entry.is_regular_file() && entry.path().extension() == ".mp3")
            files.push_back(std::filesystem::relative(entry.path(), recordings).string());
    std::sort(files.begin(), files.end());
    return files;
}

double Rms(const std::vector<int16_t>& pcm, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to && i < pcm.size(); ++i) sum += double(pcm[i]) * pcm[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// True once the sink's monitor delivers: a new null sink renders its first
// block of two seconds before it follows its clients' latency.
bool WaitForMonitor(const std::string& sink, const std::string& file) {
    plat::proc::ChildProcess parec;
    if (!parec.Start("/usr/bin/parec", {"--latency-msec=20", "--device=" + sink + ".monitor", file})) return false;
    std::error_code error;
    const auto filled = [&] { return std::filesystem::file_size(file, error) >= 6400 && !error; };
    testsupport::WaitUntil([&] { return filled() || !parec.IsRunning(); });
    const bool delivered = filled();
    parec.Terminate();
    return delivered;
}

TEST(RecordFromTessaly, SpeechAndToneFromTheSoundServerBecomeChannelFilesOfTheRecordedLength) {
    testsupport::TempDir dir;
    testsupport::PulseTestDaemon daemon;
    std::string error;
    ASSERT_TRUE(daemon.Start({"module-null-sink sink_name=speech rate=16000 channels=2",
                              "module-null-sink sink_name=tone rate=16000 channels=2"},
                             &error))
        << error;

    // Speech longer than the recording, played once.
    const std::string speech = dir.file("speech.wav");
    ASSERT_EQ(RunProgram("/usr/bin/espeak-ng",
                  {"-w", speech,
                   "The court is in session. The witness will state her name for the record. "
                   "Counsel may proceed with the examination."}),
              0);
    const std::string tone = dir.file("tone.wav");
    ASSERT_EQ(RunProgram(testsupport::BuildTreeFile(TONEWAV_PROGRAM), {tone, "1000", "20"}), 0);
    // Short latency keeps the sinks, and the capture from their monitors, in small steps.
    plat::proc::ChildProcess speechPlayer, tonePlayer;
    ASSERT_TRUE(speechPlayer.Start("/usr/bin/paplay", {"--latency-msec=20", "--device=speech", speech}));
    ASSERT_TRUE(tonePlayer.Start("/usr/bin/paplay", {"--latency-msec=20", "--device=tone", tone}));
    ASSERT_TRUE(WaitForMonitor("speech", dir.file("speech.raw")));
    ASSERT_TRUE(WaitForMonitor("tone", dir.file("tone.raw")));

    const std::string alsa = dir.file("asound.conf");
    ASSERT_TRUE(testsupport::WriteWholeFile(alsa,
                                            "pcm.test_speech {\n  type pulse\n  device \"speech.monitor\"\n"
                                            "  hint { show on description \"Test Speech\" }\n}\n"
                                            "pcm.test_tone {\n  type pulse\n  device \"tone.monitor\"\n"
                                            "  hint { show on description \"Test Tone\" }\n}\n"));
    ASSERT_EQ(::setenv("ALSA_CONFIG_PATH", alsa.c_str(), 1), 0);
    ASSERT_EQ(RunProgram(testsupport::BuildTreeFile(REGSVR_PROGRAM), {"-s", testsupport::BuildTreeFile(TESSALY_LIBRARY)}), 0);
    ASSERT_TRUE(SetDriverString("Wave Device01", "Test Speech"));
    ASSERT_TRUE(SetDriverString("Wave Device02", "Test Tone"));

    ASSERT_EQ(RunProgram(testsupport::BuildTreeFile(RECORD_PROGRAM), {"--device", "asio", "--driver", "Tessaly", "--seconds", "3", "--root", dir.path(),
                                   "--job", "Demo"}),
              0);
    speechPlayer.Terminate();
    tonePlayer.Terminate();

    // Inputs 0 and 1 are the speech device's, 2 and 3 the tone device's.
    const std::string recordings = dir.path() + "/Demo/Recordings";
    const std::vector<std::string> files = ChannelFiles(recordings);
    ASSERT_EQ(files.size(), 4u) << ::testing::PrintToString(files);
    for (size_t channel = 0; channel < files.size(); ++channel) {
        const std::string& file = files[channel];
        ASSERT_EQ(file.substr(0, 4), "00" + std::to_string(channel) + "/");
        std::vector<int16_t> pcm;
        long rate = 0;
        int channels = 0;
        ASSERT_TRUE(mp3test::Decode(testsupport::ReadWholeFile(recordings + "/" + file), &pcm, &rate, &channels))
            << file;
        ASSERT_GT(rate, 0);
        // Paced by the sound server: never more than the time recorded (plus
        // the encoder's delay and a block), and not much less (the start).
        const double seconds = double(pcm.size()) / rate;
        EXPECT_LT(seconds, kSeconds + 0.35) << file;
        EXPECT_GT(seconds, kSeconds - 0.6) << file;
        const size_t from = size_t(rate) / 2, to = pcm.size() - size_t(rate) / 4;
        ASSERT_LT(from, to) << file;
        if (channel >= 2) {
            EXPECT_NEAR(mp3test::WindowedToneFrequency(pcm, from, to, double(rate)), kToneHz, 3.0)
                << file << " (over the whole span " << mp3test::ToneFrequency(pcm, from, to, double(rate)) << " Hz)";
            EXPECT_GT(Rms(pcm, from, to), 1000.0) << file;
        } else {
            EXPECT_GT(Rms(pcm, from, to), 300.0) << file;
            EXPECT_GT(std::abs(mp3test::ToneFrequency(pcm, from, to, double(rate)) - kToneHz), 50.0) << file;
        }
    }
}

TEST(RecordFromTessaly, ADriverThatDoesNotOpenIsReportedWithExitCodeOne) {
    testsupport::TempDir dir;
    int code = 0;
    {
        tessaly::test::StderrCapture capture(dir.file("stderr.txt"));
        code = RunProgram(testsupport::BuildTreeFile(RECORD_PROGRAM),
                   {"--device", "asio", "--driver", "NoSuchDriver", "--seconds", "1", "--root", dir.path(), "--job", "Demo"});
        EXPECT_EQ(code, 1);
        EXPECT_NE(capture.Text().find("ASIO Driver 'NoSuchDriver' Failed to open!"), std::string::npos) << capture.Text();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/Demo/Recordings"));
}

}  // namespace
