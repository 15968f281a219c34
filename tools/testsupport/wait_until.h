#pragma once
#include <chrono>
#include <functional>

namespace testsupport {

// How long a test waits for something that normally takes milliseconds. Long
// enough that a machine loaded by another build never trips it; a test that
// reaches it has failed anyway.
inline constexpr std::chrono::milliseconds kGenerousDeadline{30000};

// Checks `condition` until it holds or `deadline` has passed, sleeping a
// little longer between checks each time (up to 20 ms). Returns whether the
// condition held; the condition is checked once more at the deadline.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = kGenerousDeadline);

}  // namespace testsupport
