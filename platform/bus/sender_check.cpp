#include "platform/bus/sender_check.h"

#include <unistd.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <vector>

namespace plat::bus {

namespace {
const QString kDaemon = QStringLiteral("org.freedesktop.DBus");
const QString kDaemonPath = QStringLiteral("/org/freedesktop/DBus");

QDBusMessage AskForUser(const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(kDaemon, kDaemonPath, kDaemon, "GetConnectionUnixUser");
    call << name;
    return call;
}
}  // namespace

SenderCheck::SenderCheck(QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {}

SenderCheck::~SenderCheck() {
    if (connection_.isConnected())
        connection_.disconnect(kDaemon, kDaemonPath, kDaemon, "NameOwnerChanged", this,
                               SLOT(OnNameOwnerChanged(QString, QString, QString)));
}

bool SenderCheck::Listen() {
    return connection_.connect(kDaemon, kDaemonPath, kDaemon, "NameOwnerChanged", this,
                               SLOT(OnNameOwnerChanged(QString, QString, QString)));
}

void SenderCheck::WhenChecked(const QString& sender, Step step) {
    if (sender.isEmpty()) return step(false);
    // This process's own broadcasts.
    if (sender == connection_.baseService()) return step(true);
    Sender& known = senders_[sender];
    if (known.sameUser && known.waiting.empty() && !known.running) return step(*known.sameUser);
    known.waiting.push_back(std::move(step));
    if (!known.sameUser && !known.asked) Ask(sender);
}

void SenderCheck::Ask(const QString& sender) {
    senders_[sender].asked = true;
    ++asked_;
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(AskForUser(sender)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, sender](QDBusPendingCallWatcher* answered) { OnAnswer(sender, answered); });
}

void SenderCheck::OnAnswer(const QString& sender, QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isValid()) return Settle(sender, reply.value() == getuid(), true);
    auto it = senders_.find(sender);
    if (it == senders_.end()) return;
    if (reply.error().name() != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        // No answer (the daemon timed out or the bus went): refused, and
        // asked again for whatever the sender sends next.
        return Settle(sender, false, false);
    }
    // The sender has left (a script's dbus-send, a program that sent and
    // ended): the bus can no longer name its user.
    it->second.gone = true;
    if (ownUsersBus_) return Settle(sender, *ownUsersBus_, false);
    it->second.needsBusOwner = true;
    AskBusOwner();
}

void SenderCheck::AskBusOwner() {
    if (askedBusOwner_) return;
    askedBusOwner_ = true;
    ++asked_;
    // The daemon answers for its own name with the user it runs as.
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(AskForUser(kDaemon)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &SenderCheck::OnBusOwner);
}

void SenderCheck::OnBusOwner(QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    askedBusOwner_ = false;
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isValid()) ownUsersBus_ = reply.value() == getuid();
    std::vector<QString> left;
    for (auto& [name, sender] : senders_)
        if (sender.needsBusOwner) left.push_back(name);
    // Without an answer the bus's owner is asked again next time.
    for (const QString& name : left) Settle(name, ownUsersBus_.value_or(false), false);
}

void SenderCheck::Settle(const QString& sender, bool sameUser, bool keep) {
    auto it = senders_.find(sender);
    if (it == senders_.end()) return;
    it->second.sameUser = sameUser;
    it->second.needsBusOwner = false;
    if (!keep) it->second.gone = true;
    // A step that turns the event loop (a box) may bring more of the
    // sender's messages: they queue behind and this loop runs them.
    if (it->second.running) return;
    it->second.running = true;
    for (;;) {
        it = senders_.find(sender);
        if (it == senders_.end()) return;
        if (it->second.waiting.empty()) break;
        Step step = std::move(it->second.waiting.front());
        it->second.waiting.pop_front();
        step(sameUser);
    }
    it->second.running = false;
    if (it->second.gone) senders_.erase(it);
}

void SenderCheck::OnNameOwnerChanged(const QString& name, const QString&, const QString& newOwner) {
    if (!newOwner.isEmpty() || !name.startsWith(QLatin1Char(':'))) return;
    auto it = senders_.find(name);
    if (it == senders_.end()) return;
    if (it->second.waiting.empty() && !it->second.running)
        senders_.erase(it);
    else
        it->second.gone = true;
}

}  // namespace plat::bus
