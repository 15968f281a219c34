#pragma once
#include <cstdint>
#include <string>

#include "platform/net/socket.h"

namespace nettest {

// A configuration client for the tests: writes framed packets (or any bytes)
// to 127.0.0.1 and reads framed replies, every read bounded by a timeout.
class PacketClient {
public:
    static constexpr int kTimeoutMs = 20000;

    // sourceAddress: the loopback address the client binds ("" = any).
    bool Connect(uint16_t port, const std::string& sourceAddress = "");
    bool SendPacket(uint32_t type, const std::string& payload);
    bool SendRaw(const std::string& bytes);
    // One packet; false on timeout, end of stream or a bad header.
    bool ReadPacket(uint32_t* type, std::string* payload);
    // Sends a request with an empty payload and reads one reply.
    bool Request(uint32_t type, std::string* reply, uint32_t* replyType = nullptr);
    // True when the recorder ended the connection (end of stream or reset)
    // within the timeout; false when the connection is still open.
    bool WaitForClose();
    plat::net::Socket& socket() { return socket_; }

    // A loopback port nothing listens on just now.
    static uint16_t FreeLoopbackPort();

    static std::string Frame(uint32_t type, const std::string& payload);
    static std::string Frame(uint32_t type, uint32_t declaredLength, const std::string& marker,
                             const std::string& payload);
    static std::string Marker();

private:
    bool ReadExactly(char* buffer, size_t length);
    plat::net::Socket socket_;
};

}  // namespace nettest
