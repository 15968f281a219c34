#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sync/mutex.h"
#include "recorder/network/SocketThread.h"

class IAmLoggable;

// Called on the receive thread with one datagram (at most 10,240 bytes, the
// rest of a longer one is cut off; data[length] is 0). The sender's dotted
// address is passed twice.
using UdpDatagramCallback = void (*)(const char* data, int length, const char* senderAddress,
                                     const char* senderAddress2, int listeningPort, void* context);

struct UdpListenerThreadInfo : SocketThread {
    std::string host = "localhost";  // kept, not used for the bind
    int port = 0;
    class UDPListener* owner = nullptr;
    void* context = nullptr;
    UdpDatagramCallback callback = nullptr;
};

// Receives datagrams on UDP ports, one thread per port, every interface. A
// receive error that leaves the socket usable (an oversized datagram, an
// earlier send refused) is skipped; only StopAll (or a failure to create or
// bind the socket, which is logged) ends a thread.
class UDPListener {
public:
    static constexpr int kMaxDatagram = 10240;

    // logger may be null (reasons then go to standard error).
    explicit UDPListener(IAmLoggable* logger = nullptr);
    ~UDPListener();
    UDPListener(const UDPListener&) = delete;
    UDPListener& operator=(const UDPListener&) = delete;

    bool Start(int port, UdpDatagramCallback callback, void* context);
    bool ListenForBroadcasts(const std::string& host, int port, UdpDatagramCallback callback, void* context);
    // Wakes each thread, joins it and closes its socket.
    void StopAll();
    // The bound port of the thread at index once it receives (waits up to
    // timeoutMs), else 0. Not while StopAll runs.
    int WaitForBoundPort(int index, int timeoutMs);

private:
    void Internal_ListenForBroadcasts(UdpListenerThreadInfo* info);

    IAmLoggable* logger_;
    plat::Mutex lock_;
    std::vector<std::unique_ptr<UdpListenerThreadInfo>> threads_;
};
