#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/IAmLoggable.h"
#include "platform/messages/message_target.h"
#include "platform/sync/mutex.h"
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
// error number) once when it cannot listen or accept ends - StopListening
// included. A thread ends on its first failure and is not restarted.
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

    virtual void PostToOwner(plat::msg::TargetId window, uint32_t message, plat::msg::WParam wParam,
                             plat::msg::LParam lParam, plat::msg::Payload payload = {});

private:
    void Internal_ListenForConnections(ListenerThreadInfo* info);
    bool OpenListeningSocket(ListenerThreadInfo* info);

    plat::Mutex lock_;
    std::vector<std::unique_ptr<ListenerThreadInfo>> threads_;
};
