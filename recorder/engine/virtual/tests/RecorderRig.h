#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CRecorderConfig.h"
#include "recorder/engine/virtual/CVirtualRecorder.h"
#include "recorder/engine/virtual/HeadlessRecorderApplication.h"
#include "recorder/engine/session/RecordingSession.h"
#include "recorder/engine/virtual/RecorderAudioPath.h"
#include "recorder/engine/ToneCaptureDevice.h"
#include "tools/testsupport/temp_dir.h"

namespace rig {

constexpr int32_t kOutputRate = 16000;
constexpr int32_t kBlockBytes = 3200;  // 0.1 s at 16000 Hz
constexpr const char* kJob = "Hearing7";
constexpr const char* kLocation = "Court1";

// A job folder with a machine configuration holding one recorder whose
// virtual channels map the given inputs and the headless application (day
// database of the job). Until a device is connected the rig holds the
// recorder alone, for tests that feed it blocks; ConnectToneDevice replaces
// it with a recording session (device, recorders, audio path) built by
// RecordingSession, as programs build theirs.
using Maps = std::vector<std::vector<int32_t>>;

class RecorderRig {
public:
    // maps[c]: the inputs virtual channel c takes; adjust (when given) sets
    // more of the recorder's configuration before the recorder is created.
    explicit RecorderRig(const std::vector<std::vector<int32_t>>& maps, const std::string& location = kLocation,
                         const std::function<void(CRecorderConfig&)>& adjust = {});
    ~RecorderRig();

    // The job's recordings folder (ends in "/"), its "asr" tree and its
    // "Databases" folder.
    std::string RecordingsRoot() const { return dir_.path() + "/" + kJob + "/Recordings/"; }
    std::string AsrRoot() const { return dir_.path() + "/" + kJob + "/asr/"; }
    std::string DatabaseFolder() const { return dir_.path() + "/" + kJob + "/Databases/"; }

    // Opens a recording session over the tone device: one recorder per
    // configured location, the audio path and the device's callback. The
    // lone recorder goes; recorder and path then point into the session
    // (the recorder of the first location). The device is not started.
    // clock (not owned; null: the system clock) times the device and the
    // session alike.
    bool ConnectToneDevice(const ToneSettings& settings, plat::Clock* clock = nullptr);
    // The same over a device of any kind of the table.
    bool ConnectDevice(const std::string& kind, const CaptureDeviceSettings& settings, plat::Clock* clock = nullptr);

    CCoreRecorderConfig core;
    CRecorderConfig* config = nullptr;  // owned by core
    std::unique_ptr<HeadlessRecorderApplication> app;
    CVirtualRecorder* recorder = nullptr;
    // Until a device is connected, a path of the rig's own that tests of
    // the path itself set up and feed.
    RecorderAudioPath* path = nullptr;
    std::unique_ptr<RecordingSession> session;

private:
    std::unique_ptr<CVirtualRecorder> alone_;
    RecorderAudioPath alonePath_;
    testsupport::TempDir dir_;
};

struct Entry {
    int64_t ts = 0;
    int32_t index = 0;
    std::string event;
};
// The annotations of a day database file, in file order.
std::vector<Entry> ReadDatabase(const std::string& path);
// Every regular file below folder, as paths relative to it, sorted.
std::vector<std::string> ListTree(const std::string& folder);
bool EndsWith(const std::string& text, const std::string& tail);
// Number of open file descriptors of this process, those of files below the
// folder except left out (the annotation queue's journal and the day
// database come and go on threads of their own).
int CountOpenFiles(const std::string& except = "");
// A block of 16-bit samples per input at 16000 Hz: input i holds value
// samples[i] in every sample, and its level is levels[i].
void FillBlock(ChannelBufferCollection* block, double time, const std::vector<int16_t>& samples,
               const std::vector<float>& levels);

}  // namespace rig
