#pragma once
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A go-between on the way to a D-Bus daemon, for tests that need the daemon
// to answer late: clients connect to Address(), and everything passes both
// ways unchanged, except that while replies are held the daemon's answers to
// calls (method returns and errors) wait in the proxy; signals and calls from
// other connections keep flowing. Release sends the held answers on, in
// order. Runs a thread of its own; the destructor ends it and every
// connection through it.
class BusProxy {
public:
    // daemonAddress: "unix:path=..." or "unix:abstract=..." (the first of a
    // list).
    explicit BusProxy(const std::string& daemonAddress);
    ~BusProxy();
    BusProxy(const BusProxy&) = delete;
    BusProxy& operator=(const BusProxy&) = delete;

    bool Ok() const { return !address_.empty(); }
    const std::string& Address() const { return address_; }

    void HoldReplies();
    void ReleaseReplies();
    // Answers waiting in the proxy now.
    size_t HeldReplies() const;

private:
    struct Link;
    void Run();
    void Accept();
    // Moves what one side sent to the other; false when the link ended.
    bool Pass(Link& link, bool fromDaemon);
    void FlushHeld(Link& link);

    std::string folder_;
    std::string address_;
    std::string daemonPath_;
    bool daemonAbstract_ = false;
    int listen_ = -1;
    int wake_ = -1;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    bool hold_ = false;
    size_t held_ = 0;
    std::vector<Link*> links_;
    std::thread thread_;
};

}  // namespace testsupport
