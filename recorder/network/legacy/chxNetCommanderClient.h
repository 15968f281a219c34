#pragma once
#include <memory>
#include <string>

#include "platform/messages/queue_target.h"
#include "platform/sync/mutex.h"
#include "platform/sync/thread.h"

class CConnection;
class CNetworkConnectionManager;

// Switches the outputs of a network commander (a network-controlled
// switching device) on and off: it connects through a connection manager and
// sends "T\tCOMMAND\nA\tON|OFF\nO\t<n>\nE\n" as the extra text of a
// text-header packet numbered -1 without payload. The device's replies
// (headers ending in "\nE\n") are read and discarded. 1922 (connected) and
// 1923 (disconnected) go to the notify target. Messages are handled on a
// thread of its own; the destructor joins it and closes the connection.
class chxNetCommanderClient {
public:
    static constexpr uint32_t kConnected = 1922;
    static constexpr uint32_t kDisconnected = 1923;

    explicit chxNetCommanderClient(int number, plat::msg::TargetId notify = plat::msg::kNoTarget);
    ~chxNetCommanderClient();
    chxNetCommanderClient(const chxNetCommanderClient&) = delete;
    chxNetCommanderClient& operator=(const chxNetCommanderClient&) = delete;

    void Connect(const std::string& host, int port);
    void Disconnect();
    bool IsConnected();
    // False without a connection or when the send failed.
    bool SendOn(int output);
    bool SendOff(int output);
    // Replies read and discarded so far.
    int RepliesRead() const { return replies_.load(); }

    static std::string CommandText(bool on, int output);

private:
    void HandleMessages();
    bool SendCommand(bool on, int output);

    const int number_;
    const plat::msg::TargetId notify_;
    plat::Mutex lock_;
    std::string host_;
    int port_ = 0;
    std::unique_ptr<CConnection> connection_;
    std::atomic<int> replies_{0};
    plat::msg::QueueTarget own_;
    plat::Thread ownThread_;
    std::unique_ptr<CNetworkConnectionManager> manager_;
};
