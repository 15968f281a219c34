#include "tools/record/record_session.h"

#include <atomic>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <memory>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/ChxVirtualChannel.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "CommonLibrary/FileAndFolderHelper.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/path.h"
#include "platform/proc/process.h"
#include "platform/messages/queue_target.h"
#include "recorder/engine/session/RecordingSession.h"
#include "recorder/engine/virtual/HeadlessRecorderApplication.h"
#include "recorder/engine/MediaFileNameBuilder.h"
#include "recorder/engine/video/VirtualRecorderVideoPath.h"
#include "tools/record/gap_report.h"

namespace {

std::atomic<bool> interrupted{false};

void OnSignal(int) { interrupted.store(true); }

// How long the recording waits for the cameras asked for to open.
constexpr int64_t kCameraOpenWaitNs = 60'000'000'000;

// The recorder's default configuration: one recorder named after the machine
// (or the given location), one virtual channel per input.
void AddDefaultRecorder(CCoreRecorderConfig* core, const RecordOptions& options, IAmLoggable* logger) {
    logger->Log(" * LoadConfig, Creating default Virtual Recorder");
    auto* recorder = new CRecorderConfig();
    recorder->Location = options.location.empty() ? plat::proc::HostName() : options.location;
    recorder->AudioPath = options.root;
    for (int32_t c = 0; c < options.channels; ++c) {
        auto* channel = new ChxVirtualChannel();
        channel->channelIndex = c;
        channel->description = plat::Format("Input %d", c + 1);
        channel->AddMap(c);
        recorder->AddChannel(channel);
    }
    if (!core->AddVirtualRecorderConfiguration(recorder)) {
        delete recorder;
        std::fprintf(stderr, "tamberlo-record: no free recorder name or port in the configuration\n");
    }
}

// Files of the recordings tree with one of the extensions.
int CountRecordingFiles(const std::string& root, std::initializer_list<const char*> extensions) {
    int count = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string extension = it->path().extension().string();
        if (!it->is_regular_file()) continue;
        for (const char* wanted : extensions)
            if (extension == wanted) ++count;
    }
    return count;
}

// The video settings of the run on the first recorder's configuration.
bool ApplyVideoOptions(const RecordOptions& options, CRecorderConfig* config) {
    BITMAPINFOHEADER format;
    if (!MakeFrameFormatHeader(options.videoFormat, options.videoWidth, options.videoHeight, &format)) return false;
    config->EnableVideo = true;
    config->EnableVideoRecorder = true;
    config->SelectedVideoName = options.videoDevice;
    config->SelectedVideoFormat = format;
    config->FrameRate = options.videoRate;
    return true;
}

}  // namespace


int RunRecording(const RecordOptions& options) {
    if (!MediaFileNameBuilder::IsSafeNameText(options.job)) {
        std::fprintf(stderr, "tamberlo-record: the job name '%s' cannot stand in a file name\n", options.job.c_str());
        return 2;
    }
    const std::string jobFolder = plat::path::Join(options.root, options.job);
    const std::string recordingsRoot = plat::path::WithTrailingSeparator(plat::path::Join(jobFolder, "Recordings"));
    const std::string databaseFolder = plat::path::WithTrailingSeparator(plat::path::Join(jobFolder, "Databases"));

    CCoreRecorderConfig core;
    HeadlessRecorderApplication app(databaseFolder, options.job, &core, IAmLoggable::DefaultLogFolder());
    IAmLoggable* logger = app.GetLogger();

    const std::string configPath = corerecorderconfigfile::DefaultPath();
    if (configPath.empty()) {
        std::fprintf(stderr, "tamberlo-record: no settings folder (set PROGRAMDATA or HOME)\n");
        return 1;
    }

    RecordingSessionSettings settings;
    settings.kind = options.device;
    settings.device.device = options.device == "asio" ? options.driver : options.input;
    settings.device.loopback = options.loopback;
    settings.device.rate = options.rate;
    settings.device.tone.channelCount = options.channels;
    settings.device.tone.sampleRate = options.rate;
    settings.device.tone.frequencies = options.frequencies;
    settings.device.tone.realTime = true;
    settings.device.tone.bufferBlocks = options.toneBufferBlocks;
    settings.recordingsRoot = recordingsRoot;
    settings.prefix = options.job;
    // The machine configuration, as the recorder loads it, completed for the
    // device that opened: a new configuration gets one channel per input.
    int exitCode = 1;
    settings.beforeRecorders = [&](int32_t inputs, int32_t rate, std::string* error) {
        std::printf("capture device: %d inputs at %d Hz\n", inputs, rate);
        std::string setAside;
        const auto loaded = corerecorderconfigfile::Load(configPath, &core, logger, &setAside);
        if (loaded == corerecorderconfigfile::LoadResult::kSetAside)
            std::printf("configuration: %s did not parse; kept as %s\n", configPath.c_str(), setAside.c_str());
        core.MachineName = plat::proc::HostName();
        if (core.DeviceChannelCount <= 0) core.DeviceChannelCount = inputs;
        if (core.SamplingRate <= 0) core.SamplingRate = options.rate;
        RecordOptions recorderOptions = options;
        recorderOptions.channels = inputs;
        if (core.GetVirtualRecorderConfigurationCount() == 0) AddDefaultRecorder(&core, recorderOptions, logger);
        // Every recorder carries the version of the program that records with it.
        const std::string version = CFileAndFolderHelper::ReadProgramVersion();
        for (int i = 0; i < core.GetVirtualRecorderConfigurationCount(); ++i)
            core.GetVirtualRecorderConfiguration(i)->RecorderVersion = version;
        if (!corerecorderconfigfile::Save(configPath, &core, logger)) {
            *error = "cannot write " + configPath;
            return false;
        }
        std::printf("configuration: %s\n", configPath.c_str());
        // Video for this run only: after the configuration was saved.
        CRecorderConfig* first = core.GetVirtualRecorderConfiguration(0);
        if (!options.videoDevice.empty() && first && !ApplyVideoOptions(options, first)) {
            *error = "unknown video format '" + options.videoFormat + "'";
            exitCode = 2;
            return false;
        }
        return true;
    };

    RecordingSession session(&app, &core);
    std::string error;
    if (!session.Open(settings, &error)) {
        std::fprintf(stderr, "tamberlo-record: %s\n", error.c_str());
        return exitCode;
    }
    // A camera's first open on a machine can take seconds (GStreamer builds
    // its plugin registry): the recording starts once every camera asked for
    // has opened or failed, as a user presses Record once the recorder's
    // window shows the picture.
    if (!options.videoDevice.empty()) {
        const auto opening = [&] {
            for (const auto& recorder : session.GetStatus().recorders)
                if (recorder.video == CVirtualRecorder::VideoState::Opening) return true;
            return false;
        };
        if (opening()) std::printf("waiting for the camera '%s' to open\n", options.videoDevice.c_str());
        std::fflush(stdout);
        plat::ClockWake wake;
        plat::Clock& clock = session.GetClock();
        const int64_t deadline = clock.CounterNs() + kCameraOpenWaitNs;
        while (!interrupted.load() && opening() && clock.CounterNs() < deadline)
            clock.WaitUntil(std::min(deadline, clock.CounterNs() + 20'000'000), wake);
    }
    const RecordingSessionStatus opened = session.GetStatus();
    std::printf("capture device: %s\n", opened.device.c_str());
    for (const auto& recorder : opened.recorders) {
        std::printf("recorder '%s': %d channels with the mix\n", recorder.location.c_str(), recorder.channels);
        if (recorder.video == CVirtualRecorder::VideoState::Failed)
            std::fprintf(stderr, "tamberlo-record: recorder '%s': the camera did not open; recording audio only\n",
                         recorder.location.c_str());
        else if (recorder.video == CVirtualRecorder::VideoState::Open)
            std::printf("recorder '%s': camera open\n", recorder.location.c_str());
        else if (recorder.video == CVirtualRecorder::VideoState::Opening)
            std::printf("recorder '%s': camera opening\n", recorder.location.c_str());
    }

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    if (!session.Start(&error)) {
        std::fprintf(stderr, "tamberlo-record: %s\n", error.c_str());
        return 1;
    }
    std::printf("recording %.1f s of %d inputs at %d Hz into %s\n", options.seconds, session.GetInputCount(),
                session.GetInputRate(), recordingsRoot.c_str());
    std::fflush(stdout);

    plat::ClockWake wake;
    plat::Clock& clock = session.GetClock();
    const int64_t until = clock.CounterNs() + static_cast<int64_t>(options.seconds * 1e9);
    // A signal handler may not touch a condition variable: look at the flag
    // every 20 ms.
    GapReport gaps;
    while (!interrupted.load() && clock.CounterNs() < until) {
        clock.WaitUntil(std::min(until, clock.CounterNs() + 20'000'000), wake);
        gaps.Report(session.GetStatus());
    }
    if (interrupted.load()) std::printf("interrupted: stopping\n");
    // How far the files lag the clock when the stop is asked for: the
    // encoders' backlog, which the stop then waits for.
    double writtenEnd = 0.0;
    for (const auto& recorder : session.GetStatus().recorders)
        if (recorder.writtenEnd > 0.0 && (writtenEnd == 0.0 || recorder.writtenEnd < writtenEnd))
            writtenEnd = recorder.writtenEnd;
    std::printf("lag at stop: %.3f s (the channel files furthest behind the clock)\n",
                writtenEnd > 0.0 ? clock.WallSeconds() - writtenEnd : -1.0);
    if (options.device == "tone")
        std::printf("overruns: %llu (blocks of the tone device overwritten before they were taken)\n",
                    static_cast<unsigned long long>(ToneCaptureDevice::GetOverrunCount()));
    std::fflush(stdout);

    plat::msg::QueueTarget done;
    const uint32_t stoppedMessage = plat::msg::RegisterMessage(kSessionStoppedMessage);
    session.RequestStop(done.Id(), stoppedMessage);
    plat::msg::Message message;
    done.Get(&message, -1);
    const bool closed = message.wParam == 1;
    if (!closed) std::fprintf(stderr, "tamberlo-record: the %s device could not be stopped\n", options.device.c_str());

    int expected = 0;
    bool videoMissing = false;
    for (int32_t i = 0; i < session.GetRecorderCount(); ++i) {
        CVirtualRecorder* recorder = session.GetRecorder(i);
        expected += recorder->GetVirtualChannelCount();
        if (VirtualRecorderVideoPath* video = recorder->GetVideoPath()) {
            const auto written = video->GetVideoFilesWritten();
            std::printf("video frames handled: %llu, dropped: %llu\n",
                        static_cast<unsigned long long>(video->GetFramesProcessed()),
                        static_cast<unsigned long long>(video->GetFramesDropped()));
            for (const auto& file : written) std::printf("video file: %s\n", file.c_str());
            const CVirtualRecorder::MissingVideo missing = recorder->GetMissingVideo();
            if (missing.none)
                std::fprintf(stderr, "tamberlo-record: the camera delivered no picture during the recording\n");
            else if (missing.missingSeconds > 0)
                std::fprintf(stderr, "tamberlo-record: the video starts %.1f s after the recording\n",
                             missing.missingSeconds);
            // The camera asked for on the command line must have given its file.
            if (written.empty() && !options.videoDevice.empty() && i == 0) videoMissing = true;
        }
    }

    const int files = CountRecordingFiles(recordingsRoot, {".mp3", ".mix"});
    std::printf("blocks of 0.1 s handed to the recorders: %llu\n",
                static_cast<unsigned long long>(session.GetAudioPath().GetBlocksHandedOut()));
    std::printf("channel and mix files: %d (expected at least %d)\n", files, expected);
    std::printf("day database: %s\n", app.GetDatabase().BuildFilePath().c_str());
    // The recorders' entries are stored off the audio path; what the
    // database cannot take by now stays in the journal for the next start.
    constexpr int kAnnotationWaitMs = 5000;
    const bool annotationsStored = app.WaitUntilAnnotationsStored(kAnnotationWaitMs);
    if (!annotationsStored)
        std::fprintf(stderr, "tamberlo-record: %d annotations could not be stored; they wait in %s\n",
                     app.GetAnnotationQueue().GetState().waiting, app.GetAnnotationQueue().JournalPath().c_str());
    if (videoMissing) std::fprintf(stderr, "tamberlo-record: no video file was written\n");
    // Recorded time that no file holds is the worst outcome short of a
    // failure: every gap is named, and the run does not end in 0.
    const bool missing = gaps.Summarize(session.GetStatus());
    if (!closed || expected == 0 || videoMissing) return 1;
    // Files and entries that a named gap explains (a disk that never freed
    // before the stop takes both) are that gap, not another failure.
    if (missing) return 3;
    if (files < expected || !annotationsStored) return 1;
    return 0;
}
