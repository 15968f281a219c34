#pragma once

namespace plat {

// Timeout value meaning "wait without limit". Any negative timeout is taken
// the same way.
constexpr int kInfinite = -1;
// WaitAny's result when nothing was signalled in time.
constexpr int kWaitTimeout = -1;

}  // namespace plat
