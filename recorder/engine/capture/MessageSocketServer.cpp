/*
 * Receives whole messages from local clients over a Unix SOCK_SEQPACKET socket and passes them to
 * a handler on the thread that runs Serve. Listen prepares the folder, the socket and the one
 * receive buffer; Serve then accepts a client, checks its user and stays in ServeClient until it
 * leaves. Every wait also polls an eventfd, through which Stop interrupts it. The allowed user id
 * must be set before Listen, since the file modes chosen there depend on it.
 */
#include "recorder/engine/capture/MessageSocketServer.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace {

std::string ErrnoText(const char* what) {
    return plat::Format("%s: %s", what, std::strerror(errno));
}

}  // namespace

MessageSocketServer::MessageSocketServer() {
    // Non-blocking, so that the draining loop in Listen ends once the counter is zero. A failure
    // leaves -1 here and is reported by Listen.
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

MessageSocketServer::~MessageSocketServer() {
    Close();
    if (wake_ >= 0) close(wake_);
}

void MessageSocketServer::SetHandlers(EventHandler events, MessageHandler messages) {
    events_ = std::move(events);
    messages_ = std::move(messages);
}

void MessageSocketServer::SetIdleHandler(std::function<void()> idle, int intervalMs) {
    idle_ = std::move(idle);
    idleIntervalMs_ = intervalMs;
}

bool MessageSocketServer::PeerAllowed(uid_t uid) const {
    // The comparison is made in 64 bits, so the -1 for "none" can never equal a real uid, not even
    // 4294967295.
    return uid == geteuid() || (allowedUid_ >= 0 && static_cast<int64_t>(uid) == allowedUid_);
}

bool MessageSocketServer::Listen(const std::string& path, int32_t maxMessageBytes, std::string* error) {
    Close();
    if (wake_ < 0) {
        *error = "cannot create the wake-up signal";
        return false;
    }
    sockaddr_un address{};
    // The path must be absolute and leave room for the terminating zero: with a sun_path of 108
    // bytes, as on Linux, 107 characters fit.
    if (path.empty() || path[0] != '/' || path.size() >= sizeof(address.sun_path)) {
        *error = "unusable socket path \"" + path + "\"";
        return false;
    }
    const std::string folder = plat::path::Parent(path);
    // Others may pass through the folder only when another user is allowed.
    const mode_t folderMode = allowedUid_ >= 0 ? 0711 : 0700;
    // An existing folder is accepted here and checked below. Other failures, such as a missing
    // parent, lead to one more try after the parents have been made.
    if (mkdir(folder.c_str(), folderMode) != 0 && errno != EEXIST) {
        if (!plat::fs::CreatePrivateFolders(plat::path::Parent(folder)) || mkdir(folder.c_str(), folderMode) != 0) {
            *error = ErrnoText(("cannot create the folder " + folder).c_str());
            return false;
        }
    }
    struct stat info {};
    // lstat does not follow links, so a symbolic link in the folder's place is refused even when
    // it points to a folder of this user.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        *error = "the folder " + folder + " is not a folder of this user";
        return false;
    }
    // mkdir is subject to the umask: with 077 a requested 0711 becomes 0700. The chmod sets the
    // exact mode, also on a folder that existed before.
    if ((info.st_mode & 0777) != folderMode && chmod(folder.c_str(), folderMode) != 0) {
        *error = ErrnoText(("cannot close the folder " + folder).c_str());
        return false;
    }
    // A socket left by an earlier run of this user is replaced.
    if (lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            *error = path + " exists and is not a socket";
            return false;
        }
        unlink(path.c_str());
    }
    listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        *error = ErrnoText("cannot create the socket");
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    // The mode is set between bind and listen, because a socket that is not listening yet refuses
    // connections; no client gets in under the mode bind gave it.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        chmod(path.c_str(), allowedUid_ >= 0 ? 0666 : 0600) != 0 || listen(listener_, 4) != 0) {
        *error = ErrnoText(("cannot listen at " + path).c_str());
        close(listener_);
        listener_ = -1;
        return false;
    }
    path_ = path;
    maxMessageBytes_ = maxMessageBytes;
    buffer_.assign(static_cast<size_t>(maxMessageBytes) + 1, 0);
    // A Stop from before this point is forgotten. The eventfd stays readable until it is read, so
    // without draining it the next Serve would return at once.
    stopping_ = false;
    uint64_t drained = 0;
    while (read(wake_, &drained, sizeof(drained)) > 0) {
    }
    return true;
}

void MessageSocketServer::Close() {
    // The guard makes repeated calls harmless and means that only a file this server is listening
    // on is removed.
    if (listener_ >= 0) {
        close(listener_);
        listener_ = -1;
        unlink(path_.c_str());
    }
}

void MessageSocketServer::Stop() {
    // The flag is set before the write so that a woken waiter finds it. Nobody reads the counter
    // until the next Listen, so later waits end at once too.
    stopping_ = true;
    uint64_t one = 1;
    if (wake_ >= 0) {
        ssize_t ignored = write(wake_, &one, sizeof(one));
        (void)ignored;
    }
}

void MessageSocketServer::Report(Event event, const std::string& text) {
    if (events_) events_(event, text);
}

bool MessageSocketServer::WaitReadable(int fd) {
    pollfd fds[2] = {{wake_, POLLIN, 0}, {fd, POLLIN, 0}};
    while (!stopping_) {
        int ready = poll(fds, 2, idle_ ? idleIntervalMs_ : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            Report(Event::Error, ErrnoText("waiting on the socket"));
            return false;
        }
        // Only a poll with an idle handler has a timeout, so idle_ is set here. It runs while
        // waiting for a client as well as between messages.
        if (ready == 0) {
            idle_();
            continue;
        }
        // The stop signal is looked at first and wins when both are ready. Any event on fd counts
        // as readable, hang-ups included, so that the following recv finds out what happened.
        if (fds[0].revents != 0) return false;
        if (fds[1].revents != 0) return true;
    }
    return false;
}

void MessageSocketServer::Serve() {
    if (listener_ < 0) return;
    Report(Event::Listening, "listening at " + path_);
    while (WaitReadable(listener_)) {
        int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
            Report(Event::Error, ErrnoText("accepting a client"));
            // Keep serving: a passing failure (no descriptors left) must not
            // end the session's only source; poll again after a pause.
            usleep(100 * 1000);
            continue;
        }
        ucred peer{};
        socklen_t size = sizeof(peer);
        if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
            Report(Event::Refused, ErrnoText("refused a client whose user cannot be read"));
            close(client);
            continue;
        }
        if (!PeerAllowed(peer.uid)) {
            Report(Event::Refused, plat::Format("refused a client of user %u (process %d)",
                                                static_cast<unsigned>(peer.uid), static_cast<int>(peer.pid)));
            close(client);
            continue;
        }
        Report(Event::Connected, plat::Format("client connected: user %u, process %d",
                                              static_cast<unsigned>(peer.uid), static_cast<int>(peer.pid)));
        clientConnected_ = true;
        // False means Stop and ends the loop without a Disconnected report; true means this client
        // is finished, by leaving or by a read error, and the next may come.
        bool goOn = ServeClient(client);
        clientConnected_ = false;
        close(client);
        if (!goOn) break;
        Report(Event::Disconnected, "client disconnected; waiting for the next one");
    }
}

// A receive of 0 bytes means either an empty message or the end. Suppose a client sends an empty
// message, then 320 bytes, and closes: after the first receive 320 bytes are queued, so the answer
// is false and they are still delivered; after the last, nothing is queued and the hang-up gives
// true.
bool MessageSocketServer::PeerHasLeft(int client) {
    // Messages with bytes still queued: what was read was an empty message,
    // and those that follow are read even when the client has gone since.
    int queued = 0;
    if (ioctl(client, FIONREAD, &queued) == 0 && queued > 0) return false;
    pollfd fd = {client, POLLRDHUP, 0};
    if (poll(&fd, 1, 0) < 0) return true;
    return (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool MessageSocketServer::ServeClient(int client) {
    while (WaitReadable(client)) {
        // MSG_TRUNC gives the whole message's length, so an oversized message
        // is recognised and dropped instead of being read as a shorter one.
        ssize_t length = recv(client, buffer_.data(), buffer_.size(), MSG_TRUNC | MSG_DONTWAIT);
        if (length < 0) {
            // MSG_DONTWAIT keeps recv from blocking where Stop could not reach it; with nothing to
            // read after all, the loop goes back to WaitReadable.
            if (errno == EINTR || errno == EAGAIN) continue;
            Report(Event::Error, ErrnoText("reading from the client"));
            return true;
        }
        if (length == 0) {
            if (PeerHasLeft(client)) return true;
            Report(Event::Malformed, "dropped an empty message");
            continue;
        }
        if (length > maxMessageBytes_) {
            Report(Event::Oversized, plat::Format("dropped a message of %zd bytes", length));
            continue;
        }
        // The buffer is reused for the next message, so the handler must copy whatever it needs
        // after returning.
        if (messages_) messages_(buffer_.data(), static_cast<int32_t>(length));
    }
    return false;
}
