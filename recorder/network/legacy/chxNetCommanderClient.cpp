/*
 * Runs one connection to a commander device and sends it switching commands. Connect only starts
 * an attempt; the manager posts the outcome to own_, where HandleMessages adopts the connection,
 * drops it when it ends, and tells the notify target. lock_ guards connection_, which callers'
 * threads and the message thread share.
 */
#include "recorder/network/legacy/chxNetCommanderClient.h"

#include "platform/fmt/c_format.h"
#include "recorder/network/legacy/CConnection.h"
#include "recorder/network/legacy/CNetworkConnectionManager.h"

namespace {
constexpr uint32_t kStop = 0x7FFF;
constexpr uint32_t kClientMessage7814 = 7814;
}  // namespace

chxNetCommanderClient::chxNetCommanderClient(int number, plat::msg::TargetId notify)
    : number_(number), notify_(notify) {
    ownThread_.Start("netCommander", [this] { HandleMessages(); });
    manager_ = std::make_unique<CNetworkConnectionManager>(own_.Id());
}

chxNetCommanderClient::~chxNetCommanderClient() {
    // The manager goes first so that it posts nothing more to own_. Once the message thread is
    // joined no connection can be adopted, so the last Disconnect closes whatever is left.
    manager_.reset();
    plat::msg::PostMessage(own_.Id(), kStop, 0, 0);
    ownThread_.Join();
    Disconnect();
}

std::string chxNetCommanderClient::CommandText(bool on, int output) {
    return plat::Format("T\tCOMMAND\nA\t%s\nO\t%d\nE\n", on ? "ON" : "OFF", output);
}

void chxNetCommanderClient::Connect(const std::string& host, int port) {
    plat::MutexLock lock(lock_);
    host_ = host;
    port_ = port;
    // While a connection exists, only the stored host and port change; the new address is not
    // dialled.
    if (!connection_) manager_->Connect(host, port, 0);
}

void chxNetCommanderClient::Disconnect() {
    std::unique_ptr<CConnection> gone;
    {
        plat::MutexLock lock(lock_);
        // Taken out under the lock but closed outside it, so other threads need not wait for the
        // close. A second call finds nothing to do.
        gone.swap(connection_);
    }
    if (gone) gone->CloseConnection();
}

bool chxNetCommanderClient::IsConnected() {
    plat::MutexLock lock(lock_);
    // The object can outlive its receive thread until kConnectionEnded is handled, so its presence
    // alone does not mean connected.
    return connection_ && connection_->IsReceiveThreadRunning();
}

bool chxNetCommanderClient::SendCommand(bool on, int output) {
    plat::MutexLock lock(lock_);
    if (!connection_) return false;
    // The lock is held through the send, so Disconnect on another thread cannot delete the
    // connection meanwhile.
    return connection_->Send(CommandText(on, output), -1, nullptr, 0) > 0;
}

bool chxNetCommanderClient::SendOn(int output) { return SendCommand(true, output); }
bool chxNetCommanderClient::SendOff(int output) { return SendCommand(false, output); }

void chxNetCommanderClient::HandleMessages() {
    plat::msg::Message m;
    auto notify = [&](uint32_t id) {
        if (notify_ != plat::msg::kNoTarget) plat::msg::PostMessage(notify_, id, 0, 0);
    };
    while (own_.Get(&m, plat::kInfinite)) {
        switch (m.id) {
            case kStop:
                return;
            case CNetworkConnectionManager::kConnectFailed:
                Disconnect();
                // A failed attempt is reported as disconnected even if no connection ever existed.
                notify(kDisconnected);
                break;
            case CNetworkConnectionManager::kConnected: {
                bool adopted = false;
                {
                    plat::MutexLock lock(lock_);
                    if (!connection_) {
                        connection_.reset(static_cast<CConnection*>(m.payload.Release()));
                        adopted = true;
                    }
                }
                // A connection not adopted is closed with the message.
                if (adopted) notify(kConnected);
                break;
            }
            case CConnection::kConnectionEnded: {
                bool ours = false;
                {
                    plat::MutexLock lock(lock_);
                    // The pointer is only compared, never followed, because the notice may come
                    // from a connection that has already been replaced or deleted.
                    ours = connection_ && reinterpret_cast<plat::msg::WParam>(connection_.get()) == m.wParam;
                }
                if (ours) {
                    // Disconnect takes lock_ itself, so the check above gives it up first.
                    Disconnect();
                    notify(kDisconnected);
                }
                break;
            }
            case CConnection::kPacketQueued: {
                plat::MutexLock lock(lock_);
                if (connection_ && reinterpret_cast<plat::msg::WParam>(connection_.get()) == m.wParam) {
                    delete connection_->PopPacket(true);
                    ++replies_;
                }
                break;
            }
            case kClientMessage7814:
            case CNetworkConnectionManager::kListenFailed:  // it never listens
            default:
                break;
        }
        // Drops the payload now; otherwise one that was not taken would live until the next
        // message arrives.
        m = plat::msg::Message();
    }
}
