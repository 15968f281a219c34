#pragma once
#include <QObject>
#include <functional>

class QSocketNotifier;
class QTimer;

namespace plat::proc {
class ChildProcess;
}

namespace plat::gui {

// Tells the GUI thread, without blocking it, that a started child program
// has ended: onExit runs once on the thread that made the watcher, after the
// child has been reaped (its ExitCode is then valid). It watches the child's
// exit descriptor and, where the system gives none, looks every 200 ms.
// The child is not owned and must outlive the watcher. onExit may delete
// the watcher only later (deleteLater, or from a posted message).
class ChildExitWatcher : public QObject {
public:
    ChildExitWatcher(plat::proc::ChildProcess* child, std::function<void()> onExit, QObject* parent = nullptr);
    ~ChildExitWatcher() override;
    ChildExitWatcher(const ChildExitWatcher&) = delete;
    ChildExitWatcher& operator=(const ChildExitWatcher&) = delete;

    // No call after this.
    void Stop();
    bool Fired() const { return fired_; }

    static constexpr int kPollMs = 200;

private:
    void Check();

    plat::proc::ChildProcess* child_;
    std::function<void()> onExit_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* poll_ = nullptr;
    bool fired_ = false;
};

}  // namespace plat::gui
