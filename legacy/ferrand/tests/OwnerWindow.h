#pragma once
#include <cstdint>
#include <vector>

#include "platform/messages/queue_target.h"

namespace ferrandtest {

struct Posted {
    uint32_t id;
    plat::msg::WParam wParam;
    plat::msg::LParam lParam;
};

// The owner window of a player or handler in a test: a plain queue whose
// messages the test takes.
class OwnerWindow {
public:
    plat::msg::TargetId Id() const { return target_.Id(); }
    // Every message waiting now.
    std::vector<Posted> Take() {
        std::vector<Posted> out;
        target_.Dispatch([&](plat::msg::Message& m) { out.push_back({m.id, m.wParam, m.lParam}); });
        return out;
    }
    // Waits up to timeoutMs for one message.
    bool Next(Posted* out, int timeoutMs) {
        plat::msg::Message m;
        if (!target_.Get(&m, timeoutMs)) return false;
        *out = {m.id, m.wParam, m.lParam};
        return true;
    }

private:
    plat::msg::QueueTarget target_;
};

}  // namespace ferrandtest
