/*
 * Builds, sends and reads the framed packets of the configuration protocol over a blocking
 * loopback socket. A frame is two little-endian words (type, payload length), a 13-byte marker and
 * the payload. Connect must succeed before anything is sent or read; SendPacket and Request then
 * go through Frame and SendRaw, and ReadPacket takes replies apart with ReadExactly.
 */
#include "recorder/network/tests/PacketClient.h"

#include "CommonLibrary/ByteOrder.h"
#include "platform/net/address.h"

namespace nettest {

// The length is passed explicitly: 4 bytes of 0xCC plus 9 characters make 13.
std::string PacketClient::Marker() { return std::string("\xCC\xCC\xCC\xCC" "KEL-VORAK", 13); }

// The declared length is independent of the payload's real size, so a test can announce 5000 bytes
// and send 3.
std::string PacketClient::Frame(uint32_t type, uint32_t declaredLength, const std::string& marker,
                                const std::string& payload) {
    uint8_t words[8];
    WriteUInt32LE(type, words);
    WriteUInt32LE(declaredLength, words + 4);
    return std::string(reinterpret_cast<char*>(words), 8) + marker + payload;
}

std::string PacketClient::Frame(uint32_t type, const std::string& payload) {
    return Frame(type, static_cast<uint32_t>(payload.size()), Marker(), payload);
}

uint16_t PacketClient::FreeLoopbackPort() {
    plat::net::Socket probe;
    // Port 0 lets the system choose; LocalEndpoint then reads back the number it chose. A result
    // of 0 means a step failed.
    plat::net::Endpoint local{plat::net::kLoopbackAddress, 0};
    if (!probe.Open(plat::net::Socket::Kind::Stream) || !probe.Bind(local) || !probe.LocalEndpoint(&local)) return 0;
    return local.port;
}

bool PacketClient::Connect(uint16_t port, const std::string& sourceAddress) {
    if (!socket_.Open(plat::net::Socket::Kind::Stream)) return false;
    if (!sourceAddress.empty()) {
        // Binding before connecting fixes the source address the recorder sees, which its allow
        // list is checked against.
        uint32_t source = 0;
        if (!plat::net::ParseIPv4(sourceAddress, &source) || !socket_.Bind({source, 0})) return false;
    }
    socket_.SetReceiveTimeout(kTimeoutMs);
    socket_.SetSendTimeout(kTimeoutMs);
    return socket_.Connect({plat::net::kLoopbackAddress, port}, kTimeoutMs);
}

bool PacketClient::SendRaw(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A stream socket may accept part of the data, so the loop continues from the first unsent
        // byte.
        const ssize_t n = socket_.Send(bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool PacketClient::SendPacket(uint32_t type, const std::string& payload) { return SendRaw(Frame(type, payload)); }

bool PacketClient::ReadExactly(char* buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = socket_.Recv(buffer + done, length - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool PacketClient::ReadPacket(uint32_t* type, std::string* payload) {
    // 21 bytes: 4 for the type, 4 for the length, 13 for the marker.
    char header[21];
    if (!ReadExactly(header, sizeof header)) return false;
    if (std::string(header + 8, 13) != Marker()) return false;
    *type = ReadUInt32LE(reinterpret_cast<uint8_t*>(header), 0);
    const uint32_t length = ReadUInt32LE(reinterpret_cast<uint8_t*>(header), 4);
    payload->assign(length, '\0');
    return length == 0 || ReadExactly(payload->data(), length);
}

bool PacketClient::Request(uint32_t type, std::string* reply, uint32_t* replyType) {
    uint32_t got = 0;
    if (!SendPacket(type, "") || !ReadPacket(&got, reply)) return false;
    // The type is handed over unchecked; a caller that cares must compare it.
    if (replyType != nullptr) *replyType = got;
    return true;
}

bool PacketClient::WaitForClose() {
    char b[256];
    for (;;) {
        // Replies still queued are read and dropped until the stream ends. An error other than a
        // timeout, such as a reset, also counts as closed.
        const ssize_t n = socket_.Recv(b, sizeof b);
        if (n == 0) return true;
        if (n < 0) return plat::net::LastError() != plat::net::kTimedOut;
    }
}

}  // namespace nettest
