/*
 * Sends UDP datagrams over IPv4, either to the directed broadcast address of every
 * broadcast-capable interface or to one given host. The broadcast and plain senders end in
 * SendOnce, which opens a new socket for each datagram, while SendDatagramOnSocket uses the
 * caller's socket and leaves it open. Success means that the send reported the full length.
 */
#include "recorder/network/UdpSenders.h"

#include <netinet/in.h>
#include <set>
#include <sys/socket.h>

#include "CommonLibrary/serialization/RawMessage.h"
#include "platform/net/address.h"
#include "platform/net/interfaces.h"
#include "platform/net/socket.h"

namespace {

bool SendOnce(uint32_t address, int port, const char* data, int length, bool broadcast) {
    plat::net::Socket s;
    if (!s.Open(plat::net::Socket::Kind::Datagram)) return false;
    // Without SO_BROADCAST the system refuses a send to a broadcast address, so a failure here
    // counts as a failed send.
    if (broadcast && !s.SetIntOption(SOL_SOCKET, SO_BROADCAST, 1)) return false;
    return s.SendTo(data, static_cast<size_t>(length), {address, static_cast<uint16_t>(port)}) == length;
}

}  // namespace

bool BroadcastUdpDatagram(int port, const char* data, int length, int* sent) {
    if (sent != nullptr) *sent = 0;
    if (data == nullptr || length < 0) return false;
    std::set<uint32_t> done;
    bool last = false;
    for (const plat::net::InterfaceAddress& a : plat::net::BroadcastCapableAddresses()) {
        const uint32_t target = plat::net::DirectedBroadcast(a.address, a.mask);
        if (!done.insert(target).second) continue;
        last = SendOnce(target, port, data, length, true);
        if (last && sent != nullptr) ++*sent;
    }
    return last;
}

bool BroadcastUdpMessage(int port, RawMessage* message) {
    if (message == nullptr) return false;
    return BroadcastUdpDatagram(port, reinterpret_cast<const char*>(message->GetData()), message->GetLength());
}

bool SendUdpDatagram(const char* address, int port, const char* data, int length) {
    uint32_t target = 0;
    if (address == nullptr || data == nullptr || length < 0 || !plat::net::ParseIPv4(address, &target)) {
        return false;
    }
    return SendOnce(target, port, data, length, false);
}

bool SendDatagramOnSocket(plat::net::Socket* socket, const char* address, int port, const char* data,
                          int length) {
    uint32_t target = 0;
    if (socket == nullptr || address == nullptr || data == nullptr || length < 0 ||
        !plat::net::ParseIPv4(address, &target)) {
        return false;
    }
    return socket->SendTo(data, static_cast<size_t>(length), {target, static_cast<uint16_t>(port)}) == length;
}
