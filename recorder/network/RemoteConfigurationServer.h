#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/IAmLoggable.h"
#include "platform/messages/message.h"
#include "platform/sync/mutex.h"
#include "recorder/network/ClientSlots.h"
#include "recorder/network/NetworkSettings.h"
#include "recorder/network/tcpConnectionKelvorak.h"

class CCoreRecorderConfig;
class IRemoteConfigurationHost;
class PackableObjectCollection;
class tcpKelvorakData;

// The recorder's configuration clients: one tcpCoreRecorderClient per
// accepted socket, and the answers to their requests (the packet types of
// RemoteConfigurationProtocol in NetworkMessages.h).
//
// - 3049 is answered to any peer with 3047, the running configuration
//   (MachineName set to this computer's name).
// - 3047 replaces CoreRecorderConfig.xml only when the peer's address is in
//   the settings' allow-list, the payload is an XML document whose root is
//   "CoreRecorderConfig", and every value passes the configuration's range
//   checks and the limits on recorders and channels; the file is then
//   replaced atomically and the host reloads it.
//   Anything else is logged with the peer's address and ignored.
// - 3056, 3058, 3060 are answered with 3057, 3059 (always empty), 3061.
// - Every other type is ignored.
//
// HandleMessage takes the messages of NetworkMessages.h; it and every other
// operation run on one thread (the owner's), except where noted.
class RemoteConfigurationServer : public IAmLoggable {
public:
    // slots (may be null): the listener took one for every connection it
    // posts; each is given back when its client is removed. It must outlive
    // the server.
    RemoteConfigurationServer(IRemoteConfigurationHost* host, NetworkSettings settings,
                              plat::msg::TargetId ownWindow, ClientSlots* slots = nullptr);
    ~RemoteConfigurationServer() override;

    // True when the message was one of the network messages.
    bool HandleMessage(plat::msg::Message& message);

    void AddClientConnection(std::unique_ptr<plat::net::Socket> socket);
    tcpCoreRecorderClient* FindClientConnection(uint64_t connectionId);
    void RemoveClientConnection(tcpCoreRecorderClient* client);
    // Closes and deletes every client (each receive thread joined).
    void RemoveAllClients();
    int GetClientCount();

    void OnClientConnected(plat::msg::Message& message);
    void OnClientDisconnected(plat::msg::WParam wParam, plat::msg::LParam lParam);
    void OnClientConnectionFailed(plat::msg::WParam wParam, plat::msg::LParam lParam);
    void OnRemoteConfigurationMessage(plat::msg::WParam wParam, plat::msg::LParam lParam);
    void SendCoreRecorderConfig(tcpCoreRecorderClient* client);

    // Reads a 3047 payload into out: an XML document whose root is
    // "CoreRecorderConfig", every value within the configuration's ranges and
    // its recorders and channels within their limits. False with the reason
    // otherwise. Its texts are taken as the rule for outside text has them
    // (xmltext::Storable). Touches no file.
    static bool ReadConfigurationPayload(const uint8_t* payload, int length, CCoreRecorderConfig* out,
                                         std::string* why, IAmLoggable* logger);

    // The last listener failure's error number (0 when none).
    int GetListenerError() const { return listenerError_; }
    // The new ConnectionPort once after a remote write changed it, else 0.
    int TakePortChange();

private:
    void HandlePacket(tcpCoreRecorderClient* client, tcpKelvorakData* packet);
    void ReplaceConfiguration(tcpCoreRecorderClient* client, tcpKelvorakData* packet);
    void SendDeviceCollection(tcpCoreRecorderClient* client, uint32_t replyType, const char* rootName,
                              void (IRemoteConfigurationHost::*fill)(PackableObjectCollection*));
    void SendText(tcpCoreRecorderClient* client, uint32_t type, const std::string& text);

    IRemoteConfigurationHost* host_;
    const NetworkSettings settings_;
    const plat::msg::TargetId window_;
    plat::Mutex clientLock_;
    std::vector<std::unique_ptr<tcpCoreRecorderClient>> clients_;
    int listenerError_ = 0;
    ClientSlots* slots_;
    int portChange_ = 0;
};
