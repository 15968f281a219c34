/*
 * Answers the configuration clients' requests and takes new configurations from them.
 * HandleMessage turns a queued message into a call: an accepted socket becomes a client, a data
 * message pops one packet from its client and sends it through HandlePacket, and an end message
 * removes the client. Messages name a client by connection id, not by pointer, so one that arrives
 * after the client was removed finds nothing. clientLock_ guards the client list, while
 * portChange_ and listenerError_ have no lock and rely on the owner's thread.
 */
#include "recorder/network/RemoteConfigurationServer.h"

#include <tinyxml.h>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "CommonLibrary/serialization/PackableObjectCollection.h"
#include "CommonLibrary/serialization/RawMessage.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "platform/fmt/c_format.h"
#include "platform/proc/process.h"
#include "recorder/network/IRemoteConfigurationHost.h"
#include "recorder/network/NetworkMessages.h"

namespace {
constexpr const char* kConfigRoot = "CoreRecorderConfig";
namespace proto = RemoteConfigurationProtocol;

// SaveToBuffer hands over a buffer that is freed here; without one the text is empty. The length
// is passed along, so no terminating zero is needed.
std::string PrintedText(XmlPacker* packer) {
    std::unique_ptr<RawMessage> text(packer->SaveToBuffer());
    if (!text) return std::string();
    return std::string(reinterpret_cast<const char*>(text->GetData()), static_cast<size_t>(text->GetLength()));
}
}  // namespace

RemoteConfigurationServer::RemoteConfigurationServer(IRemoteConfigurationHost* host, NetworkSettings settings,
                                                     plat::msg::TargetId ownWindow, ClientSlots* slots)
    : IAmLoggable("RemoteConfigurationServer"),
      host_(host),
      settings_(std::move(settings)),
      window_(ownWindow),
      slots_(slots) {}

RemoteConfigurationServer::~RemoteConfigurationServer() { RemoveAllClients(); }

// The handler names do not match the events one to one: a listener failure goes to
// OnClientDisconnected, while the end of a client goes to OnClientConnectionFailed.
bool RemoteConfigurationServer::HandleMessage(plat::msg::Message& message) {
    switch (message.id) {
        case netmsg::kClientConnected: OnClientConnected(message); return true;
        case netmsg::kListenFailed: OnClientDisconnected(message.wParam, message.lParam); return true;
        case netmsg::kClientData: OnRemoteConfigurationMessage(message.wParam, message.lParam); return true;
        case netmsg::kClientMessage7814: return true;
        case netmsg::kClientEnded: OnClientConnectionFailed(message.wParam, message.lParam); return true;
        default: return false;
    }
}

void RemoteConfigurationServer::AddClientConnection(std::unique_ptr<plat::net::Socket> socket) {
    if (!socket) return;
    plat::MutexLock lock(clientLock_);
    // The last two message numbers are both kClientEnded, so either way of ending leads to the
    // same removal. Should both arrive, the second finds no client and gives back no second slot.
    auto client = std::make_unique<tcpCoreRecorderClient>(window_, netmsg::kClientData, netmsg::kClientEnded,
                                                          netmsg::kClientEnded);
    client->SetQueuedBytesBound(settings_.maxQueuedBytesPerClient);
    client->SetReceiveLimits(settings_.clientIdleTimeoutMs, settings_.packetTimeoutMs);
    client->ShareLogQueue(this);
    // Kept because client is empty after the move. The client is in the list before it gets its
    // socket, so a message it causes can be matched to it.
    tcpCoreRecorderClient* raw = client.get();
    clients_.push_back(std::move(client));
    raw->AttachSocket(std::move(socket));
}

// The pointer outlives the lock, so it is good only until the client is removed; lookups and
// removals belong on the same thread.
tcpCoreRecorderClient* RemoteConfigurationServer::FindClientConnection(uint64_t connectionId) {
    plat::MutexLock lock(clientLock_);
    for (auto& c : clients_) {
        if (c->GetConnectionId() == connectionId) return c.get();
    }
    return nullptr;
}

void RemoteConfigurationServer::RemoveClientConnection(tcpCoreRecorderClient* client) {
    plat::MutexLock lock(clientLock_);
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        if (it->get() == client) {
            clients_.erase(it);  // closes the connection and joins its thread
            // Given back only after the erase, so the slot is not free while the old connection
            // still exists. A pointer that is not in the list gives nothing back.
            if (slots_ != nullptr) slots_->Give();
            return;
        }
    }
}

// The list is emptied under the lock but the clients are ended outside it, so GetClientCount need
// not wait for the joins. A second call, such as the destructor's after Stop, finds an empty list
// and gives back no slots.
void RemoteConfigurationServer::RemoveAllClients() {
    std::vector<std::unique_ptr<tcpCoreRecorderClient>> gone;
    {
        plat::MutexLock lock(clientLock_);
        gone.swap(clients_);
    }
    // Wake all first, so the joins do not wait on each other.
    for (auto& c : gone) c->Close();
    // Counted before gone is cleared: three clients give back three slots.
    if (slots_ != nullptr)
        for (size_t i = 0; i < gone.size(); ++i) slots_->Give();
    gone.clear();
}

int RemoteConfigurationServer::GetClientCount() {
    plat::MutexLock lock(clientLock_);
    return static_cast<int>(clients_.size());
}

// Release takes the socket out of the message, so from here this method must own it. A message
// without a socket still stands for a slot the listener took, which is given back at once since no
// client will ever do it.
void RemoteConfigurationServer::OnClientConnected(plat::msg::Message& message) {
    auto* socket = static_cast<plat::net::Socket*>(message.payload.Release());
    if (socket == nullptr) {
        if (slots_ != nullptr) slots_->Give();
        return;
    }
    AddClientConnection(std::unique_ptr<plat::net::Socket>(socket));
}

// Reading clears the value, so one write causes one move. If two changes are recorded before a
// call, only the later port is returned.
int RemoteConfigurationServer::TakePortChange() {
    const int port = portChange_;
    portChange_ = 0;
    return port;
}

void RemoteConfigurationServer::OnClientDisconnected(plat::msg::WParam, plat::msg::LParam lParam) {
    // The listener's failure carries an error number, not a client: nothing
    // is removed. The listener is not restarted.
    listenerError_ = static_cast<int>(lParam);
    // The number is stored in either case, but kShutdown marks a listener that was stopped on
    // purpose and is not logged as an error.
    if (lParam != plat::net::kShutdown) {
        LogError(plat::Format("*** ERROR: the TCP listener ended, error code=%d", static_cast<int>(lParam)));
    }
}

void RemoteConfigurationServer::OnClientConnectionFailed(plat::msg::WParam wParam, plat::msg::LParam) {
    if (tcpCoreRecorderClient* client = FindClientConnection(wParam)) RemoveClientConnection(client);
    Log("CMainFrmVantor::OnClientConnectionFailed", LogTypeBasicInfo);
}

void RemoteConfigurationServer::OnRemoteConfigurationMessage(plat::msg::WParam wParam, plat::msg::LParam) {
    tcpCoreRecorderClient* client = FindClientConnection(wParam);
    if (client == nullptr) return;
    // One message pops at most one packet, which is owned and freed here. An empty queue is simply
    // ignored.
    std::unique_ptr<tcpKelvorakData> packet(client->PopPacket());
    if (packet) HandlePacket(client, packet.get());
}

void RemoteConfigurationServer::HandlePacket(tcpCoreRecorderClient* client, tcpKelvorakData* packet) {
    // The unsigned cast lets the range check catch negative types too: -1 becomes 4294967295,
    // above the last type.
    const uint32_t type = static_cast<uint32_t>(packet->GetType());
    if (type < proto::kFirstType || type > proto::kLastType) return;
    // A connection that has ended can take no answer: the requests it left
    // queued (a peer that never read may have left thousands) are dropped
    // without building one. A configuration it wrote is still taken.
    if (type != proto::kConfiguration && !client->IsReceiving()) return;
    switch (type) {
        case proto::kConfiguration: ReplaceConfiguration(client, packet); break;
        case proto::kGetConfiguration: SendCoreRecorderConfig(client); break;
        case proto::kGetAsioDrivers:
            SendDeviceCollection(client, proto::kAsioDrivers, "ASIODeviceCollection",
                                 &IRemoteConfigurationHost::EnumerateASIODrivers);
            break;
        case proto::kGetAudioDevices:
            // With no fill function the collection stays empty, but the peer still gets a reply
            // and is not left waiting.
            SendDeviceCollection(client, proto::kAudioDevices, "AudioDeviceCollection", nullptr);
            break;
        case proto::kGetWaveDevices:
            SendDeviceCollection(client, proto::kWaveDevices, "WaveDeviceCollection",
                                 &IRemoteConfigurationHost::EnumerateWaveInDrivers);
            break;
        default: break;
    }
}

void RemoteConfigurationServer::SendText(tcpCoreRecorderClient* client, uint32_t type, const std::string& text) {
    tcpKelvorakData reply(static_cast<int>(type),
                          reinterpret_cast<uint8_t*>(const_cast<char*>(text.data())),
                          static_cast<int>(text.size()), false);
    client->SendKelvorakData(&reply, false);
}

void RemoteConfigurationServer::SendCoreRecorderConfig(tcpCoreRecorderClient* client) {
    std::string text;
    // The text is built inside the callback, the only place where the configuration is reached,
    // and sent after it returns, so a slow peer does not prolong the access.
    host_->WithConfiguration([&](CCoreRecorderConfig* config) {
        // Written to the running configuration itself, not to a copy, on each request.
        config->MachineName = plat::proc::HostName();
        XmlPacker packer(kConfigRoot);
        config->Serialize(&packer);
        text = PrintedText(&packer);
    });
    SendText(client, proto::kConfiguration, text);
}

void RemoteConfigurationServer::SendDeviceCollection(
    tcpCoreRecorderClient* client, uint32_t replyType, const char* rootName,
    void (IRemoteConfigurationHost::*fill)(PackableObjectCollection*)) {
    PackableObjectCollection devices;
    if (fill != nullptr) (host_->*fill)(&devices);
    XmlPacker packer(rootName);
    // When the collection cannot be serialized the peer gets no reply at all.
    if (!devices.Serialize(&packer)) return;
    SendText(client, replyType, PrintedText(&packer));
}

// Checks in stages: parse, root name, values, then limits. Out may already be partly filled when
// this returns false, so callers should pass an object they can throw away.
bool RemoteConfigurationServer::ReadConfigurationPayload(const uint8_t* payload, int length,
                                                         CCoreRecorderConfig* out, std::string* why,
                                                         IAmLoggable* logger) {
    // A copy of exactly the payload's bytes: the parser never reads past it.
    const std::string text(reinterpret_cast<const char*>(payload), payload ? static_cast<size_t>(length) : 0);
    RawMessage buffer(text.data(), static_cast<int32_t>(text.size()));
    XmlPacker packer(kConfigRoot);
    packer.LoadFromBuffer(&buffer);
    if (!packer.HasRoot()) {
        *why = "not an XML document (" + packer.LastParseError() + ")";
        return false;
    }
    const char* root = packer.GetRoot()->Value();
    if (root == nullptr || std::string(root) != kConfigRoot) {
        *why = std::string("root element is '") + (root ? root : "") + "'";
        return false;
    }
    // A peer's text, stored as valid UTF-8 without control characters.
    packer.MakeTextStorable();
    out->Deserialize2(&packer, logger);
    // Notes left by loading mean values out of range, and a single one refuses the whole document.
    // Two notes "A" and "B" give the reason "values out of range: A B".
    const std::vector<std::string> notes = out->TakeLoadNotes();
    if (!notes.empty()) {
        *why = "values out of range:";
        for (const std::string& n : notes) *why += " " + n;
        return false;
    }
    return out->WithinLimits(why);
}

// Each check comes before the first lasting effect, so a refused write leaves the file, the
// running configuration and the port as they were.
void RemoteConfigurationServer::ReplaceConfiguration(tcpCoreRecorderClient* client, tcpKelvorakData* packet) {
    const std::string peer = client->GetPeerAddress();
    auto refuse = [&](const std::string& why) {
        LogError(plat::Format("*** ERROR: configuration from %s refused: %s", peer.c_str(), why.c_str()));
    };
    // Tested before the payload is parsed, so a peer outside the allow-list costs no more than a
    // log line.
    if (!settings_.MayWriteConfiguration(client->GetPeerIPv4())) {
        refuse("the address may not change the configuration");
        return;
    }
    // The payload is read into a separate object; the running configuration changes only through
    // the host's reload at the end.
    CCoreRecorderConfig scratch;
    std::string why;
    if (!ReadConfigurationPayload(packet->GetPayload(), packet->GetLength(), &scratch, &why, this)) {
        refuse(why);
        return;
    }
    // Read before the reload, after which the old port could no longer be compared.
    int32_t portBefore = 0;
    host_->WithConfiguration([&](CCoreRecorderConfig* config) { portBefore = config->ConnectionPort; });
    const std::string path = corerecorderconfigfile::DefaultPath();
    if (!corerecorderconfigfile::Save(path, &scratch, this)) {
        refuse("cannot write " + path);
        return;
    }
    Log(plat::Format("Configuration replaced by %s", peer.c_str()), LogTypeBasicInfo);
    // Only recorded here; the owner picks it up with TakePortChange after this message is handled.
    // Going from 7000 to 7010 stores 7010, while writing 7000 again leaves portChange_ untouched.
    if (scratch.ConnectionPort != portBefore) portChange_ = scratch.ConnectionPort;
    host_->LoadConfig();
}
