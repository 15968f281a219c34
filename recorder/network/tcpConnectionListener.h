#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/IAmLoggable.h"
#include "platform/messages/message_target.h"
#include "platform/sync/mutex.h"
#include "recorder/network/ClientSlots.h"
#include "recorder/network/SocketThread.h"

class tcpConnectionListener;

// One accept thread and its listening socket.
struct ListenerThreadInfo : SocketThread {
    tcpConnectionListener* owner = nullptr;
    // Bind address: "" or a text containing "localhost" binds every
    // interface; otherwise the dotted address given.
    std::string host;
    int port = 0;
    plat::msg::TargetId window = plat::msg::kNoTarget;
    uint32_t connectedMessage = 0;
    uint32_t failedMessage = 0;
};

// What GetListenerInfo copies out.
struct ListenerInfo {
    std::string host;
    int port = 0;
    uint32_t threadId = 0;
};

// Accepts TCP connections: one thread per StartListening, each posting
// connectedMessage (wParam = this listener, lParam = the accepted
// descriptor, payload = the accepted plat::net::Socket, closed when the
// message is dropped) for every connection, and failedMessage (lParam = the
// error number) once when it cannot listen or when it ends - StopListening
// included, with kShutdown, which is not logged as a failure.
//
// Bounds (SetLimits, before StartListening): a connection is accepted and
// closed at once, with a log line, when the client slots are all taken, or
// when its descriptor lies within the reserved count of the process's
// descriptor limit (those are kept for the recording's files). A failed
// accept (too many open files, no buffers) is retried after a pause that
// grows from 50 ms to 2 s; only StopListening ends the thread once it
// listens.
class tcpConnectionListener : public IAmLoggable {
public:
    tcpConnectionListener();
    ~tcpConnectionListener() override;

    // Listens on every interface, as the recorder always has. The two last
    // values are not used.
    bool StartListening(int port, plat::msg::TargetId window, uint32_t connectedMessage,
                        uint32_t failedMessage, int unused1 = 0, int unused2 = 0);
    // Listens on the address host names (see ListenerThreadInfo::host).
    bool StartListeningOn(const std::string& host, int port, plat::msg::TargetId window,
                          uint32_t connectedMessage, uint32_t failedMessage);
    // Wakes every accept thread, joins it and closes its socket.
    void StopListening();
    int GetListenerCount();
    bool GetListenerInfo(int index, ListenerInfo* out);
    // The bound port of the listener at index once it listens; waits up to
    // timeoutMs. 0 when it failed or did not listen in time. Not to be
    // called while StopListening runs.
    int WaitForBoundPort(int index, int timeoutMs);

    // slots (may be null: no cap) must outlive the listener.
    void SetLimits(ClientSlots* slots, int reservedDescriptors);
    // The port an accept thread listens on now (the last to start), 0 when
    // none does. Safe from any thread.
    int ListeningPort() const { return listeningPort_.load(); }
    // Connections closed at once for want of a slot or a descriptor.
    int RefusedCount() const { return refused_.load(); }

    virtual void PostToOwner(plat::msg::TargetId window, uint32_t message, plat::msg::WParam wParam,
                             plat::msg::LParam lParam, plat::msg::Payload payload = {});

private:
    void Internal_ListenForConnections(ListenerThreadInfo* info);
    bool OpenListeningSocket(ListenerThreadInfo* info);

    // True when the accepted connection may be handed on.
    bool Admit(int fd, const std::string& peer);
    // Counts a refused connection and logs it (a flood only now and then).
    void Refuse(const std::string& why);

    plat::Mutex lock_;
    std::vector<std::unique_ptr<ListenerThreadInfo>> threads_;
    ClientSlots* slots_ = nullptr;
    int reservedDescriptors_ = 0;
    std::atomic<int> refused_{0};
    std::atomic<int> listeningPort_{0};
};
