#include "tools/record/record_session.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <thread>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/ChxVirtualChannel.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "CommonLibrary/FileAndFolderHelper.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/path.h"
#include "platform/proc/process.h"
#include "recorder/engine/CVirtualRecorder.h"
#include "recorder/engine/HeadlessRecorderApplication.h"
#include "recorder/engine/MediaFileNameBuilder.h"
#include "recorder/engine/RecorderAudioPath.h"
#include "recorder/engine/video/VirtualRecorderVideoPath.h"
#include "tools/record/capture_source.h"

namespace {

std::atomic<bool> interrupted{false};

void OnSignal(int) { interrupted.store(true); }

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
    if (!VideoFormatHeader(options.videoFormat, options.videoWidth, options.videoHeight, &format)) return false;
    config->EnableVideo = true;
    config->EnableVideoRecorder = true;
    config->SelectedVideoName = options.videoDevice;
    config->SelectedVideoFormat = format;
    config->FrameRate = options.videoRate;
    return true;
}

}  // namespace

bool VideoFormatHeader(const std::string& name, int32_t width, int32_t height, BITMAPINFOHEADER* out) {
    BITMAPINFOHEADER format;
    if (name == "MJPG") {
        format.biCompression = kFourCC_MJPG;
        format.biBitCount = 24;
    } else if (name == "YUY2") {
        format.biCompression = kFourCC_YUY2;
        format.biBitCount = 16;
    } else if (name == "I420") {
        format.biCompression = kFourCC_I420;
        format.biBitCount = 12;
    } else if (name == "RGB") {
        format.biCompression = kBI_RGB;
        format.biBitCount = 24;
    } else {
        return false;
    }
    if (width <= 0 || height <= 0) return false;
    format.biSize = 40;
    format.biWidth = width;
    format.biHeight = height;
    format.biPlanes = 1;
    *out = format;
    return true;
}

namespace {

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

    // The capture device, opened first: a new configuration gets one channel per input.
    CaptureSourceOptions sourceOptions;
    sourceOptions.kind = options.device;
    sourceOptions.driver = options.driver;
    sourceOptions.input = options.input;
    sourceOptions.loopback = options.loopback;
    sourceOptions.channels = options.channels;
    sourceOptions.rate = options.rate;
    sourceOptions.frequencies = options.frequencies;
    CaptureSource source(sourceOptions);
    std::string deviceError;
    if (!source.Open(&deviceError)) {
        std::fprintf(stderr, "tamberlo-record: the %s device did not open: %s\n", options.device.c_str(),
                     deviceError.c_str());
        return 1;
    }
    const int32_t rate = source.Rate();
    const int32_t inputs = source.Inputs();
    std::printf("capture device: %s, %d inputs at %d Hz\n", source.Description().c_str(), inputs, rate);
    RecordOptions recorderOptions = options;
    recorderOptions.channels = inputs;

    // The machine configuration, as the recorder loads it.
    const std::string configPath = corerecorderconfigfile::DefaultPath();
    if (configPath.empty()) {
        std::fprintf(stderr, "tamberlo-record: no settings folder (set PROGRAMDATA or HOME)\n");
        return 1;
    }
    std::string setAside;
    const auto loaded = corerecorderconfigfile::Load(configPath, &core, logger, &setAside);
    if (loaded == corerecorderconfigfile::LoadResult::kSetAside)
        std::printf("configuration: %s did not parse; kept as %s\n", configPath.c_str(), setAside.c_str());
    core.MachineName = plat::proc::HostName();
    if (core.DeviceChannelCount <= 0) core.DeviceChannelCount = inputs;
    if (core.SamplingRate <= 0) core.SamplingRate = options.rate;
    if (core.GetVirtualRecorderConfigurationCount() == 0) AddDefaultRecorder(&core, recorderOptions, logger);
    // Every recorder carries the version of the program that records with it.
    const std::string version = CFileAndFolderHelper::ReadProgramVersion();
    for (int i = 0; i < core.GetVirtualRecorderConfigurationCount(); ++i)
        core.GetVirtualRecorderConfiguration(i)->RecorderVersion = version;
    if (!corerecorderconfigfile::Save(configPath, &core, logger)) {
        std::fprintf(stderr, "tamberlo-record: cannot write %s\n", configPath.c_str());
        return 1;
    }
    std::printf("configuration: %s\n", configPath.c_str());
    // Video for this run only: after the configuration was saved.
    CRecorderConfig* first = core.GetVirtualRecorderConfiguration(0);
    if (!options.videoDevice.empty() && first && !ApplyVideoOptions(options, first)) {
        std::fprintf(stderr, "tamberlo-record: unknown video format '%s'\n", options.videoFormat.c_str());
        return 2;
    }

    // One virtual recorder per configured location; channels beyond the
    // device's inputs are dropped for this run, as the recorder does.
    const int32_t outputRate = core.outputSamplingRate;
    const int32_t bytesPerBlock = static_cast<int32_t>(outputRate * 0.1 * 2);
    std::vector<std::unique_ptr<CVirtualRecorder>> recorders;
    for (int i = 0; i < core.GetVirtualRecorderConfigurationCount(); ++i) {
        CRecorderConfig* config = core.GetVirtualRecorderConfiguration(i);
        while (config->GetChannelCount() > inputs) config->RemoveChannel(config->GetChannelCount() - 1);
        auto recorder = std::make_unique<CVirtualRecorder>(&app, recordingsRoot, options.job, config, bytesPerBlock,
                                                           outputRate, CVirtualRecorder::kEncoderBlockBytes,
                                                           outputRate / 1000 * 2);
        recorder->OnCreate();
        std::printf("recorder '%s': %d channels with the mix\n", config->Location.c_str(),
                    recorder->GetVirtualChannelCount());
        if (recorder->GetVideoState() == CVirtualRecorder::VideoState::Open)
            std::printf("recorder '%s': camera '%s' open, %dx%d at %d frames per second\n", config->Location.c_str(),
                        config->SelectedVideoName.c_str(), config->SelectedVideoFormat.biWidth,
                        config->SelectedVideoFormat.biHeight, config->FrameRate);
        else if (recorder->GetVideoState() == CVirtualRecorder::VideoState::Failed)
            std::fprintf(stderr, "tamberlo-record: recorder '%s': the camera '%s' did not open; recording audio only\n",
                         config->Location.c_str(), config->SelectedVideoName.c_str());
        recorders.push_back(std::move(recorder));
    }

    RecorderAudioPath path;
    if (!path.Initialize(rate, inputs, outputRate, &core, logger)) {
        std::fprintf(stderr, "tamberlo-record: the rate conversion %d -> %d Hz could not be set up\n", rate, outputRate);
        return 1;
    }
    for (auto& recorder : recorders) path.AddRecorder(recorder.get());
    source.SetDataCallback(&RecorderAudioPath::OnCapturedAudio, &path, logger);

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    if (!source.Start()) {
        std::fprintf(stderr, "tamberlo-record: the %s device did not start\n", options.device.c_str());
        return 1;
    }
    for (auto& recorder : recorders) recorder->StartRecording();
    std::printf("recording %.1f s of %d inputs at %d Hz into %s\n", options.seconds, inputs, rate,
                recordingsRoot.c_str());
    std::fflush(stdout);

    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.seconds);
    while (!interrupted.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (interrupted.load()) std::printf("interrupted: stopping\n");

    for (auto& recorder : recorders) recorder->StopRecording();
    const bool closed = source.StopAndClose();
    if (!closed) std::fprintf(stderr, "tamberlo-record: the %s device could not be stopped\n", options.device.c_str());
    int expected = 0;
    bool videoMissing = false;
    for (auto& recorder : recorders) {
        expected += recorder->GetVirtualChannelCount();
        recorder->SystemStop();
        if (VirtualRecorderVideoPath* video = recorder->GetVideoPath()) {
            const auto written = video->GetVideoFilesWritten();
            std::printf("video frames handled: %llu, dropped: %llu\n",
                        static_cast<unsigned long long>(video->GetFramesProcessed()),
                        static_cast<unsigned long long>(video->GetFramesDropped()));
            for (const auto& file : written) std::printf("video file: %s\n", file.c_str());
            // The camera asked for on the command line must have given its file.
            if (written.empty() && !options.videoDevice.empty() && recorder == recorders.front()) videoMissing = true;
        }
    }
    recorders.clear();

    const int files = CountRecordingFiles(recordingsRoot, {".mp3", ".mix"});
    std::printf("blocks of 0.1 s handed to the recorders: %llu\n",
                static_cast<unsigned long long>(path.GetBlocksHandedOut()));
    std::printf("channel and mix files: %d (expected at least %d)\n", files, expected);
    std::printf("day database: %s\n", app.GetDatabase().BuildFilePath().c_str());
    if (app.GetFailedAnnotations() > 0)
        std::fprintf(stderr, "tamberlo-record: %d annotations could not be stored\n", app.GetFailedAnnotations());
    if (videoMissing) std::fprintf(stderr, "tamberlo-record: no video file was written\n");
    return closed && files >= expected && expected > 0 && app.GetFailedAnnotations() == 0 && !videoMissing ? 0 : 1;
}
