#pragma once

// The names under which the suite's programs register the messages they
// exchange; each program registers them itself (plat::msg::RegisterMessage),
// and the bus carries them between processes by name.
namespace plat::bus {

inline constexpr const char* kHotkeysUpdated = "Kestrane2_HotkeysUpdated";
inline constexpr const char* kStopServices = "Kestrane2_StopServices";
inline constexpr const char* kRecorderStopped = "Kestrane2_DassielRecorderStopped";
inline constexpr const char* kAddAnnotation = "Kestrane2_AddAnnotation";
inline constexpr const char* kChunkReady = "Kestrane2_ChunkReady";
inline constexpr const char* kClientClosing = "Kestrane2_ClientClosing";
inline constexpr const char* kFileComplete = "Kestrane2_FileComplete";
inline constexpr const char* kStop = "Kestrane2_Stop";

inline constexpr const char* kSuiteMessageNames[] = {kHotkeysUpdated, kStopServices, kRecorderStopped,
                                                     kAddAnnotation,  kChunkReady,   kClientClosing,
                                                     kFileComplete,   kStop};

// The copy-data kind that carries one annotation document.
inline constexpr unsigned kCopyDataAnnotation = 1;

}  // namespace plat::bus
