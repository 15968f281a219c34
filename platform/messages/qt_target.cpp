#include "platform/messages/qt_target.h"

#include <QCoreApplication>
#include <QEvent>

namespace plat::msg {
namespace {

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Carries one message through Qt's posted-event queue. Qt deletes events
// still queued for a destroyed receiver, which releases the payload.
class MessageEvent : public QEvent {
public:
    explicit MessageEvent(Message&& message) : QEvent(kMessageEvent), message(std::move(message)) {}
    Message message;
};

}  // namespace

QtTarget::QtTarget(QObject* parent) : QObject(parent) {}

QtTarget::~QtTarget() {
    // No Accept runs after this, so no event is posted to a half-destroyed
    // object; the ones already queued are deleted by QObject's destructor.
    Detach();
}

void QtTarget::On(uint32_t id, Handler handler) { handlers_[id] = std::move(handler); }

intptr_t QtTarget::Send(uint32_t id, WParam wParam, LParam lParam, Payload payload) {
    auto it = handlers_.find(id);
    if (it == handlers_.end()) return 0;
    return it->second(wParam, lParam, payload);
}

void QtTarget::Accept(Message&& message) {
    // postEvent is safe from any thread and keeps the order of events posted
    // to one receiver at one priority.
    QCoreApplication::postEvent(this, new MessageEvent(std::move(message)));
}

bool QtTarget::event(QEvent* event) {
    if (event->type() != kMessageEvent) return QObject::event(event);
    Message& message = static_cast<MessageEvent*>(event)->message;
    Send(message.id, message.wParam, message.lParam, std::move(message.payload));
    return true;
}

}  // namespace plat::msg
