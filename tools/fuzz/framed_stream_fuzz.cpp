// Fuzz target: the recorder's framed TCP packets as a configuration client's
// connection reads them. The input is the byte stream a peer sends; it is
// written into one end of a connected socket pair, closed, and the other end
// is read by the connection's own receive thread until the stream ends. Each
// packet received is then handed to the readers of its payload.
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/IAmLoggable.h"
#include "platform/net/socket.h"
#include "recorder/network/RemoteConfigurationServer.h"
#include "recorder/network/tcpConnectionKelvorak.h"
#include "recorder/network/tcpKelvorakData.h"
#include "tools/fuzz/support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The whole stream fits the socket pair's buffer, so it is written
    // before the reader starts.
    if (size > (96u << 10)) return 0;
    int fds[2];
    fuzz::Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
    const int buffer = 1 << 20;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = write(fds[1], data + sent, size - sent);
        fuzz::Check(n > 0, "writing the stream into the socket pair");
        sent += static_cast<size_t>(n);
    }
    shutdown(fds[1], SHUT_WR);

    tcpCoreRecorderClient client(plat::msg::kNoTarget, 1, 2, 3);
    auto socket = std::make_unique<plat::net::Socket>();
    fuzz::Check(socket->Adopt(fds[0]), "adopting the socket");
    client.AttachSocket(std::move(socket));
    // The receive thread ends at the end of the stream or at the first
    // packet it refuses.
    while (client.IsReceiving()) sched_yield();
    client.Close();
    close(fds[1]);

    IAmLoggable quiet("fuzz");
    size_t total = 0;
    while (std::unique_ptr<tcpKelvorakData> packet{client.PopPacket()}) {
        fuzz::Check(packet->GetLength() >= 0 && packet->GetLength() < tcpConnectionKelvorak::kMaxPayload,
                    "a packet with a length out of bounds");
        total += static_cast<size_t>(packet->GetLength());
        fuzz::Check(total <= size, "packets hold more bytes than the stream");
        CCoreRecorderConfig config;
        std::string why;
        RemoteConfigurationServer::ReadConfigurationPayload(packet->GetPayload(), packet->GetLength(), &config, &why,
                                                            &quiet);
    }
    return 0;
}
