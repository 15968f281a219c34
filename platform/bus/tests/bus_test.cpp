#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/bus/sender_check.h"
#include "platform/bus/suite_bus.h"
#include "platform/bus/suite_messages.h"
#include "platform/bus/tests/bus_proxy.h"
#include "platform/bus/tests/private_session_bus.h"
#include "platform/messages/tests/spin_events.h"
#include "platform/messages/qt_target.h"
#include "tools/testsupport/build_tree.h"

namespace {

using plat::bus::SuiteBus;

class BusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Other users may connect, so the refusal of their calls is tested.
        bus_ = new testsupport::PrivateSessionBus(/*admitOtherUsers=*/true);
        static int argc = 1;
        static char name[] = "plat_bus_test";
        static char* argv[] = {name, nullptr};
        app_ = new QCoreApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        delete bus_;
    }

    // Starts the peer and waits for its "ready" line.
    std::unique_ptr<QProcess> StartPeer(const QStringList& arguments) {
        auto peer = std::make_unique<QProcess>();
        peer->start(QString::fromStdString(testsupport::BuildTreeFile(BUS_PEER)), arguments);
        EXPECT_TRUE(peer->waitForStarted(20000));
        EXPECT_EQ(ReadLine(*peer), "ready");
        return peer;
    }
    static std::string ReadLine(QProcess& peer) {
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.start(20000);
        while (!peer.canReadLine() && deadline.isActive()) peer.waitForReadyRead(200);
        return peer.readLine().trimmed().toStdString();
    }
    static void StopPeer(QProcess& peer) {
        SuiteBus bus;
        ASSERT_TRUE(bus.Connect());
        ASSERT_TRUE(bus.Broadcast(plat::bus::kStop));
        EXPECT_EQ(ReadLine(peer), "message Kestrane2_Stop");
        EXPECT_TRUE(peer.waitForFinished(20000));
        EXPECT_EQ(peer.exitCode(), 0);
    }

    static inline testsupport::PrivateSessionBus* bus_ = nullptr;
    static inline QCoreApplication* app_ = nullptr;
};

TEST_F(BusTest, ARegisteredMessageBroadcastInOneProcessIsPostedInAnother) {
    ASSERT_TRUE(bus_->Ok());
    auto peer = StartPeer({});
    SuiteBus bus;
    ASSERT_TRUE(bus.Connect()) << bus.LastError();
    ASSERT_TRUE(bus.Broadcast(plat::bus::kHotkeysUpdated));
    EXPECT_EQ(ReadLine(*peer), "message Kestrane2_HotkeysUpdated");
    // A name nobody asked for reaches no handler; the next one still does.
    ASSERT_TRUE(bus.Broadcast("SomethingElse"));
    ASSERT_TRUE(bus.Broadcast(plat::bus::kRecorderStopped));
    EXPECT_EQ(ReadLine(*peer), "message Kestrane2_DassielRecorderStopped");
    StopPeer(*peer);
}

TEST_F(BusTest, TheBroadcasterReceivesItsOwnBroadcastAsAPostedMessage) {
    ASSERT_TRUE(bus_->Ok());
    SuiteBus bus;
    ASSERT_TRUE(bus.Connect());
    plat::msg::QtTarget target;
    int got = 0;
    target.On(plat::msg::RegisterMessage(plat::bus::kStopServices),
              [&](plat::msg::WParam w, plat::msg::LParam l, plat::msg::Payload&) -> intptr_t {
                  EXPECT_EQ(w, 0u);
                  EXPECT_EQ(l, 0);
                  ++got;
                  return 0;
              });
    bus.Deliver(plat::bus::kStopServices, target.Id());
    ASSERT_TRUE(bus.Broadcast(plat::bus::kStopServices));
    EXPECT_TRUE(testsupport::SpinEventsUntil([&] { return got == 1; }));
}

// A script or a short-lived program sends and ends at once: by the time the
// message is handled the sender has left the bus, and its user can no
// longer be asked for. On the user's own bus it is still the user's.
TEST_F(BusTest, MessagesFromASenderThatHasAlreadyLeftAreTakenOnTheUsersOwnBus) {
    ASSERT_TRUE(bus_->Ok());
    if (QStandardPaths::findExecutable("dbus-send").isEmpty()) GTEST_SKIP() << "dbus-send is not installed";
    SuiteBus bus;
    ASSERT_TRUE(bus.Connect());
    plat::msg::QtTarget target;
    std::vector<std::string> got;
    for (const char* name : {plat::bus::kStopServices, plat::bus::kHotkeysUpdated}) {
        target.On(plat::msg::RegisterMessage(name),
                  [&got, name](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) -> intptr_t {
                      got.push_back(name);
                      return 0;
                  });
        bus.Deliver(name, target.Id());
    }
    for (const char* name : {plat::bus::kStopServices, plat::bus::kHotkeysUpdated}) {
        QProcess send;
        send.start("dbus-send", {"--session", "--type=signal", SuiteBus::kPath,
                                 QString(SuiteBus::kInterface) + ".RegisteredMessage", QString("string:") + name});
        ASSERT_TRUE(send.waitForFinished(20000));
        ASSERT_EQ(send.exitCode(), 0) << send.readAllStandardError().toStdString();
    }
    // A name that has no owner: the same answer the bus gives for a sender
    // gone. No name at all is nobody's.
    plat::bus::SenderCheck check(QDBusConnection::sessionBus());
    std::vector<bool> answers;
    check.WhenChecked(":1.99999", [&](bool same) { answers.push_back(same); });
    check.WhenChecked("", [&](bool same) { answers.push_back(same); });
    ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return got.size() == 2 && answers.size() == 2; }));
    EXPECT_EQ(got, (std::vector<std::string>{plat::bus::kStopServices, plat::bus::kHotkeysUpdated}));
    EXPECT_EQ(answers, (std::vector<bool>{false, true})) << "the empty name is refused at once, the gone one later";
    EXPECT_EQ(check.RememberedSenders(), 0u);
}

TEST_F(BusTest, CopyDataReturnsTheRecordersAnswerAfterItHandledTheCall) {
    ASSERT_TRUE(bus_->Ok());
    EXPECT_EQ(SuiteBus::SendCopyData(1, "<annotation/>", 2000), std::nullopt) << "no recorder yet";
    auto peer = StartPeer({"--serve"});
    EXPECT_EQ(SuiteBus::SendCopyData(1, "<annotation user=\"a\">x</annotation>"), std::optional<bool>(true));
    // The handler ran before the call returned.
    ASSERT_TRUE(peer->canReadLine() || peer->waitForReadyRead(20000));
    EXPECT_EQ(ReadLine(*peer), "copydata 1 <annotation user=\"a\">x</annotation>");
    std::string reason;
    EXPECT_EQ(SuiteBus::SendCopyData(2, "<annotation/>", 25000, &reason), std::optional<bool>(false));
    EXPECT_EQ(reason, "not an annotation");
    EXPECT_EQ(ReadLine(*peer), "copydata 2 <annotation/>");
    StopPeer(*peer);
}

TEST_F(BusTest, ASecondServerWaitsAndTakesOverWhenTheFirstEnds) {
    ASSERT_TRUE(bus_->Ok());
    auto first = StartPeer({"--serve"});
    SuiteBus second;
    ASSERT_TRUE(second.ServeCopyData([](uint32_t, const std::string&, std::string*) { return true; }));
    EXPECT_FALSE(second.IsServing());
    EXPECT_EQ(SuiteBus::SendCopyData(1, "not an annotation"), std::optional<bool>(false));
    EXPECT_EQ(ReadLine(*first), "copydata 1 not an annotation");
    StopPeer(*first);
    EXPECT_TRUE(testsupport::SpinEventsUntil([&] { return second.IsServing(); }));
}

// A window asks to be called once the session bus is connected: it is
// called once, on its own thread, and not at all once it is gone.
TEST_F(BusTest, WhenConnectedCallsOnceTheConnectionIsMadeAndNotAWindowThatIsGone) {
    ASSERT_TRUE(bus_->Ok());
    auto* gone = new QObject;
    bool goneCalled = false;
    SuiteBus::WhenConnected(gone, [&] { goneCalled = true; });
    const bool madeAlready = goneCalled;
    delete gone;
    QObject window;
    int calls = 0;
    bool onItsThread = false;
    SuiteBus::WhenConnected(&window, [&] {
        ++calls;
        onItsThread = QThread::currentThread() == window.thread();
    });
    ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return calls > 0; }));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onItsThread);
    if (!madeAlready) {
        EXPECT_FALSE(goneCalled);
    }
    EXPECT_TRUE(QDBusConnection::sessionBus().isConnected());
}

// A bus whose policy refuses the recorder's name: asking returns at once,
// and the refusal comes afterwards, with the daemon's reason.
TEST_F(BusTest, ARefusedServiceIsReportedWhenTheBusAnswers) {
    testsupport::PrivateSessionBus refusing(std::string(SuiteBus::kRecorderService));
    ASSERT_TRUE(refusing.Ok());
    const QDBusConnection link =
        QDBusConnection::connectToBus(QString::fromStdString(refusing.Address()), "refusing-bus");
    {
        SuiteBus recorder(link);
        std::vector<std::string> refusals;
        recorder.WhenRefused([&](const std::string& reason) { refusals.push_back(reason); });
        ASSERT_TRUE(recorder.ServeCopyData([](uint32_t, const std::string&, std::string*) { return true; }))
            << recorder.LastError();
        EXPECT_TRUE(refusals.empty()) << "reported before the bus answered";
        ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return !refusals.empty(); }));
        EXPECT_EQ(refusals.size(), 1u);
        EXPECT_NE(refusals[0].find(SuiteBus::kRecorderService), std::string::npos) << refusals[0];
        EXPECT_EQ(recorder.LastError(), refusals[0]);
        EXPECT_FALSE(recorder.IsServing());
    }
    QDBusConnection::disconnectFromBus("refusing-bus");
}

// Another program of the user (a hot-key editor, say) calls the player:
// the player's handler runs before the call returns, in the order sent.
TEST_F(BusTest, HotkeyCallsReachThePlayerInOrderAndReturnItsAnswer) {
    ASSERT_TRUE(bus_->Ok());
    SuiteBus player;
    std::vector<std::pair<uint32_t, uint32_t>> got;
    ASSERT_TRUE(player.ServeHotkeys([&](uint32_t id, uint32_t key) {
        got.emplace_back(id, key);
        return id >= 1 && id <= 21;
    })) << player.LastError();
    EXPECT_TRUE(player.IsServingHotkeys());
    EXPECT_FALSE(player.IsServing()) << "the player does not take copy-data";
    struct Case {
        uint32_t id, key;
        std::string answer;
    };
    for (const Case& c : std::vector<Case>{
             {5, '2', "connected\nhotkey true"}, {10, 0, "connected\nhotkey true"}, {99, 0, "connected\nhotkey false"}}) {
        QProcess peer;
        peer.start(QString::fromStdString(testsupport::BuildTreeFile(BUS_PEER)),
                   {"--hotkey", QString::number(c.id), QString::number(c.key)});
        ASSERT_TRUE(peer.waitForStarted(20000));
        // This process answers on its event loop while the peer waits.
        ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return peer.state() == QProcess::NotRunning; }));
        EXPECT_EQ(peer.readAllStandardOutput().trimmed().toStdString(), c.answer);
    }
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uint32_t>>{{5, '2'}, {10, 0}, {99, 0}}));
    // Copy-data to a bus with no recorder finds nobody, hot keys or not.
    EXPECT_EQ(SuiteBus::SendCopyData(1, "<annotation/>", 2000), std::nullopt);
}

TEST_F(BusTest, AHotkeyCallFromAnotherUserIsRefused) {
    ASSERT_TRUE(bus_->Ok());
    if (geteuid() != 0) GTEST_SKIP() << "calling as another user needs root";
    SuiteBus player;
    int calls = 0;
    ASSERT_TRUE(player.ServeHotkeys([&](uint32_t, uint32_t) {
        ++calls;
        return true;
    }));
    QProcess peer;
    peer.start(QString::fromStdString(testsupport::BuildTreeFile(BUS_PEER)),
               {"--as-uid", "65534", "--hotkey", "20", "0"});
    ASSERT_TRUE(peer.waitForStarted(20000));
    ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return peer.state() == QProcess::NotRunning; }));
    // The bus let the other user in; the player refused the call.
    EXPECT_EQ(peer.readAllStandardOutput().trimmed().toStdString(), "connected\nhotkey none");
    EXPECT_EQ(calls, 0);
}

// Scripts and short-lived programs send and leave, many at once: each
// sender's messages arrive in the order sent, the daemon is asked once per
// sender (not per message), and nothing is kept of the senders once they
// have gone.
TEST_F(BusTest, ManySendersThatSendAndLeaveAreAllTakenInTheirOrderAndForgotten) {
    ASSERT_TRUE(bus_->Ok());
    SuiteBus receiver;
    ASSERT_TRUE(receiver.Connect());
    std::map<int, std::vector<int>> calls;
    ASSERT_TRUE(receiver.ServeCopyData([&](uint32_t, const std::string& bytes, std::string*) {
        const size_t space = bytes.find(' ');
        calls[std::stoi(bytes.substr(0, space))].push_back(std::stoi(bytes.substr(space + 1)));
        return true;
    }));
    plat::msg::QtTarget target;
    int broadcasts = 0;
    target.On(plat::msg::RegisterMessage(plat::bus::kHotkeysUpdated),
              [&](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) -> intptr_t { return ++broadcasts, 0; });
    receiver.Deliver(plat::bus::kHotkeysUpdated, target.Id());

    constexpr int kSenders = 1000;
    constexpr int kCallsEach = 3;
    const QString address = QString::fromStdString(bus_->Address());
    for (int i = 0; i < kSenders; ++i) {
        const QString name = QString("sender-%1").arg(i);
        {
            QDBusConnection sender = QDBusConnection::connectToBus(address, name);
            ASSERT_TRUE(sender.isConnected()) << i;
            QDBusMessage signal = QDBusMessage::createSignal(SuiteBus::kPath, SuiteBus::kInterface, "RegisteredMessage");
            signal << QString(plat::bus::kHotkeysUpdated);
            ASSERT_TRUE(sender.send(signal));
            for (int j = 0; j < kCallsEach; ++j) {
                QDBusMessage call =
                    QDBusMessage::createMethodCall(SuiteBus::kRecorderService, SuiteBus::kPath, SuiteBus::kInterface, "CopyData");
                call << 1u << QString("%1 %2").arg(i).arg(j).toUtf8();
                ASSERT_TRUE(sender.send(call));
            }
            // Once the daemon answers this, it has passed on all of the above.
            const QDBusMessage flushed = sender.call(
                QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"));
            ASSERT_EQ(flushed.type(), QDBusMessage::ReplyMessage);
        }
        QDBusConnection::disconnectFromBus(name);
        // Some senders are checked while still on the bus, some after they left.
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(testsupport::SpinEventsUntil([&] {
        size_t taken = 0;
        for (const auto& [sender, sequence] : calls) taken += sequence.size();
        return broadcasts == kSenders && taken == size_t{kSenders} * kCallsEach;
    }, 120000)) << broadcasts << " broadcasts, " << calls.size() << " senders' calls";
    for (const auto& [sender, sequence] : calls) EXPECT_EQ(sequence, (std::vector<int>{0, 1, 2})) << sender;
    EXPECT_LE(receiver.Senders().QuestionsAsked(), uint64_t{kSenders} + 1) << "one question per sender at most";
    EXPECT_TRUE(testsupport::SpinEventsUntil([&] { return receiver.Senders().RememberedSenders() == 0; }))
        << receiver.Senders().RememberedSenders() << " senders still kept";
}

// The daemon is slow to say who a sender is (its answers held in a proxy):
// the receiver's thread goes on answering its own posted events meanwhile,
// and the sender's messages are taken, in order, once the answer comes.
TEST_F(BusTest, WhileTheDaemonHoldsItsAnswerTheReceiverKeepsAnsweringItsOwnEvents) {
    ASSERT_TRUE(bus_->Ok());
    testsupport::BusProxy proxy(bus_->Address());
    ASSERT_TRUE(proxy.Ok());
    const QString linkName = "through-proxy";
    {
        QDBusConnection link = QDBusConnection::connectToBus(QString::fromStdString(proxy.Address()), linkName);
        ASSERT_TRUE(link.isConnected()) << link.lastError().message().toStdString();
        SuiteBus receiver(link);
        ASSERT_TRUE(receiver.Connect()) << receiver.LastError();
        plat::msg::QtTarget target;
        std::vector<std::string> got;
        for (const char* name : {plat::bus::kStopServices, plat::bus::kHotkeysUpdated}) {
            target.On(plat::msg::RegisterMessage(name),
                      [&got, name](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) -> intptr_t {
                          got.push_back(name);
                          return 0;
                      });
            receiver.Deliver(name, target.Id());
        }
        constexpr uint32_t kOwnEvent = 1;
        int own = 0;
        target.On(kOwnEvent, [&](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) -> intptr_t {
            return ++own, 0;
        });

        proxy.HoldReplies();
        auto peer = StartPeer({"--broadcast", plat::bus::kStopServices, plat::bus::kHotkeysUpdated});
        // The receiver has asked and the daemon answered; the answer waits.
        ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return proxy.HeldReplies() >= 1; }));
        for (int round = 1; round <= 20; ++round) {
            ASSERT_TRUE(plat::msg::PostMessage(target.Id(), kOwnEvent, 0, 0));
            ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return own == round; })) << "round " << round;
        }
        EXPECT_TRUE(got.empty()) << "taken before the sender was known";

        proxy.ReleaseReplies();
        ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return got.size() == 2; }));
        EXPECT_EQ(got, (std::vector<std::string>{plat::bus::kStopServices, plat::bus::kHotkeysUpdated}));
        // The peer heard its own broadcasts too (the order in which a
        // process hears its own two signals is not what is tested here).
        std::vector<std::string> heard = {ReadLine(*peer), ReadLine(*peer)};
        std::sort(heard.begin(), heard.end());
        EXPECT_EQ(heard, (std::vector<std::string>{"message Kestrane2_HotkeysUpdated", "message Kestrane2_StopServices"}));
        StopPeer(*peer);
    }
    QDBusConnection::disconnectFromBus(linkName);
}

}  // namespace
