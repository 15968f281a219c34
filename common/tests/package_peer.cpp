// The far end of the package exchange test: connects to the port given,
// tells its datagram port (package type 1), learns the test's (type 2),
// echoes every stream package as type + 1000 and every datagram as the same
// bytes, and ends at type 3 or when the stream closes. Exit code 0 when it
// ended so, 3 on an error message, 4 on a bad start.
#include <cstdlib>
#include <memory>
#include <string>

#include "common/ClientSocket.h"
#include "common/tests/PackageOwner.h"

int main(int argc, char** argv) {
    if (argc < 2) return 4;
    PackageOwner owner;
    CtqClientSocket stream(owner.Id());
    CtqClientSocket datagrams(owner.Id(), false, true);
    std::unique_ptr<CtqClientSocket> replies;
    if (!stream.Create(0, CAsyncSocket::kStream) || !datagrams.Create(0, CAsyncSocket::kDatagram, "127.0.0.1")) {
        return 4;
    }
    unsigned udpPort = 0;
    datagrams.GetSockName(nullptr, &udpPort);
    stream.Connect("127.0.0.1", static_cast<unsigned>(std::atoi(argv[1])));
    for (;;) {
        plat::msg::Message m;
        if (!owner.target.Get(&m, 60000)) return 5;
        if (CAsyncSocket::DispatchNotice(m)) continue;
        switch (m.id) {
            case CtqClientSocket::kConnected:
                stream.SendPackage(new CSocketPackage(1, std::to_string(udpPort)), true);
                break;
            case CtqClientSocket::kPackageReceived:
                if (m.wParam == reinterpret_cast<plat::msg::WParam>(&stream)) {
                    std::unique_ptr<CSocketPackage> p(stream.GetNextPackage());
                    if (!p) break;
                    if (p->GetType() == 3) return 0;
                    if (p->GetType() == 2) {
                        const std::string port(p->GetBuffer(), static_cast<size_t>(p->GetBufferSize()));
                        replies = std::make_unique<CtqClientSocket>(owner.Id(), "127.0.0.1",
                                                                    static_cast<unsigned>(std::stoi(port)));
                        if (!replies->Create(0, CAsyncSocket::kDatagram, "127.0.0.1")) return 4;
                        stream.SendPackage(new CSocketPackage(2 + 1000, 0, nullptr), true);
                        break;
                    }
                    stream.SendPackage(new CSocketPackage(p->GetType() + 1000, p->GetBufferSize(), p->GetBuffer()),
                                       true);
                } else if (m.wParam == reinterpret_cast<plat::msg::WParam>(&datagrams)) {
                    std::unique_ptr<CSocketPackage> p(datagrams.GetNextPackage());
                    if (p && replies) replies->SendPackageRaw(p.get(), false);
                }
                break;
            case CtqClientSocket::kConnectionClosed:
                return 0;
            case CtqClientSocket::kError:
                return 3;
            default:
                break;
        }
    }
}
