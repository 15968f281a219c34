#pragma once
#include <atomic>
#include <cstdint>

#include "platform/sync/event.h"
#include "platform/sync/thread.h"

class RecordingSession;

// The main window's live routing between the capture thread, the worker
// "Core_AudioCaptureQueue" and the GUI thread. The capture thread's tap only
// counts the block and, at most once per meter update, wakes the worker; the
// worker takes the recorders' levels (as the engine measured the last block)
// and posts them to the GUI thread. Made before the session opens and freed
// only after the session (whose capture thread calls the tap) is gone.
struct FrameLiveState {
    plat::Event audioTrigger{plat::EventReset::Auto, false};
    plat::Event stop{plat::EventReset::Manual, false};
    plat::Thread worker;
    // Read by the worker; set before it starts and kept until it is joined.
    RecordingSession* session = nullptr;
    // The recorders whose levels are posted (one panel each).
    int32_t recorders = 1;
    // Set by the tap: blocks counted, the last one's size, the first one's
    // time and size (for the worker's first-audio line), and when the worker
    // was last woken (counter nanoseconds).
    std::atomic<uint64_t> blocks{0};
    std::atomic<int32_t> samplesPerBlock{0};
    std::atomic<double> firstBlockTime{0.0};
    std::atomic<int32_t> firstBlockBytes{0};
    std::atomic<int64_t> lastWakeNs{0};
    // The worker's own: the first block was told.
    bool firstAudioLogged = false;
    // A level message is on its way to the GUI thread: no second one is
    // posted until it was handled, so a busy GUI thread is not flooded.
    std::atomic<bool> levelsPending{false};
};
