#pragma once
#include <cstdint>

#include "platform/messages/payload.h"

namespace plat::msg {

// The two numbers every message carries, wide enough for a pointer.
using WParam = uintptr_t;
using LParam = intptr_t;
// Names a message target; 0 names none. Ids are never reused, so a stale id
// cannot reach a newer target.
using TargetId = uint64_t;
constexpr TargetId kNoTarget = 0;

struct Message {
    TargetId target = kNoTarget;
    uint32_t id = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    Payload payload;
};

}  // namespace plat::msg
