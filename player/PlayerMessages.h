#pragma once
#include <cstdint>

// Messages of the player's main window: what its controls, threads and
// popups post to it, and the feeder's thread messages.
namespace player_msg {

inline constexpr uint32_t kRewind = 1025;           // rewind button 100
inline constexpr uint32_t kPlay = 1026;             // play button 101 latched
inline constexpr uint32_t kAdvance = 1027;          // fast-forward button 102
inline constexpr uint32_t kMinimize = 1029;         // button 104
inline constexpr uint32_t kClose = 1030;            // button 105
inline constexpr uint32_t kPause = 1031;            // play button 101 released
inline constexpr uint32_t kSliderSeek = 1032;       // time slider 106
inline constexpr uint32_t kFeederQuit = 1039;       // to the feeder
inline constexpr uint32_t kBackgroundRequest = 1044;
inline constexpr uint32_t kSpeedButton = 1057;      // button 112
inline constexpr uint32_t kTick = 1060;             // tick thread, every 200 ms
inline constexpr uint32_t kConfidenceMonitor = 1061;  // button 118
inline constexpr uint32_t kSpeedChange = 2626;      // speed popup; wParam the position

}  // namespace player_msg

// Control ids of the main window.
namespace player_id {
inline constexpr int kRewind = 100, kPlay = 101, kAdvance = 102, kMinimize = 104, kClose = 105, kTimeSlider = 106,
                     kSpeedText = 107, kSessionCaption = 107, kSpeedButton = 112, kConfidenceMonitor = 118,
                     kAnnotationTime = 300, kSpeakerEdit = 301, kEventEdit = 302;
}  // namespace player_id
