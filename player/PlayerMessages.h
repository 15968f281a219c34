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
// Channel strip: a channel's mute button latched and released, a channel's
// gain drag ended (wParam the control id, lParam the percent), the same for
// the all-channels control.
inline constexpr uint32_t kNothing = 1028;
inline constexpr uint32_t kChannelMuted = 1033, kChannelUnmuted = 1034, kChannelGain = 1035;
inline constexpr uint32_t kMasterMuted = 1036, kMasterUnmuted = 1037, kMasterGain = 1038;
// The feeder's requests; wParam of the seeks the epoch second.
inline constexpr uint32_t kFeederPause = 1040, kFeederPlay = 1041, kFeederSeekAndPlay = 1042,
                          kFeederSeekAndHold = 1043;
// The foot pedal's state byte (wParam), posted by its reader thread.
inline constexpr uint32_t kPedalState = 1324;
// Requests other programs may post: show or hide the annotator, the
// annotation menu, play at the current annotation, focus the entry field.
inline constexpr uint32_t kShowAnnotator = 1045, kHideAnnotator = 1046, kAnnotationMenuRequest = 1048,
                          kPlayAtAnnotation = 1049, kFocusEventEdit = 1055;
inline constexpr uint32_t kJogTimer = 1052;
inline constexpr uint32_t kAddAnnotation = 1056;
inline constexpr uint32_t kNothingEither = 1062;
inline constexpr uint32_t kSeekTo = 1280;           // lParam the epoch second; plays there
// The time slider's keyboard steps (hour, minute, two seconds; later and
// earlier), the arrow's release, and a typed time committed and committing.
inline constexpr uint32_t kStepHourLater = 4024, kStepHourEarlier = 4025, kStepMinuteLater = 4026,
                          kStepMinuteEarlier = 4027, kStepSecondsLater = 4028, kStepSecondsEarlier = 4029;
inline constexpr uint32_t kArrowReleased = 4030, kTypedTimeCommitted = 4036, kTypedTimeCommitting = 4037;
// A copy, seal or unseal worker has ended (posted by the worker itself).
inline constexpr uint32_t kOperationEnded = 4100;
// A worker's status line and progress for the progress dialog (payload).
inline constexpr uint32_t kProgressLine = 4101, kProgressReport = 4102;
// The record sealer: a sealing (wParam 1) or unsealing (0) dialog may open,
// lParam 1 when an interrupted operation's working directory was found; a
// worker's question for the user (payload); a key validation's thread has
// ended.
inline constexpr uint32_t kSealerDialog = 4110, kSealerQuestion = 4111, kKeyValidationEnded = 4112;
// The copying worker's outcome (payload), posted before it ends; the export's
// mix-down program has ended.
inline constexpr uint32_t kCopyEnded = 4113, kExportEnded = 4114;
// Session Recovery may open (payload: the recordings folders to look in);
// sealing mode found an interrupted operation at its start.
inline constexpr uint32_t kSealerRecovery = 4115, kSealerRecoveryOffer = 4116;
inline constexpr uint32_t kSpeedButton = 1057;      // button 112
inline constexpr uint32_t kTick = 1060;             // tick thread, every 200 ms
inline constexpr uint32_t kConfidenceMonitor = 1061;  // button 118
inline constexpr uint32_t kSpeedChange = 2626;      // speed popup; wParam the position

}  // namespace player_msg

// Control ids of the main window.
namespace player_id {
inline constexpr int kMasterChannel = 1500, kFirstChannel = 2000, kMasterMuteButton = 1038;
inline constexpr int kRewind = 100, kPlay = 101, kAdvance = 102, kMinimize = 104, kClose = 105, kTimeSlider = 106,
                     kSpeedText = 107, kSessionCaption = 107, kSpeedButton = 112, kConfidenceMonitor = 118,
                     kAnnotationTime = 300, kSpeakerEdit = 301, kEventEdit = 302;
}  // namespace player_id
