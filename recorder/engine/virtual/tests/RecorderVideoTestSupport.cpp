/*
 * Builds the camera and tone settings that recorder tests start from, and looks up the files and
 * camera state they check afterwards.
 */
#include "recorder/engine/virtual/tests/RecorderVideoTestSupport.h"

#include "CommonLibrary/DeviceStructs.h"
#include "recorder/engine/virtual/tests/RecorderRig.h"
#include "tools/testsupport/wait_until.h"

namespace rig {

std::function<void(CRecorderConfig&)> WithCamera(const std::string& device, bool recordVideo) {
    // Captures by value: the function runs after this call has returned, when a temporary string
    // passed as device no longer exists.
    return [device, recordVideo](CRecorderConfig& config) {
        config.EnableVideo = true;
        config.EnableVideoRecorder = recordVideo;
        config.SelectedVideoName = device;
        config.SelectedVideoFormat = MakeBitmapInfoHeader(kFourCC_MJPG, 320, 240, 24);
        config.FrameRate = 10;
    };
}

ToneSettings RealTimeTones() {
    ToneSettings tones;
    tones.channelCount = 2;
    tones.frequencies = {440.0, 1000.0};
    tones.sampleRate = 48000;
    tones.realTime = true;
    return tones;
}

std::vector<std::string> FilesEndingIn(const std::string& root, const std::string& tail) {
    std::vector<std::string> out;
    for (const std::string& file : ListTree(root))
        if (EndsWith(file, tail)) out.push_back(file);
    return out;
}

bool CameraOpens(CVirtualRecorder* recorder) {
    // The wait's own result is not used; the state read afterwards decides, so a camera still
    // Opening after 60 seconds gives false, just as a Failed one does.
    testsupport::WaitUntil([&] { return recorder->GetVideoState() != CVirtualRecorder::VideoState::Opening; },
                           std::chrono::seconds(60));
    return recorder->GetVideoState() == CVirtualRecorder::VideoState::Open;
}

}  // namespace rig
