#pragma once
#include <functional>
#include <string>
#include <vector>

#include "CommonLibrary/CRecorderConfig.h"
#include "recorder/engine/ToneCaptureDevice.h"
#include "recorder/engine/virtual/CVirtualRecorder.h"

namespace rig {

// A recorder configuration with the named camera at 320x240 MJPEG, 10 frames
// a second; recordVideo false shows the camera without writing video.
std::function<void(CRecorderConfig&)> WithCamera(const std::string& device, bool recordVideo = true);
// Two tone channels (440 and 1000 Hz) at 48000 Hz in real time, paced on
// the clock the rig connects them with.
ToneSettings RealTimeTones();
// The files below root (relative paths) whose names end in tail.
std::vector<std::string> FilesEndingIn(const std::string& root, const std::string& tail);
// Waits (generously) until the recorder's camera open has ended; whether the
// camera opened.
bool CameraOpens(CVirtualRecorder* recorder);

}  // namespace rig
