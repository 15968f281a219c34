/*
 * Probes the session bus with a raw socket conversation, so that a silent daemon costs a bounded
 * wait. The address list from the environment is reduced to one local socket, and a non-blocking
 * connection to it carries the EXTERNAL handshake and then a hand-built Hello. The send and
 * receive helpers share one deadline, fixed before the connection is opened, so their waits add up
 * to the caller's timeout rather than each getting a fresh one. Setups that cannot be probed count
 * as answering; a failed connection or exchange yields false.
 */
#include "platform/bus/session_probe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace plat::bus {
namespace {

using Clock = std::chrono::steady_clock;

// A local socket address of the bus: its path, abstract or not.
struct SocketAddress {
    // Unescaped, and without the leading NUL that marks an abstract name; that byte is added when
    // the socket address is filled in.
    std::string path;
    bool abstract = false;
};

// Turns each %XX into its byte, so "a%20b" becomes "a b". A '%' with fewer than two characters
// after it is copied as it stands.
std::string Unescape(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            out.push_back(static_cast<char>(std::strtol(value.substr(i + 1, 2).c_str(), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

// The first "unix:path=" or "unix:abstract=" entry of an address list.
bool FindSocketAddress(const std::string& addresses, SocketAddress* found) {
    size_t start = 0;
    while (start <= addresses.size()) {
        const size_t end = std::min(addresses.find(';', start), addresses.size());
        const std::string entry = addresses.substr(start, end - start);
        // With no ';' left, end is the list's size, so start moves one past it and the loop ends
        // after this entry.
        start = end + 1;
        if (entry.rfind("unix:", 0) != 0) continue;
        size_t at = 5;
        while (at < entry.size()) {
            const size_t comma = std::min(entry.find(',', at), entry.size());
            const std::string pair = entry.substr(at, comma - at);
            at = comma + 1;
            for (const char* key : {"path=", "abstract="}) {
                if (pair.rfind(key, 0) == 0) {
                    found->path = Unescape(pair.substr(std::strlen(key)));
                    found->abstract = key[0] == 'a';
                    return !found->path.empty();
                }
            }
        }
    }
    return false;
}

// The Hello call every connection makes first, marshalled little-endian.
std::string HelloMessage() {
    std::string m = {'l', 1 /* method call */, 0 /* flags */, 1 /* version */};
    auto align = [&m](size_t n) {
        while (m.size() % n) m.push_back('\0');
    };
    auto put32 = [&m](uint32_t v) {
        for (int i = 0; i < 4; ++i) m.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    put32(0);  // body length
    put32(1);  // serial
    // The length stands at offset 12 and the fields start at 16; it is patched in once the fields
    // are written.
    const size_t lengthAt = m.size();
    put32(0);  // length of the header fields, set below
    const size_t fieldsAt = m.size();
    auto field = [&](char code, char type, const std::string& value) {
        // Each field starts on a multiple of 8, and the padding between fields counts in the
        // length.
        align(8);
        m += {code, 1, type, '\0'};
        put32(static_cast<uint32_t>(value.size()));
        m += value;
        m.push_back('\0');
    };
    field(1, 'o', "/org/freedesktop/DBus");
    field(6, 's', "org.freedesktop.DBus");
    field(2, 's', "org.freedesktop.DBus");
    field(3, 's', "Hello");
    // Taken before the last padding, which the length must leave out: the fields end at 126,
    // giving 110, and the message is then padded to 128 bytes.
    const auto length = static_cast<uint32_t>(m.size() - fieldsAt);
    for (int i = 0; i < 4; ++i) m[lengthAt + i] = static_cast<char>((length >> (8 * i)) & 0xff);
    align(8);
    return m;
}

int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Never negative, since poll takes a negative timeout as waiting forever.
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for events on fd until the deadline; false when it passed.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, MsLeft(deadline));
        if (n > 0) return true;
        if (n == 0) return false;
        // A signal only restarts the wait, with the time left computed anew.
        if (errno != EINTR) return false;
    }
}

bool SendAll(int fd, const std::string& bytes, Clock::time_point deadline) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE that could end
        // the process. A short send continues from where it stopped.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!WaitFor(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Reads until the text holds a line end or the peer has sent anything at
// all (line = false); false at the deadline or when the peer closed.
bool Receive(int fd, std::string* text, bool line, Clock::time_point deadline) {
    for (;;) {
        // Looked at before waiting, over all text gathered so far, so a line end split between two
        // reads is still found.
        if (line ? text->find("\r\n") != std::string::npos : !text->empty()) return true;
        if (!WaitFor(fd, POLLIN, deadline)) return false;
        char buffer[512];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) text->append(buffer, static_cast<size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR)) return false;
    }
}

}  // namespace

bool SessionBusAnswers(int timeoutMs, std::string* why) {
    const char* addresses = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    SocketAddress address;
    if (!addresses || !FindSocketAddress(addresses, &address)) return true;
    sockaddr_un peer{};
    peer.sun_family = AF_UNIX;
    // An abstract name gives up one byte to its leading NUL. With the 108-byte sun_path of Linux,
    // a path may have up to 107 bytes and an abstract name up to 106.
    const size_t room = sizeof peer.sun_path - (address.abstract ? 1 : 0);
    if (address.path.size() >= room) return true;
    std::memcpy(peer.sun_path + (address.abstract ? 1 : 0), address.path.data(), address.path.size());
    // The exact length matters for an abstract name: trailing zeros would count as part of it.
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.path.size() + (address.abstract ? 1 : 0));

    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return true;
    std::string failure;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), length) != 0 && errno != EINPROGRESS &&
        errno != EAGAIN) {
        failure = "cannot connect to " + address.path + ": " + std::strerror(errno);
    } else {
        // The handshake as the bus library makes it: credentials, the
        // EXTERNAL mechanism with the user id, then Hello.
        std::string hexUid;
        // The user id is sent as the hex of its decimal digits: 1000 becomes "31303030".
        for (char c : std::to_string(::getuid())) {
            static const char kHex[] = "0123456789abcdef";
            hexUid += {kHex[(c >> 4) & 0xf], kHex[c & 0xf]};
        }
        std::string reply;
        if (!SendAll(fd, std::string(1, '\0') + "AUTH EXTERNAL " + hexUid + "\r\n", deadline) ||
            !Receive(fd, &reply, true, deadline)) {
            failure = "its daemon did not answer the handshake within " + std::to_string(timeoutMs) + " ms";
        } else if (reply.rfind("OK ", 0) == 0) {
            // A fresh string, because Receive returns at once when the text it is given already
            // holds something.
            std::string answer;
            if (!SendAll(fd, "BEGIN\r\n" + HelloMessage(), deadline) || !Receive(fd, &answer, false, deadline))
                failure = "its daemon did not answer Hello within " + std::to_string(timeoutMs) + " ms";
        }
        // Anything else (the user refused) is an answer: the program learns
        // it at once from the bus library.
    }
    ::close(fd);
    if (failure.empty()) return true;
    if (why) *why = "the session bus at " + address.path + " does not answer: " + failure;
    return false;
}

}  // namespace plat::bus
