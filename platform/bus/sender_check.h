#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <optional>

class QDBusPendingCallWatcher;

namespace plat::bus {

// Tells whether a message's sender runs as this user without the receiving
// thread ever waiting on the bus daemon.
//
// The daemon is asked for a sender's user asynchronously, once per unique
// bus name: what arrives from the sender meanwhile waits in the sender's
// queue, and every waiting step runs, in arrival order, when the answer
// comes. The answer is kept while the sender stays on the bus and dropped
// when the daemon says (NameOwnerChanged) that the name has left; unique
// names are never given out twice, so a kept answer never speaks for another
// process. A sender that has left before the daemon answered is this user's
// when the bus itself is this user's own (its daemon runs as this user: a
// session bus admits only the user it runs for, so whatever came in on it
// came in as that user). Senders that wait for no answer and are not on the
// bus are forgotten: what is kept stays bounded by the senders present.
//
// Lives on the thread that owns it (the GUI thread); every step runs there.
class SenderCheck : public QObject {
    Q_OBJECT
public:
    using Step = std::function<void(bool sameUser)>;

    explicit SenderCheck(QDBusConnection connection, QObject* parent = nullptr);
    ~SenderCheck() override;

    // Starts following the names that leave the bus. False when the bus
    // cannot be listened to.
    bool Listen();
    // Runs step(true) when the unique bus name sender is this user's, and
    // step(false) when it is another user's, when its user cannot be told
    // or the name is empty: at once when known, else once the daemon has
    // answered; a sender's steps run in the order they were given.
    void WhenChecked(const QString& sender, Step step);

    // The senders whose answer is kept or awaited (tests).
    size_t RememberedSenders() const { return senders_.size(); }
    // Requests to the daemon made so far (tests).
    uint64_t QuestionsAsked() const { return asked_; }

private slots:
    void OnNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    struct Sender {
        std::optional<bool> sameUser;
        std::deque<Step> waiting;
        bool asked = false;
        // Left the bus; forgotten once its steps have run.
        bool gone = false;
        // Left before its user was told: waits for the daemon's own user.
        bool needsBusOwner = false;
        bool running = false;
    };
    void Ask(const QString& sender);
    void OnAnswer(const QString& sender, QDBusPendingCallWatcher* watcher);
    void AskBusOwner();
    void OnBusOwner(QDBusPendingCallWatcher* watcher);
    // Runs the sender's waiting steps with its answer, then forgets it when
    // it has left (or the answer is not to be kept).
    void Settle(const QString& sender, bool sameUser, bool keep);

    QDBusConnection connection_;
    std::map<QString, Sender> senders_;
    std::optional<bool> ownUsersBus_;
    bool askedBusOwner_ = false;
    uint64_t asked_ = 0;
};

}  // namespace plat::bus
