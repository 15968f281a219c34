// The other process of the text-header tests: sends byte chunks (given in
// hexadecimal) to 127.0.0.1, pausing between chunks so that they arrive as
// separate reads.
//   textheader_peer tcp <port> <hex>...        then waits for the other end to close
//   textheader_peer tcp-close <port> <hex>...  then closes
//   textheader_peer udp <port> <hex>...        one datagram per chunk
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/net/socket.h"

namespace {

std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

bool SendAll(plat::net::Socket& s, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = s.Send(bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    const plat::net::Endpoint to{plat::net::kLoopbackAddress, static_cast<uint16_t>(std::stoi(argv[2]))};
    plat::net::Socket s;
    const bool tcp = mode != "udp";
    if (!s.Open(tcp ? plat::net::Socket::Kind::Stream : plat::net::Socket::Kind::Datagram)) return 3;
    if (tcp && !s.Connect(to, 20000)) return 4;
    for (int i = 3; i < argc; ++i) {
        const std::string chunk = FromHex(argv[i]);
        const bool ok = tcp ? SendAll(s, chunk) : s.SendTo(chunk.data(), chunk.size(), to) == static_cast<ssize_t>(chunk.size());
        if (!ok) return 5;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    if (mode == "tcp") {
        char b[256];
        s.SetReceiveTimeout(60000);
        while (s.Recv(b, sizeof b) > 0) {
        }
    }
    return 0;
}
