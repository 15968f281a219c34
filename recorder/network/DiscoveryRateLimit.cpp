/*
 * Holds the times of allowed events in order, so expired ones leave from the front.
 */
#include "recorder/network/DiscoveryRateLimit.h"

bool DiscoveryRateLimit::Allow(int64_t nowMs) {
    while (!recent_.empty() && nowMs - recent_.front() >= 1000) recent_.pop_front();
    if (static_cast<int>(recent_.size()) >= perSecond_) return false;
    recent_.push_back(nowMs);
    return true;
}
