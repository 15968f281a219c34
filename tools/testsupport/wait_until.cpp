/*
 * Polls a condition with a growing pause, timed on the steady clock so that a change of the system
 * time cannot shorten or stretch the wait.
 */
#include "tools/testsupport/wait_until.h"

#include <algorithm>
#include <thread>

namespace testsupport {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::chrono::microseconds pause{100};
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        std::this_thread::sleep_for(pause);
        // The pauses run 0.1, 0.2, 0.4 ms and so on up to 12.8 ms, then stay at 20 ms.
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace testsupport
