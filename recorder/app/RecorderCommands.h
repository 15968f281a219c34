/*
 * Holds the numbers by which the main window tells its menu commands and its own messages apart.
 * The command ids share one handler and must differ from each other, and also from kRecord and
 * kStopRecording, which another header adds to the same namespace as 32810 and 32811.
 */
#pragma once
#include <cstdint>

// Menu command ids of the recorder's main window (kept as QAction data).
namespace cmd {
constexpr int kShowStatusWindow = 32771;
constexpr int kUnlockGain = 32773, kLockGain = 32774;
constexpr int kBordersOn = 32778, kBordersOff = 32779;
constexpr int kConfiguration = 32780, kShowAnnotations = 32781, kLaunchPlayer = 32782;
constexpr int kVideoRecordingOn = 32784, kVideoRecordingOff = 32785;
constexpr int kCaptureDevice = 32787, kHotkeys = 32788;
constexpr int kVideoStampOn = 32790, kVideoStampOff = 32791;
constexpr int kAudioStampOn = 32793, kAudioStampOff = 32794;
constexpr int kExportAvi = 32795;
constexpr int kExportAllChannels = 32799;
constexpr int kQualityUp = 32801, kQualityDown = 32802;
constexpr int kExportMixdown = 32803, kLaunchAsr = 32804;
constexpr int kConnectLive = 32807;
constexpr int kAppAbout = 57664, kAppExit = 57665;
}  // namespace cmd

// Messages of the main window.
namespace frame_msg {
// Message numbers form a set of their own, apart from the command ids.
constexpr uint32_t kPostCreate = 0x541;
constexpr uint32_t kGuiUpdateThreadClosed = 0x542;
constexpr uint32_t kVideoWindowChanged = 0x543;
constexpr uint32_t kNoAction544 = 0x544;
constexpr uint32_t kConfigurationProgramEnded = 0x545;
constexpr uint32_t kChildEvent = 0x668;
}  // namespace frame_msg
