/*
 * Settles on one message target at construction and passes what arrives there to a single handler.
 * If a Qt application exists and the constructing thread has an event dispatcher, each listed id
 * is registered on a Qt target. Otherwise a queue is made, which Dispatch empties and which does
 * not use the id list.
 */
#include "legacy/ferrand/FerrandWindow.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include "platform/messages/qt_target.h"
#include "platform/messages/queue_target.h"

namespace ferrand {

FerrandWindow::FerrandWindow(std::initializer_list<uint32_t> ids, Handler handler) : handler_(std::move(handler)) {
    const bool qtLoop = QCoreApplication::instance() != nullptr &&
                        QAbstractEventDispatcher::instance(QThread::currentThread()) != nullptr;
    if (qtLoop) {
        qt_ = std::make_unique<plat::msg::QtTarget>();
        for (uint32_t id : ids)
            qt_->On(id, [this, id](plat::msg::WParam w, plat::msg::LParam l, plat::msg::Payload&) -> intptr_t {
                handler_(id, w, l);
                return 0;
            });
        id_ = qt_->Id();
    } else {
        queue_ = std::make_unique<plat::msg::QueueTarget>();
        id_ = queue_->Id();
    }
}

FerrandWindow::~FerrandWindow() = default;

int FerrandWindow::Dispatch(int timeoutMs) {
    if (!queue_) return 0;
    plat::msg::Message first;
    if (!queue_->Get(&first, timeoutMs)) return 0;
    handler_(first.id, first.wParam, first.lParam);
    // The message that ended the wait is already handled, so it adds one to those drained here.
    return 1 + queue_->Dispatch([this](plat::msg::Message& m) { handler_(m.id, m.wParam, m.lParam); });
}

}  // namespace ferrand
