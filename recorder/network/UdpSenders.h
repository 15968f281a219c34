#pragma once

class RawMessage;
namespace plat::net {
class Socket;
}

// Sends one datagram to each distinct directed-broadcast address of this
// machine's networks (every up, non-loopback IPv4 interface that has a
// broadcast address), from a new socket each. True when the last datagram
// sent went out whole (false when none was sent); *sent (may be null)
// receives the number of datagrams sent whole.
bool BroadcastUdpDatagram(int port, const char* data, int length, int* sent = nullptr);
bool BroadcastUdpMessage(int port, RawMessage* message);
// One datagram from a new socket; true when every byte was sent.
bool SendUdpDatagram(const char* address, int port, const char* data, int length);
// sendto on an existing socket; address is "a.b.c.d".
bool SendDatagramOnSocket(plat::net::Socket* socket, const char* address, int port, const char* data,
                          int length);
