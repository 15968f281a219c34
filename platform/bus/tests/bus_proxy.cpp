/*
 * Relays bytes between clients on a socket of its own and a D-Bus daemon, with a separate daemon
 * connection for each client. The constructor starts a thread in Run, which polls the sockets,
 * hands ready ones to Pass and takes new clients with Accept. Pass cuts the daemon's stream into
 * whole messages, so that answers can be put aside while hold_ is set. The links belong to that
 * thread until it is joined; hold_ and held_ are shared with callers under lock_, and wake_ rouses
 * the thread from its poll.
 */
#include "platform/bus/tests/bus_proxy.h"

#include <poll.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace testsupport {

namespace {

// send may take part of the data, so the rest is offered again until all is gone. MSG_NOSIGNAL
// turns writing to a closed socket into a plain failure instead of a SIGPIPE that could end the
// process.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Bytes 01 00 00 00 give 1 when little is true and 0x01000000 otherwise. The caller makes sure
// that at + 3 lies within bytes.
uint32_t Word(const std::string& bytes, size_t at, bool little) {
    const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return little ? b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24 : b(3) | b(2) << 8 | b(1) << 16 | b(0) << 24;
}

// The value of key in a D-Bus address's first entry ("unix:k=v,k=v;...").
std::string AddressValue(const std::string& address, const std::string& key) {
    const std::string first = address.substr(0, address.find(';'));
    const size_t colon = first.find(':');
    if (colon == std::string::npos) return {};
    size_t at = colon + 1;
    while (at < first.size()) {
        const size_t end = std::min(first.find(',', at), first.size());
        const std::string pair = first.substr(at, end - at);
        if (pair.rfind(key + "=", 0) == 0) return pair.substr(key.size() + 1);
        at = end + 1;
    }
    return {};
}

}  // namespace

struct BusProxy::Link {
    int client = -1;
    int daemon = -1;
    // What the daemon sent that is not yet a whole message or line.
    std::string in;
    // Whole answers held back, in order.
    std::string held;
    size_t heldCount = 0;
};

BusProxy::BusProxy(const std::string& daemonAddress) {
    daemonPath_ = AddressValue(daemonAddress, "path");
    if (daemonPath_.empty()) {
        daemonPath_ = AddressValue(daemonAddress, "abstract");
        daemonAbstract_ = true;
    }
    if (daemonPath_.empty()) return;
    char folder[] = "/tmp/tamberlo-proxy-XXXXXX";
    if (!mkdtemp(folder)) return;
    folder_ = folder;
    const std::string path = folder_ + "/bus";
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::strncpy(where.sun_path, path.c_str(), sizeof where.sun_path - 1);
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(listen_, 64) != 0)
        return;
    wake_ = eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) return;
    // Set once the socket listens and wake_ exists, so every earlier return leaves address_ empty
    // and Ok() false.
    address_ = "unix:path=" + path;
    thread_ = std::thread([this] { Run(); });
}

BusProxy::~BusProxy() {
    stop_ = true;
    if (wake_ >= 0) {
        const uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }
    // Run must have ended before the links are freed, since it uses links_ without a lock.
    if (thread_.joinable()) thread_.join();
    for (Link* link : links_) {
        ::close(link->client);
        ::close(link->daemon);
        delete link;
    }
    if (listen_ >= 0) ::close(listen_);
    if (wake_ >= 0) ::close(wake_);
    if (!folder_.empty()) {
        ::unlink((folder_ + "/bus").c_str());
        ::rmdir(folder_.c_str());
    }
}

void BusProxy::HoldReplies() {
    std::lock_guard guard(lock_);
    hold_ = true;
}

void BusProxy::ReleaseReplies() {
    {
        std::lock_guard guard(lock_);
        hold_ = false;
    }
    // hold_ is cleared first, so the woken thread finds it false in FlushHeld. The sending happens
    // on that thread, perhaps after this call has returned.
    const uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
}

size_t BusProxy::HeldReplies() const {
    std::lock_guard guard(lock_);
    return held_;
}

void BusProxy::Run() {
    while (!stop_) {
        std::vector<pollfd> fds = {{listen_, POLLIN, 0}, {wake_, POLLIN, 0}};
        for (Link* link : links_) {
            fds.push_back({link->client, POLLIN, 0});
            fds.push_back({link->daemon, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[1].revents) {
            // Reading resets the counter; left unread, it would make every later poll return at
            // once.
            uint64_t count;
            (void)!::read(wake_, &count, sizeof count);
            for (Link* link : links_) FlushHeld(*link);
        }
        std::vector<Link*> ended;
        for (size_t i = 0; i < links_.size(); ++i) {
            Link* link = links_[i];
            // fds holds two entries before the links, so link 1 has its client at 4 and its daemon
            // at 5. Once the client's side has ended the daemon's is skipped, so a link enters
            // ended once at most and is not deleted twice.
            const bool clientEnded = fds[2 + 2 * i].revents && !Pass(*link, false);
            const bool daemonEnded = !clientEnded && fds[3 + 2 * i].revents && !Pass(*link, true);
            if (clientEnded || daemonEnded) ended.push_back(link);
        }
        for (Link* link : ended) {
            std::erase(links_, link);
            ::close(link->client);
            ::close(link->daemon);
            std::lock_guard guard(lock_);
            held_ -= link->heldCount;
            delete link;
        }
        // Comes after the loop above, because a link added earlier would have no entries in fds.
        if (fds[0].revents) Accept();
    }
}

void BusProxy::Accept() {
    const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const int daemon = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    socklen_t length = sizeof where;
    if (daemonAbstract_) {
        std::memcpy(where.sun_path + 1, daemonPath_.data(), std::min(daemonPath_.size(), sizeof where.sun_path - 1));
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + daemonPath_.size());
    } else {
        std::strncpy(where.sun_path, daemonPath_.c_str(), sizeof where.sun_path - 1);
    }
    if (daemon < 0 || ::connect(daemon, reinterpret_cast<sockaddr*>(&where), length) != 0) {
        ::close(client);
        if (daemon >= 0) ::close(daemon);
        return;
    }
    links_.push_back(new Link{client, daemon, {}, {}, 0});
}

bool BusProxy::Pass(Link& link, bool fromDaemon) {
    char buffer[65536];
    const ssize_t n = ::recv(fromDaemon ? link.daemon : link.client, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    // The client's side (its authentication lines, then its messages) goes
    // through as it comes.
    if (!fromDaemon) return WriteAll(link.daemon, buffer, static_cast<size_t>(n));
    link.in.append(buffer, static_cast<size_t>(n));
    bool hold;
    {
        std::lock_guard guard(lock_);
        hold = hold_;
    }
    // Answers still held from before a release go out ahead of the bytes just read, which keeps
    // the order.
    if (!hold) FlushHeld(link);
    // The daemon's side: authentication lines ("OK ...", "AGREE_UNIX_FD"),
    // then messages, which begin with their byte order ('l' or 'B').
    for (;;) {
        if (link.in.empty()) return true;
        size_t whole;
        bool answer = false;
        if (link.in[0] == 'l' || link.in[0] == 'B') {
            if (link.in.size() < 16) return true;
            const bool little = link.in[0] == 'l';
            // The length of the header fields stands at byte 12, and the header is padded to a
            // multiple of 8; the body length stands at byte 4. With 61 bytes of fields, (16 + 61 +
            // 7) / 8 * 8 gives 80, and a body of 5 makes whole 85.
            const size_t header = (16 + size_t{Word(link.in, 12, little)} + 7) / 8 * 8;
            whole = header + Word(link.in, 4, little);
            if (link.in.size() < whole) return true;
            // 2: method return, 3: error.
            answer = link.in[1] == 2 || link.in[1] == 3;
        } else {
            const size_t end = link.in.find("\r\n");
            if (end == std::string::npos) return true;
            whole = end + 2;
        }
        if (hold && answer) {
            // If a release comes after hold was read, the answer is still put aside here, and the
            // pending wake_ makes Run flush it on its next round.
            link.held.append(link.in, 0, whole);
            ++link.heldCount;
            std::lock_guard guard(lock_);
            ++held_;
        } else if (!WriteAll(link.client, link.in.data(), whole)) {
            return false;
        }
        link.in.erase(0, whole);
    }
}

void BusProxy::FlushHeld(Link& link) {
    {
        std::lock_guard guard(lock_);
        if (hold_ || link.held.empty()) return;
        held_ -= link.heldCount;
    }
    WriteAll(link.client, link.held.data(), link.held.size());
    link.held.clear();
    link.heldCount = 0;
}

}  // namespace testsupport
