#pragma once
#include <string>
#include <unordered_map>

#include "platform/registry/registry.h"
#include "platform/sync/event.h"
#include "platform/sync/timeout.h"

namespace plat::registry {

// Change notification for one key and every key below it: new, renamed and
// deleted keys and every value written. Watches the key's folders with
// inotify; where inotify cannot be had it compares snapshots of the folders
// every 100 ms instead.
class KeyWatch {
public:
    enum class WaitResult { Changed, Stopped, TimedOut, Failed };

    KeyWatch() = default;
    ~KeyWatch();
    KeyWatch(const KeyWatch&) = delete;
    KeyWatch& operator=(const KeyWatch&) = delete;

    // Starts watching; changes made from now on are reported by Wait.
    bool Start(const Key& key);
    // Waits until the key changed since Start or the previous Wait, or stop is
    // signalled (tested first, and consumed when it is an auto-reset event).
    // Changes that arrive together are reported once. A watched key that is
    // deleted reports a change, then Failed.
    WaitResult Wait(plat::Event& stop, int timeoutMs = kInfinite);
    // True when the watch compares snapshots instead of using inotify.
    bool Polling() const { return polling_; }

private:
    bool AddTree(const std::string& folder);
    bool Drain(bool* changed);
    std::string Snapshot() const;

    std::string folder_;
    int fd_ = -1;
    bool polling_ = false;
    bool gone_ = false;
    std::string snapshot_;
    std::unordered_map<int, std::string> watches_;
};

}  // namespace plat::registry
