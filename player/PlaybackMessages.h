#pragma once
#include <cstdint>

// Requests to the playback feeder (thread messages to PlaybackFeeder::Id()).
namespace feeder_msg {
inline constexpr uint32_t kQuit = 1039;
inline constexpr uint32_t kPause = 1040;
inline constexpr uint32_t kPlay = 1041;
// wParam: whole UTC epoch seconds. Seek-and-play keeps the time within the
// recorded ranges; seek-and-hold goes where it is told and waits primed.
inline constexpr uint32_t kSeekAndPlay = 1042;
inline constexpr uint32_t kSeekAndHold = 1043;
// Payload: a SessionRequest. Opens that session in place of the open one.
inline constexpr uint32_t kOpenSession = 0x7E20;
// The channel strip changed: what is mixed ahead is mixed again.
inline constexpr uint32_t kRemix = 0x7E23;
// wParam 1: the open session's live refresh runs; 0: it is stopped and joined.
inline constexpr uint32_t kLiveRefresh = 0x7E22;
// Payload: a std::shared_ptr<plat::Event>. Lets go of the open session for an
// operation that changes its files: stops and joins the live refresh, drops
// what is queued for playing, closes every media file, then sets the event.
// Playback stays idle with no session until the next opening.
inline constexpr uint32_t kReleaseSession = 0x7E24;
// Payload: a std::shared_ptr<plat::Event>, set once every request posted
// before this one has been handled. Changes nothing else.
inline constexpr uint32_t kMark = 0x7E25;
}  // namespace feeder_msg

// What playback posts to the main window (its target), which updates its
// controls on the GUI thread.
namespace playback_msg {
// wParam 1: the play button shows playing (pressed, latched); 0: stopped.
inline constexpr uint32_t kPlayButton = 0x7E01;
// Payload: an OpenedSession (info and annotations).
inline constexpr uint32_t kSessionOpened = 0x7E02;
// Payload: a TimeLineUpdate (the live refresh's blocks and channel count).
inline constexpr uint32_t kTimeLineChanged = 0x7E03;
// A piece was heard; the time is PlaybackTimeline::PlayTime().
inline constexpr uint32_t kChunkPlayed = 0x7E04;
// New meter levels in the channel strip.
inline constexpr uint32_t kMetersChanged = 0x7E05;
// wParam: the annotation list position that follow play selects.
inline constexpr uint32_t kFollowAnnotation = 0x7E06;
}  // namespace playback_msg
