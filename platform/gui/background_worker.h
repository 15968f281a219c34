#pragma once
#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/sync/event.h"
#include "platform/sync/thread.h"

class QSocketNotifier;

namespace plat::gui {

// One worker thread that takes a window's disk work (folder listings,
// archive scans, searches) off the GUI thread. Jobs run one at a time in the
// order they were queued; each result is handed to a function on the thread
// that made the worker (the GUI thread), and is dropped when the worker was
// stopped or the context object given with the job is gone by then.
// Results travel under the worker's own lock and an eventfd wakes the GUI
// thread, so no data crosses threads through anything else.
//
// Stop cancels: queued jobs are dropped, the running job sees its cancel
// event set (a long job checks it between steps and returns early), and the
// thread is joined. The owner stops the worker (or destroys it) before
// anything its jobs use goes, so nothing outlives it.
class BackgroundWorker {
public:
    using Work = std::function<void(const plat::Event& cancelled)>;

    explicit BackgroundWorker(std::string threadName);
    ~BackgroundWorker();
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    // Runs work on the worker thread, then deliver(result) on the owner's
    // thread while context lives. False (nothing queued) once stopped or
    // when no thread starts. Called on the owner's thread.
    template <class Result>
    bool Run(QObject* context, std::function<Result(const plat::Event&)> work,
             std::function<void(Result)> deliver) {
        auto slot = std::make_shared<std::optional<Result>>();
        return Queue([slot, work = std::move(work)](const plat::Event& cancelled) { *slot = work(cancelled); },
                     [slot, target = QPointer<QObject>(context), deliver = std::move(deliver)] {
                         if (!target.isNull() && slot->has_value()) deliver(std::move(**slot));
                     });
    }
    // work on the worker thread, then delivered on the owner's thread (both
    // skipped once stopped).
    bool Queue(Work work, std::function<void()> delivered);
    // Cancels and joins; idempotent. Runs on the owner's thread.
    void Stop();
    // A job is queued, running or waiting for its delivery.
    bool Busy() const;

    // Tests hold every worker's jobs here: the gate runs on the worker
    // thread before each job and may wait for the test or for cancelled
    // (which it must not set). Empty for none.
    using Gate = std::function<void(plat::Event& cancelled)>;
    static void SetJobGateForTesting(Gate gate);

private:
    struct Job {
        Work work;
        std::function<void()> delivered;
    };
    void Loop();
    void Deliver();

    const std::string threadName_;
    mutable std::mutex m_;
    std::deque<Job> jobs_;
    std::deque<std::function<void()>> finished_;
    bool running_ = false;
    bool stopped_ = false;  // owner's thread only
    int wakeFd_ = -1;       // eventfd: the worker tells the owner's thread
    QSocketNotifier* notifier_ = nullptr;
    plat::Event wake_{plat::EventReset::Auto};
    plat::Event cancelled_{plat::EventReset::Manual};
    plat::Thread thread_;
};

}  // namespace plat::gui
