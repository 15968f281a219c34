/*
 * Reports a child's end once, through whichever of two triggers is available: a notifier on its
 * exit descriptor or a repeating timer. Both lead to Check, which asks the child itself whether it
 * still runs, so an early or repeated trigger does no harm.
 */
#include "platform/gui/child_exit_watcher.h"

#include <QSocketNotifier>
#include <QTimer>

#include "platform/proc/process.h"

namespace plat::gui {

ChildExitWatcher::ChildExitWatcher(plat::proc::ChildProcess* child, std::function<void()> onExit, QObject* parent)
    : QObject(parent), child_(child), onExit_(std::move(onExit)) {
    const int fd = child_ ? child_->ExitDescriptor() : -1;
    if (fd >= 0) {
        notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { Check(); });
    } else {
        poll_ = new QTimer(this);
        QObject::connect(poll_, &QTimer::timeout, this, [this] { Check(); });
        poll_->start(kPollMs);
    }
    // A child that has already ended (or none) is reported from the event
    // loop, never from inside the constructor.
    QTimer::singleShot(0, this, [this] { Check(); });
}

ChildExitWatcher::~ChildExitWatcher() { Stop(); }

void ChildExitWatcher::Stop() {
    if (notifier_) notifier_->setEnabled(false);
    if (poll_) poll_->stop();
    onExit_ = nullptr;
}

void ChildExitWatcher::Check() {
    if (fired_ || !onExit_) return;
    if (child_ && child_->IsRunning()) return;
    fired_ = true;
    // Moved to a local because Stop clears onExit_; the triggers are already off and fired_ is set
    // when the callback runs.
    std::function<void()> onExit = std::move(onExit_);
    Stop();
    onExit();
}

}  // namespace plat::gui
