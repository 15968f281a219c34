#pragma once
#include <string>

#include "platform/time/system_time.h"

// One diagnostic event of an application or window base class: the trace
// line, its source, its level and the local time it was made.
class CAuditEvent {
public:
    CAuditEvent() = default;
    // time null means the current local time; timeText is "hh:mm:ss.cc"
    // (hundredths of a second).
    CAuditEvent(std::string message, std::string source, int level, const plat::SystemTime* time);
    void Copy(const CAuditEvent& other) { *this = other; }

    int level = 0;
    std::string source;
    std::string message;
    std::string timeText;
    plat::SystemTime time{};
};
