#pragma once
#include <cstdint>
#include <deque>

// At most perSecond events in any 1000 ms: Allow records an event and says
// yes, or says no and records nothing. Times are milliseconds of any
// monotonic clock, passed in so the rule can be checked without waiting.
class DiscoveryRateLimit {
public:
    explicit DiscoveryRateLimit(int perSecond) : perSecond_(perSecond) {}
    bool Allow(int64_t nowMs);

private:
    const int perSecond_;
    std::deque<int64_t> recent_;
};
