#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "CommonLibrary/GenericCircularQueue.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "recorder/engine/CQAudioElement.h"

class RecordingSession;

// The main window's live routing between the capture thread, the worker
// "Core_AudioCaptureQueue" and the GUI thread: the captured-audio queue with
// its fixed pool of elements, the worker's wake and stop events, and what
// the worker counted. Made before the session opens and freed only after the
// session (whose capture thread pushes into the queue) is gone.
struct FrameLiveState {
    explicit FrameLiveState(int queueLength) {
        for (int i = 0; i < queueLength; ++i) {
            pool.push_back(std::make_unique<CQAudioElement>());
            elements.push_back(pool.back().get());
        }
        queue.Initialize(elements, &audioTrigger);
    }
    FrameLiveState(const FrameLiveState&) = delete;
    FrameLiveState& operator=(const FrameLiveState&) = delete;

    // Declared before the queue: the queue refers to them.
    std::vector<std::unique_ptr<CQAudioElement>> pool;
    GenericCircularQueueElement::List elements;
    plat::Event audioTrigger{plat::EventReset::Auto, false};
    plat::Event stop{plat::EventReset::Manual, false};
    GenericCircularQueue queue;
    // The worker's element, taken out of the queue.
    CQAudioElement captured;
    plat::Thread worker;
    // Read by the worker; set before it starts and kept until it is joined.
    RecordingSession* session = nullptr;
    // The recorders whose levels are posted (one panel each).
    int32_t recorders = 1;
    bool firstAudio = true;
    std::atomic<uint64_t> blocks{0};
    std::atomic<uint64_t> overwritten{0};
    std::atomic<int32_t> samplesPerBlock{0};
    // A level message is on its way to the GUI thread: no second one is
    // posted until it was handled, so a busy GUI thread is not flooded.
    std::atomic<bool> levelsPending{false};
};
