#pragma once
#include <QObject>
#include <memory>
#include <vector>

namespace plat::proc {
class ChildProcess;
}

namespace plat::gui {

class ChildExitWatcher;

// The programs a window started and does not wait for (other programs of
// the suite, outside helpers). Each is reaped as soon as it ends, through
// its exit descriptor on the GUI thread, and leaves the set, so no defunct
// process is left behind however long the window runs. Programs still
// running when the set goes keep running. GUI thread only.
class StartedPrograms {
public:
    StartedPrograms();
    ~StartedPrograms();
    StartedPrograms(const StartedPrograms&) = delete;
    StartedPrograms& operator=(const StartedPrograms&) = delete;

    // Takes a started program.
    void Add(std::unique_ptr<plat::proc::ChildProcess> child);
    // The programs still in the set, taken out of it and no longer
    // watched: the caller ends them, waits for them or lets them run.
    std::vector<std::unique_ptr<plat::proc::ChildProcess>> TakeAll();
    // Programs not yet seen to end.
    size_t Count() const { return entries_.size(); }

private:
    struct Entry;
    void Remove(const plat::proc::ChildProcess* child);

    std::vector<std::unique_ptr<Entry>> entries_;
    // Removals run from the event loop, after the watcher's call is over.
    std::unique_ptr<QObject> context_;
};

}  // namespace plat::gui
