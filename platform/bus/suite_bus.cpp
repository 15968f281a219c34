#include "platform/bus/suite_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/bus/sender_check.h"

namespace plat::bus {

// The object a program exports for the calls it serves: CopyData (the
// recorder) and Hotkey (the player). A call the program does not serve is
// answered false; one from another user is refused. The answer is sent once
// the caller has been checked and the handler has run.
class SuiteAdaptor : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tamberlo.Suite")
public:
    explicit SuiteAdaptor(SuiteBus* bus) : QObject(bus), bus_(bus) {}

public slots:
    // The answer, and with false the reason (the second value: out).
    bool CopyData(uint dwData, const QByteArray& bytes, QString& reason) {
        AnswerWhenChecked("copy-data is taken only from the same user", [bus = bus_, dwData, bytes] {
            std::string why;
            const bool taken =
                bus->HandleCopyData(dwData, std::string(bytes.constData(), static_cast<size_t>(bytes.size())), &why);
            return QVariantList{taken, QString::fromStdString(taken ? std::string() : why)};
        });
        reason.clear();
        return false;
    }
    bool Hotkey(uint id, uint virtualKey) {
        AnswerWhenChecked("hot keys are taken only from the same user",
                          [bus = bus_, id, virtualKey] { return QVariantList{bus->HandleHotkey(id, virtualKey)}; });
        return false;
    }

private:
    void AnswerWhenChecked(const char* refusal, std::function<QVariantList()> handle) {
        setDelayedReply(true);
        bus_->senders_->WhenChecked(message().service(), [call = message(), link = connection(), refusal,
                                                          handle = std::move(handle)](bool sameUser) mutable {
            if (!sameUser) {
                link.send(call.createErrorReply(QDBusError::AccessDenied, refusal));
                return;
            }
            link.send(call.createReply(handle()));
        });
    }

    SuiteBus* bus_;
};

SuiteBus::SuiteBus(QObject* parent) : SuiteBus(QDBusConnection::sessionBus(), parent) {}

namespace {

// The connection ConnectAhead makes, and who waits for it.
struct AheadConnection {
    std::mutex lock;
    bool started = false;
    bool made = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
};

AheadConnection& Ahead() {
    static AheadConnection ahead;
    return ahead;
}

}  // namespace

void SuiteBus::ConnectAhead() {
    AheadConnection& ahead = Ahead();
    {
        std::lock_guard<std::mutex> guard(ahead.lock);
        if (ahead.started) return;
        ahead.started = true;
    }
    // The session bus is made once per process, under Qt's lock: a
    // sessionBus() on the GUI thread meanwhile waits for this one's.
    QThreadPool::globalInstance()->start([] {
        QDBusConnection::sessionBus();
        AheadConnection& ahead = Ahead();
        std::lock_guard<std::mutex> guard(ahead.lock);
        ahead.made = true;
        // Handed to the application object, which lives on the GUI thread
        // and outlasts the windows; each context is looked at there.
        for (auto& [context, ready] : ahead.waiting)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [context = std::move(context), ready = std::move(ready)] {
                    if (context) ready();
                },
                Qt::QueuedConnection);
        ahead.waiting.clear();
    });
}

void SuiteBus::WhenConnected(QObject* context, std::function<void()> ready) {
    ConnectAhead();
    AheadConnection& ahead = Ahead();
    {
        std::lock_guard<std::mutex> guard(ahead.lock);
        if (!ahead.made) {
            ahead.waiting.emplace_back(context, std::move(ready));
            return;
        }
    }
    ready();
}

SuiteBus::SuiteBus(QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)), senders_(new SenderCheck(connection_, this)) {}

SuiteBus::~SuiteBus() {
    // A request still unanswered (a program ended as it started) is answered
    // before the object goes: an answer arriving as the process ends would
    // be left queued for a thread that no longer handles events.
    for (QDBusPendingCall& request : requests_) request.waitForFinished();
    if (!connected_) return;
    QDBusConnection& bus = connection_;
    if (service_) bus.unregisterObject(kPath);
    if (servesCopyData_) bus.unregisterService(kRecorderService);
    if (servesHotkeys_) bus.unregisterService(kPlayerService);
    bus.disconnect(QString(), kPath, kInterface, "RegisteredMessage", this,
                   SLOT(OnRegisteredMessage(QDBusMessage)));
}

bool SuiteBus::Connect() {
    if (connected_) return true;
    QDBusConnection& bus = connection_;
    if (!bus.isConnected()) {
        lastError_ = "no D-Bus session bus: " + bus.lastError().message().toStdString();
        return false;
    }
    // The names that leave are followed before anything is taken from them.
    if (!senders_->Listen() || !bus.connect(QString(), kPath, kInterface, "RegisteredMessage", this,
                                            SLOT(OnRegisteredMessage(QDBusMessage)))) {
        lastError_ = "cannot listen for suite messages: " + bus.lastError().message().toStdString();
        return false;
    }
    connected_ = true;
    return true;
}

void SuiteBus::Deliver(const std::string& name, plat::msg::TargetId target) { routes_.emplace(name, target); }

bool SuiteBus::Broadcast(const std::string& name) {
    if (!connected_ && !Connect()) return false;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, "RegisteredMessage");
    signal << QString::fromStdString(name);
    if (!connection_.send(signal)) {
        lastError_ = "cannot broadcast " + name;
        return false;
    }
    return true;
}

void SuiteBus::OnRegisteredMessage(const QDBusMessage& message) {
    if (message.arguments().size() != 1) return;
    std::string name = message.arguments().at(0).toString().toStdString();
    // A name nobody here wants needs no answer about its sender.
    if (routes_.find(name) == routes_.end()) return;
    senders_->WhenChecked(message.service(), [this, name = std::move(name)](bool sameUser) {
        if (!sameUser) return;
        const uint32_t id = plat::msg::RegisterMessage(name);
        if (id == 0) return;
        auto [first, last] = routes_.equal_range(name);
        for (auto it = first; it != last; ++it) plat::msg::PostMessage(it->second, id, 0, 0);
    });
}

bool SuiteBus::ExportCalls() {
    if (service_) return true;
    auto* adaptor = new SuiteAdaptor(this);
    if (!connection_.registerObject(kPath, adaptor, QDBusConnection::ExportAllSlots)) {
        delete adaptor;
        lastError_ = "cannot export the suite's calls";
        return false;
    }
    service_ = adaptor;
    return true;
}

bool SuiteBus::QueueForService(const char* service) {
    // Asked without waiting for the daemon's answer: the window's thread
    // never waits on another program. Calls this bus makes later (IsServing
    // among them) reach the daemon after the request.
    constexpr uint kQueueWithoutReplacing = 0;
    const QDBusPendingCall request =
        connection_.interface()->asyncCall(QStringLiteral("RequestName"), QString::fromLatin1(service),
                                           kQueueWithoutReplacing);
    requests_.push_back(request);
    auto* watcher = new QDBusPendingCallWatcher(request, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, service = std::string(service)](QDBusPendingCallWatcher* answered) {
                answered->deleteLater();
                const QDBusPendingReply<uint> reply = *answered;
                if (!reply.isError()) return;
                lastError_ = "cannot register " + service + ": " + reply.error().message().toStdString();
                if (onRefused_) onRefused_(lastError_);
            });
    return true;
}

bool SuiteBus::Owns(const char* service) const {
    if (!service_) return false;
    const QDBusConnection& bus = connection_;
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(service);
    return owner.isValid() && owner.value() == bus.baseService();
}

bool SuiteBus::ServeCopyData(CopyDataHandler handler) {
    if (!connected_ && !Connect()) return false;
    copyData_ = std::move(handler);
    if (!ExportCalls() || !QueueForService(kRecorderService)) return false;
    servesCopyData_ = true;
    return true;
}

bool SuiteBus::IsServing() const { return servesCopyData_ && Owns(kRecorderService); }

bool SuiteBus::ServeHotkeys(HotkeyHandler handler) {
    if (!connected_ && !Connect()) return false;
    hotkey_ = std::move(handler);
    if (!ExportCalls() || !QueueForService(kPlayerService)) return false;
    servesHotkeys_ = true;
    return true;
}

bool SuiteBus::IsServingHotkeys() const { return servesHotkeys_ && Owns(kPlayerService); }

bool SuiteBus::HandleHotkey(uint32_t id, uint32_t virtualKey) const {
    return hotkey_ ? hotkey_(id, virtualKey) : false;
}

std::optional<bool> SuiteBus::SendHotkey(uint32_t id, uint32_t virtualKey, int timeoutMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kPlayerService, kPath, kInterface, "Hotkey");
    call << static_cast<uint>(id) << static_cast<uint>(virtualKey);
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return std::nullopt;
    return reply.arguments().at(0).toBool();
}

bool SuiteBus::HandleCopyData(uint32_t dwData, const std::string& bytes, std::string* reason) const {
    if (copyData_) return copyData_(dwData, bytes, reason);
    *reason = "this program takes no copy-data";
    return false;
}

std::optional<bool> SuiteBus::SendCopyData(uint32_t dwData, const std::string& bytes, int timeoutMs,
                                           std::string* reason) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kRecorderService, kPath, kInterface, "CopyData");
    call << static_cast<uint>(dwData) << QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    if (reason) *reason = reply.arguments().size() > 1 ? reply.arguments().at(1).toString().toStdString() : "";
    return reply.arguments().at(0).toBool();
}

}  // namespace plat::bus

#include "suite_bus.moc"
