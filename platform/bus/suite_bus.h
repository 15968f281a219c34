#pragma once
#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QObject>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/messages/message_target.h"

class QDBusMessage;

namespace plat::bus {

class SenderCheck;

// The suite's messages between processes, over the D-Bus session bus of the
// user. Only messages from processes of the same user are taken; the check
// (SenderCheck) never makes the receiving thread wait on the bus daemon: a
// message whose sender's user is not yet known waits, behind the sender's
// earlier ones, until the daemon has answered.
//
// - A registered message is broadcast by name as the signal
//   RegisteredMessage(name) of interface org.tamberlo.Suite; each program
//   says which names it wants and to which message target they are posted
//   (with their local registered id, wParam 0, lParam 0).
// - The copy-data call (dwData, bytes) -> (bool, reason) is a method call
//   to the recorder's service; the sender is blocked until the recorder's
//   handler has returned, and gets its answer and, with false, the reason
//   (the recorder's thread is not blocked: the answer is sent when the
//   sender has been checked and the handler ran). A caller that reads only
//   the first value of the answer reads the bool.
// - The hot-key call (id, virtual key) -> bool is a method call to the
//   player's service, answered the same way: true when the player took it.
//
// Lives on the GUI thread (handlers run there).
class SuiteBus : public QObject {
    Q_OBJECT
public:
    // Answers true when the data was taken; false with the reason in *reason.
    using CopyDataHandler = std::function<bool(uint32_t dwData, const std::string& bytes, std::string* reason)>;
    using HotkeyHandler = std::function<bool(uint32_t id, uint32_t virtualKey)>;

    static constexpr const char* kRecorderService = "org.tamberlo.Recorder";
    static constexpr const char* kPlayerService = "org.tamberlo.Player";
    static constexpr const char* kPath = "/org/tamberlo/Suite";
    static constexpr const char* kInterface = "org.tamberlo.Suite";

    // On the session bus, or on the connection given (tests reach the bus
    // through a connection of their own).
    explicit SuiteBus(QObject* parent = nullptr);
    explicit SuiteBus(QDBusConnection connection, QObject* parent = nullptr);
    ~SuiteBus() override;

    // Starts connecting the process to the session bus on a pool thread. A
    // program calls it as soon as its application object exists; its
    // SuiteBus then waits only for what is left of the connection (the bus
    // daemon's answer), not for all of it, on the GUI thread.
    static void ConnectAhead();
    // Calls ready on the GUI thread once that connection is made (or has
    // failed), so that a SuiteBus made then does not wait for the daemon:
    // at once when it is made already, else from the event loop; never
    // once context is gone. Starts connecting when nothing has yet.
    static void WhenConnected(QObject* context, std::function<void()> ready);

    // Connects to the session bus and starts listening for broadcasts.
    // False (and LastError says why) when there is no session bus.
    bool Connect();
    bool IsConnected() const { return connected_; }
    // Broadcasts of name are posted to target from now on.
    void Deliver(const std::string& name, plat::msg::TargetId target);
    // Sends the name to every program on the bus, this one included.
    bool Broadcast(const std::string& name);

    // Serves copy-data calls (the recorder). When another process holds the
    // service this one waits in the bus's queue and takes over when it goes;
    // true in both cases, and IsServing says which. The bus's answer is not
    // waited for: a refusal comes later, to the handler of WhenRefused.
    bool ServeCopyData(CopyDataHandler handler);
    bool IsServing() const;
    // Calls the recorder; its answer (with false, its reason in *reason),
    // or nullopt when no recorder answered within timeoutMs (or it refused
    // the caller).
    static std::optional<bool> SendCopyData(uint32_t dwData, const std::string& bytes, int timeoutMs = 25000,
                                            std::string* reason = nullptr);

    // Serves hot-key calls (the player), queued behind another player as
    // copy-data is; IsServingHotkeys says whether this one answers.
    bool ServeHotkeys(HotkeyHandler handler);
    bool IsServingHotkeys() const;
    // Calls the player; its answer, or nullopt when no player answered
    // within timeoutMs (or it refused the caller).
    static std::optional<bool> SendHotkey(uint32_t id, uint32_t virtualKey, int timeoutMs = 25000);

    // Called with the reason when the bus refuses a service asked for (then
    // also LastError).
    void WhenRefused(std::function<void(const std::string&)> handler) { onRefused_ = std::move(handler); }
    const std::string& LastError() const { return lastError_; }
    // Who sent what arrives (tests look at what it keeps).
    const SenderCheck& Senders() const { return *senders_; }

private slots:
    void OnRegisteredMessage(const QDBusMessage& message);

private:
    friend class SuiteAdaptor;
    bool HandleCopyData(uint32_t dwData, const std::string& bytes, std::string* reason) const;
    bool HandleHotkey(uint32_t id, uint32_t virtualKey) const;
    // Exports the object that answers the calls, once.
    bool ExportCalls();
    bool QueueForService(const char* service);
    bool Owns(const char* service) const;

    QDBusConnection connection_;
    SenderCheck* senders_;
    bool connected_ = false;
    std::multimap<std::string, plat::msg::TargetId> routes_;
    CopyDataHandler copyData_;
    HotkeyHandler hotkey_;
    QObject* service_ = nullptr;
    bool servesCopyData_ = false, servesHotkeys_ = false;
    std::string lastError_;
    std::function<void(const std::string&)> onRefused_;
    // The names asked for, answered or not.
    std::vector<QDBusPendingCall> requests_;
};

}  // namespace plat::bus
