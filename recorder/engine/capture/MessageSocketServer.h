#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A local socket that keeps message boundaries (one send is one receive),
// serving one client at a time. It lives in a folder of its own that only
// this user may enter; when another user's program is allowed, the folder
// may be passed through (not listed) by everyone and the socket accepts
// connections, and the check of the peer's user id alone keeps others out.
// Every accepted peer's user id is checked; a refused peer is disconnected
// and reported. When a client goes away the server waits for the next one.
// An empty message is not the end of the stream: it is reported and dropped.
class MessageSocketServer {
public:
    // Oversized and Malformed (an empty message) report one dropped message.
    enum class Event { Listening, Connected, Refused, Disconnected, Oversized, Malformed, Error };
    // Texts for the owner's log.
    using EventHandler = std::function<void(Event event, const std::string& text)>;
    // One whole message; runs on the thread that called Serve.
    using MessageHandler = std::function<void(const uint8_t* bytes, int32_t count)>;

    MessageSocketServer();
    ~MessageSocketServer();
    MessageSocketServer(const MessageSocketServer&) = delete;
    MessageSocketServer& operator=(const MessageSocketServer&) = delete;

    // A user id besides this process's own that may connect (-1: none).
    void SetAllowedPeerUid(int64_t uid) { allowedUid_ = uid; }
    void SetHandlers(EventHandler events, MessageHandler messages);
    // Runs on the serving thread whenever intervalMs pass without anything
    // to read (set before Serve).
    void SetIdleHandler(std::function<void()> idle, int intervalMs);

    // Creates the folder (or checks that an existing one is this user's and
    // closed to others), removes a stale socket and listens at path. False
    // with the reason when any of that fails.
    bool Listen(const std::string& path, int32_t maxMessageBytes, std::string* error);
    // Accepts clients and reads their messages until Stop; returns then.
    void Serve();
    // Wakes Serve and makes it return; safe from any thread.
    void Stop();
    // Closes the socket and removes its file.
    void Close();

    bool ClientConnected() const { return clientConnected_.load(); }
    // Whether a peer with this user id may send (the rule Serve applies).
    bool PeerAllowed(uid_t uid) const;

private:
    void Report(Event event, const std::string& text);
    // Reads one client's messages until it leaves or Stop; false on Stop.
    bool ServeClient(int client);
    // After a receive of no bytes: true when the client has closed its end
    // and nothing but empty messages is left to read; false when what was
    // read was an empty message.
    static bool PeerHasLeft(int client);
    // Waits for fd or the stop signal; false on stop.
    bool WaitReadable(int fd);

    int listener_ = -1;
    int wake_ = -1;  // eventfd that Stop signals
    std::string path_;
    int64_t allowedUid_ = -1;
    int32_t maxMessageBytes_ = 0;
    std::vector<uint8_t> buffer_;
    EventHandler events_;
    MessageHandler messages_;
    std::function<void()> idle_;
    int idleIntervalMs_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> clientConnected_{false};
};
