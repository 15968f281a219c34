// A recording process killed with SIGKILL in the middle of a recording: the
// next start of its recorder leaves no unfinished copy behind, logs when the
// interrupted recording's files end, writes its missing "Recording Stopped",
// and every file the killed run wrote decodes.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/ChxVirtualChannel.h"
#include "recorder/engine/InterruptedCopies.h"
#include "recorder/engine/session/RecordingSession.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "recorder/engine/virtual/HeadlessRecorderApplication.h"
#include "recorder/engine/virtual/tests/RecorderRig.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

constexpr const char* kJob = "Hearing7";
constexpr const char* kLocation = "Court1";

// The machine configuration of the test: one recorder with two channels.
void Configure(CCoreRecorderConfig* core) {
    core->outputSamplingRate = 16000;
    auto* recorder = new CRecorderConfig();
    recorder->Location = kLocation;
    for (int32_t c = 0; c < 2; ++c) {
        auto* channel = new ChxVirtualChannel();
        channel->channelIndex = c;
        channel->description = "Channel " + std::to_string(c);
        channel->AddMap(c);
        recorder->AddChannel(channel);
    }
    if (!core->AddVirtualRecorderConfiguration(recorder)) delete recorder;
}

// The child: records two tones in real time through a recording session
// until it is killed, and writes one byte to readyFd once every channel file
// holds a second of audio.
[[noreturn]] void RecordUntilKilled(const std::string& job, int readyFd) {
    CCoreRecorderConfig core;
    Configure(&core);
    HeadlessRecorderApplication app(job + "/Databases/", kJob, &core, "");
    RecordingSession session(&app, &core);
    RecordingSessionSettings settings;
    settings.kind = "tone";
    settings.device.tone.channelCount = 2;
    settings.device.tone.sampleRate = 48000;
    settings.device.tone.frequencies = {440.0, 1000.0};
    settings.recordingsRoot = job + "/Recordings/";
    settings.prefix = kJob;
    std::string error;
    char verdict = 'n';
    if (session.Open(settings, &error) && session.Start(&error)) {
        const std::string recordings = settings.recordingsRoot;
        // Two channel files and the mix, each past a second at 4000 bytes a second.
        const bool ready = testsupport::WaitUntil([&] {
            int full = 0;
            for (const std::string& file : rig::ListTree(recordings))
                if (std::filesystem::file_size(recordings + file) >= 4000) ++full;
            return full >= 3;
        });
        if (ready) verdict = 'y';
    }
    if (write(readyFd, &verdict, 1) != 1) _exit(2);
    for (;;) pause();
}

std::string ReadFolderText(const std::string& folder) {
    std::string text;
    for (const std::string& file : rig::ListTree(folder)) text += testsupport::ReadWholeFile(folder + "/" + file);
    return text;
}

TEST(KilledRecording, TheNextStartFinishesTheCopiesAndEveryFileDecodes) {
    setenv("TZ", "UTC", 1);
    tzset();
    testsupport::TempDir dir;
    const std::string job = dir.path() + "/" + kJob;
    const std::string recordings = job + "/Recordings/";
    const std::string asr = job + "/asr/";

    // Forked before this process has a thread of its own.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const double started = static_cast<double>(std::time(nullptr));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        RecordUntilKilled(job, fds[1]);
    }
    close(fds[1]);
    pollfd ready{fds[0], POLLIN, 0};
    const int polled = poll(&ready, 1, 120000);
    char verdict = 0;
    const ssize_t got = polled == 1 ? read(fds[0], &verdict, 1) : -1;
    close(fds[0]);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The fine wall clock: time() may lag it by a tick at a second's turn.
    timespec killedAt{};
    clock_gettime(CLOCK_REALTIME, &killedAt);
    const double killed = static_cast<double>(killedAt.tv_sec);
    ASSERT_EQ(got, 1);
    ASSERT_EQ(verdict, 'y');
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(WTERMSIG(status), SIGKILL);

    // The killed run left its copies unfinished.
    int leftBefore = 0;
    for (const std::string& file : rig::ListTree(asr)) leftBefore += rig::EndsWith(file, ".asr");
    ASSERT_EQ(leftBefore, 2) << ::testing::PrintToString(rig::ListTree(asr));

    // The recorder's next start, logging into files.
    const std::string logs = dir.path() + "/log";
    {
        CCoreRecorderConfig core;
        Configure(&core);
        HeadlessRecorderApplication app(job + "/Databases/", kJob, &core, logs);
        CVirtualRecorder recorder(&app, recordings, kJob, core.GetVirtualRecorderConfiguration(0), 3200, 16000,
                                  CVirtualRecorder::kEncoderBlockBytes, 32);
        recorder.OnCreate();
    }
    const std::vector<std::string> copies = rig::ListTree(asr);
    ASSERT_EQ(copies.size(), 2u);
    for (const std::string& copy : copies) EXPECT_TRUE(rig::EndsWith(copy, ".mp3")) << copy;

    // The log tells when the interrupted recording's files end: between the
    // start of the child and the kill.
    const std::string log = ReadFolderText(logs);
    const size_t line = log.find("a recording was interrupted; its files end at ");
    ASSERT_NE(line, std::string::npos) << log;
    bool timeFound = false;
    for (double t = started; t <= killed; t += 1.0)
        timeFound = timeFound || log.find(interruptedcopies::LocalTimeText(t), line) != std::string::npos;
    EXPECT_TRUE(timeFound) << log.substr(line, 200);

    // The day database holds the killed recording's pair: its start, and the
    // stop the next start wrote at the time the files end, marked so.
    const std::string days = ReadFolderText(job + "/Databases");
    const size_t startedAt = days.find(">Recording Started<");
    const size_t stoppedAt = days.find(">Recording Stopped<");
    ASSERT_NE(startedAt, std::string::npos) << days;
    ASSERT_NE(stoppedAt, std::string::npos) << days;
    EXPECT_LT(startedAt, stoppedAt) << days;
    EXPECT_EQ(days.find(">Recording Stopped<", stoppedAt + 1), std::string::npos) << days;
    const size_t entryStart = days.rfind("<annotation", stoppedAt);
    EXPECT_NE(days.substr(entryStart, stoppedAt - entryStart).find("writtenafterwards=\"1\""), std::string::npos)
        << days;

    // Every channel file, the mix and every copy decodes to the tones, up to
    // where the kill cut it.
    std::vector<std::string> files;
    for (const std::string& file : rig::ListTree(recordings)) files.push_back(recordings + file);
    for (const std::string& copy : copies) files.push_back(asr + copy);
    ASSERT_EQ(files.size(), 5u) << ::testing::PrintToString(files);
    for (const std::string& file : files) {
        std::vector<int16_t> pcm;
        long rate = 0;
        int channels = 0;
        ASSERT_TRUE(mp3test::Decode(testsupport::ReadWholeFile(file), &pcm, &rate, &channels)) << file;
        EXPECT_EQ(rate, 16000) << file;
        EXPECT_GE(pcm.size(), 16000u) << file;
        if (rig::EndsWith(file, ".mix")) continue;
        const double tone = file.find("/001/") != std::string::npos ? 1000.0 : 440.0;
        EXPECT_NEAR(mp3test::WindowedToneFrequency(pcm, 3200, pcm.size() - 1600, 16000), tone, 4.0) << file;
    }
}

}  // namespace
