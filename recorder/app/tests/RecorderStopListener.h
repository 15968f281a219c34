#pragma once
#include <string>

#include "platform/bus/suite_bus.h"
#include "platform/bus/suite_messages.h"
#include "platform/messages/message_target.h"
#include "platform/messages/qt_target.h"

// Another program of the suite on the session bus: it counts the recorder's
// "stopped" broadcasts, delivered on the GUI thread.
class RecorderStopListener {
public:
    bool Connect() {
        if (!listener_.Connect()) return false;
        heard_.On(plat::msg::RegisterMessage(plat::bus::kRecorderStopped),
                  [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) -> intptr_t {
                      ++stopped_;
                      return 0;
                  });
        listener_.Deliver(plat::bus::kRecorderStopped, heard_.Id());
        return true;
    }
    int Stopped() const { return stopped_; }
    // Sends a broadcast of the suite from this program.
    bool Broadcast(const std::string& name) { return listener_.Broadcast(name); }

private:
    plat::bus::SuiteBus listener_;
    plat::msg::QtTarget heard_;
    int stopped_ = 0;
};
