/*
 * Owns child processes, each paired with a watcher that reports its exit. When a watcher calls,
 * the removal is posted to the event loop through context_, and Remove then destroys the entry,
 * watcher included. TakeAll and the destructor stop the watchers before letting go of the
 * programs.
 */
#include "platform/gui/started_programs.h"

#include <QMetaObject>
#include <algorithm>

#include "platform/gui/child_exit_watcher.h"
#include "platform/proc/process.h"

namespace plat::gui {

// watch is declared after child so that it is destroyed first and does not outlive the process it
// points to.
struct StartedPrograms::Entry {
    std::unique_ptr<plat::proc::ChildProcess> child;
    std::unique_ptr<ChildExitWatcher> watch;
};

StartedPrograms::StartedPrograms() : context_(std::make_unique<QObject>()) {}

StartedPrograms::~StartedPrograms() {
    for (auto& entry : entries_) entry->watch->Stop();
}

void StartedPrograms::Add(std::unique_ptr<plat::proc::ChildProcess> child) {
    if (!child) return;
    auto entry = std::make_unique<Entry>();
    const plat::proc::ChildProcess* key = child.get();
    entry->child = std::move(child);
    // The watcher has reaped the program when it calls.
    entry->watch = std::make_unique<ChildExitWatcher>(entry->child.get(), [this, key] {
        // Removing the entry directly would destroy the watcher while its callback is still
        // running. A removal still queued when the set is destroyed is dropped along with
        // context_.
        QMetaObject::invokeMethod(context_.get(), [this, key] { Remove(key); }, Qt::QueuedConnection);
    });
    entries_.push_back(std::move(entry));
}

std::vector<std::unique_ptr<plat::proc::ChildProcess>> StartedPrograms::TakeAll() {
    std::vector<std::unique_ptr<plat::proc::ChildProcess>> taken;
    for (auto& entry : entries_) {
        entry->watch->Stop();
        taken.push_back(std::move(entry->child));
    }
    entries_.clear();
    return taken;
}

void StartedPrograms::Remove(const plat::proc::ChildProcess* child) {
    // The pointer is only compared, not dereferenced, so it may belong to a program already taken
    // out.
    std::erase_if(entries_, [child](const std::unique_ptr<Entry>& entry) { return entry->child.get() == child; });
}

}  // namespace plat::gui
