#pragma once
#include <atomic>
#include <cstdint>

#include "platform/net/socket.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"

// A socket served by a thread of its own: what each listener keeps per port.
struct SocketThread {
    plat::net::Socket socket;
    plat::Thread thread;
    uint32_t threadId = 0;

    // From the thread: the socket is bound and serving (bound), or the
    // thread gave up (the bound port stays what it was).
    void Settle(bool bound);
    // The bound port once settled (waits up to timeoutMs); 0 when the
    // thread gave up before binding or did not settle in time.
    int WaitForBoundPort(int timeoutMs);
    // Wakes the thread's blocked call, joins the thread, closes the socket.
    void Stop();
    // From the thread: waits up to ms, or until Stop; false once stopping.
    bool Pause(int ms) { return !stopping_.Wait(ms); }

private:
    std::atomic<int> boundPort_{0};
    plat::Event settled_{plat::EventReset::Manual};
    plat::Event stopping_{plat::EventReset::Manual};
};
