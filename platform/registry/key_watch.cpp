/*
 * Reports changes below a registry key's folder, through inotify watches on the folder tree or,
 * when inotify cannot be set up, by comparing text snapshots. Start chooses the way and has to
 * come before Wait, which works in short slices so that the stop event and the time limit are
 * checked in between. Drain empties the event queue and adds watches for new folders through
 * AddTree. Once the root folder is lost, gone_ makes further waits fail.
 */
#include "platform/registry/key_watch.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ftw.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/diag/diagnostics.h"

namespace plat::registry {
namespace {

// IN_MOVED_TO catches the rename of a values file into place; IN_ONLYDIR makes adding a watch fail
// on a path that is not a folder.
constexpr uint32_t kMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// How often the wait looks at the stop event while the store is quiet, and
// how often the polling fallback compares snapshots.
constexpr int kStopCheckMs = 20;
constexpr int kPollMs = 100;

// Folders below folder (itself included), depth first.
void ListFolders(const std::string& folder, std::vector<std::string>* out) {
    out->push_back(folder);
    std::vector<plat::fs::DirEntry> entries;
    if (!plat::fs::ListDirectory(folder, &entries)) return;
    for (const auto& entry : entries) {
        if (entry.isDirectory && !entry.name.empty() && entry.name[0] != '.') {
            ListFolders(folder + "/" + entry.name, out);
        }
    }
}

// Temporary files of atomic replacement and the lock file change nothing
// that a reader sees; the rename of a values file into place does.
bool Visible(const struct inotify_event* event) {
    // These events carry no name, so they are tested before len. An overflow means that events
    // were lost, so a change has to be assumed.
    if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW)) return true;
    if (event->len == 0) return false;
    const char* name = event->name;
    return name[0] != '.' || std::strcmp(name, ".values") == 0;
}

}  // namespace

KeyWatch::~KeyWatch() {
    if (fd_ >= 0) ::close(fd_);
}

bool KeyWatch::Start(const Key& key) {
    if (!key.IsOpen() || fd_ >= 0 || polling_) return false;
    folder_ = key.Folder();
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        plat::diag::Reportf("registry: no inotify (%s), watching %s by polling", std::strerror(errno),
                     folder_.c_str());
        polling_ = true;
        // The baseline that Wait compares with; changes made before this point are not reported.
        snapshot_ = Snapshot();
        return plat::fs::IsDirectory(folder_);
    }
    return AddTree(folder_);
}

bool KeyWatch::AddTree(const std::string& folder) {
    std::vector<std::string> folders;
    ListFolders(folder, &folders);
    bool all = true;
    for (const std::string& each : folders) {
        int wd = ::inotify_add_watch(fd_, each.c_str(), kMask);
        if (wd < 0) {
            // A folder deleted meanwhile is not an error; its removal is a change.
            if (errno != ENOENT) {
                plat::diag::Reportf("registry: cannot watch %s: %s", each.c_str(), std::strerror(errno));
                all = false;
            }
            continue;
        }
        watches_[wd] = each;
    }
    // False when a folder that still exists could not be watched, or when there is no watch at
    // all.
    return all && !watches_.empty();
}

bool KeyWatch::Drain(bool* changed) {
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN;
        }
        if (got == 0) return true;
        for (char* p = buffer; p < buffer + got;) {
            auto* event = reinterpret_cast<struct inotify_event*>(p);
            // len includes the padding after the name: a 16-byte header with len 16 moves p by 32
            // to the next event.
            p += sizeof(struct inotify_event) + event->len;
            if (Visible(event)) *changed = true;
            auto it = watches_.find(event->wd);
            // inotify does not watch subfolders by itself. AddTree walks the new folder, so
            // subfolders made before its watch existed are covered too.
            if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && (event->mask & IN_ISDIR) && it != watches_.end()) {
                AddTree(it->second + "/" + event->name);
            }
            // Losing a subfolder is just a change; losing the root ends the watch. Wait still
            // returns Changed for it, and Failed on the next call.
            if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) && it != watches_.end() &&
                it->second == folder_) {
                gone_ = true;
            }
            // The kernel has dropped this watch, so its number must no longer lead to the old
            // path.
            if (event->mask & IN_IGNORED) watches_.erase(event->wd);
        }
    }
}

std::string KeyWatch::Snapshot() const {
    std::vector<std::string> folders;
    ListFolders(folder_, &folders);
    std::string snapshot;
    // A values file is replaced whole on every write, so its inode tells a
    // change even within one tick of the coarse clock the times come from.
    const auto versionText = [](const std::string& path) {
        plat::fs::FileVersion v;
        if (!plat::fs::VersionOf(path, &v)) return std::string("|-");
        return plat::Format("|%lld|%lld|%llu|%llu", static_cast<long long>(v.mtimeNs),
                            static_cast<long long>(v.ctimeNs), static_cast<unsigned long long>(v.size),
                            static_cast<unsigned long long>(v.inode));
    };
    for (const std::string& folder : folders) {
        // One line per folder. A missing values file reads as |-, so a folder /k without one might
        // give /k|5|5|40|7|- and creating the file changes the text.
        snapshot += folder + versionText(folder) + versionText(folder + "/.values") + '\n';
    }
    return snapshot;
}

KeyWatch::WaitResult KeyWatch::Wait(plat::Event& stop, int timeoutMs) {
    if (fd_ < 0 && !polling_) return WaitResult::Failed;
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (stop.Wait(0)) return WaitResult::Stopped;
        if (gone_) return WaitResult::Failed;
        int slice = polling_ ? kPollMs : kStopCheckMs;
        if (timeoutMs != kInfinite) {
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            int left = timeoutMs - static_cast<int>(spent.count());
            if (left <= 0) return WaitResult::TimedOut;
            // Keeps the last slice within the limit: 250 ms of polling are spent as 100, 100 and
            // at most 50.
            if (left < slice) slice = left;
        }
        if (polling_) {
            if (stop.Wait(slice)) return WaitResult::Stopped;
            if (!plat::fs::IsDirectory(folder_)) gone_ = true;
            std::string now = Snapshot();
            if (now != snapshot_) {
                snapshot_ = std::move(now);
                return WaitResult::Changed;
            }
            continue;
        }
        struct pollfd pfd = {fd_, POLLIN, 0};
        int ready = ::poll(&pfd, 1, slice);
        if (ready < 0 && errno != EINTR) return WaitResult::Failed;
        if (ready > 0) {
            bool changed = false;
            if (!Drain(&changed)) return WaitResult::Failed;
            // Drain has emptied the queue, so a burst of events gives one Changed; events that
            // Visible rejects leave changed false and the wait goes on.
            if (changed) return WaitResult::Changed;
        }
    }
}

}  // namespace plat::registry
