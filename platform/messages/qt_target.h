#pragma once
#include <QObject>
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "platform/messages/message_target.h"

namespace plat::msg {

// The GUI backend: a message posted from any thread is delivered on the
// thread that owns this object (the GUI thread for a window) to the handler
// registered for its id, in posting order. Messages without a handler, and
// messages still queued when the target is destroyed, are dropped and
// release their payloads.
//
// Handlers are registered on the owning thread, before or while messages
// arrive; a handler may post, and may destroy the target's owner only by
// deferring it (deleteLater).
class QtTarget : public QObject, public MessageTarget {
public:
    // A handler receives the numbers and owns the payload from then on.
    using Handler = std::function<intptr_t(WParam, LParam, Payload&)>;

    explicit QtTarget(QObject* parent = nullptr);
    ~QtTarget() override;

    void On(uint32_t id, Handler handler);
    // Runs the handler of id at once on the calling thread (which must be the
    // owning thread), like a sent window message; 0 when id has no handler.
    intptr_t Send(uint32_t id, WParam wParam, LParam lParam, Payload payload = {});

protected:
    void Accept(Message&& message) override;
    bool event(QEvent* event) override;

private:
    std::unordered_map<uint32_t, Handler> handlers_;
};

}  // namespace plat::msg
