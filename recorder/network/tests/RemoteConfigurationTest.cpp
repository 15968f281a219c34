/*
 * Runs the recorder's network services against a test host and talks to them over real loopback
 * connections. Each test starts with a saved configuration file whose bytes are kept in original_,
 * then sends packets through PacketClient and looks at the replies, the file and the host's load
 * count. Reads, device lists, permitted and refused writes, damaged packets, departing clients and
 * shutdown are covered. Writes are not followed by a reply of their own here, so tests wait for
 * the host's loaded event or send a later request to know a write has been handled.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/serialization/RawMessage.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "platform/proc/process.h"
#include "recorder/network/NetworkMessages.h"
#include "recorder/network/RecorderNetworkServices.h"
#include "recorder/network/tests/PacketClient.h"
#include "recorder/network/tests/TestConfigHost.h"
#include "tools/testsupport/wait_until.h"

namespace {

using nettest::PacketClient;
namespace proto = RemoteConfigurationProtocol;

// The recorder's services on an ephemeral loopback port, over a host whose
// configuration file exists.
class RemoteConfigurationTest : public ::testing::Test {
protected:
    // The file is written and its bytes are recorded before the services start, so later
    // comparisons have a fixed reference. Passing 0 as the port leaves the choice to the system,
    // and WaitForTcpPort reports the number clients must use. The write allow list keeps its
    // default, which the refusal test depends on. A failed ASSERT here makes gtest skip the test
    // body.
    void SetUp() override {
        ASSERT_TRUE(host_.SaveConfig());
        original_ = host_.FileBytes();
        ASSERT_FALSE(original_.empty());
        NetworkSettings settings;
        settings.listenAddress = "127.0.0.1";
        settings.discoveryRequestPort = 0;
        ASSERT_TRUE(services_.Start(&host_, settings, 0, nullptr));
        port_ = static_cast<uint16_t>(services_.WaitForTcpPort(PacketClient::kTimeoutMs));
        ASSERT_GT(port_, 0);
    }

    // The reply to 3049 on a new connection.
    std::string ReadConfiguration() {
        PacketClient c;
        // EXPECT rather than ASSERT, since this helper returns a string. After a failure it goes
        // on and returns whatever payload it has, so the caller's comparison fails as well.
        EXPECT_TRUE(c.Connect(port_));
        uint32_t type = 0;
        std::string payload;
        EXPECT_TRUE(c.Request(proto::kGetConfiguration, &payload, &type));
        EXPECT_EQ(type, proto::kConfiguration);
        return payload;
    }

    // A configuration document: the host's, changed by edit.
    std::string ConfigurationText(const std::function<void(CCoreRecorderConfig*)>& edit) {
        CCoreRecorderConfig copy;
        {
            // Starting from the saved bytes rather than a blank configuration keeps all other
            // fields as the host has them, so a refusal or acceptance can be put down to the edit
            // alone.
            XmlPacker in("CoreRecorderConfig");
            RawMessage text(original_.data(), static_cast<int32_t>(original_.size()));
            in.LoadFromBuffer(&text);
            copy.Deserialize(&in);
        }
        edit(&copy);
        // Printing with the same packer gives text in the file's own format, which lets the write
        // test compare file and packet byte for byte.
        XmlPacker out("CoreRecorderConfig");
        copy.Serialize(&out);
        std::unique_ptr<RawMessage> printed(out.SaveToBuffer());
        return std::string(reinterpret_cast<const char*>(printed->GetData()), printed->GetLength());
    }

    // Sends a packet, then a 3049 on the same connection: the reply to the
    // 3049 proves the first packet was handled (requests are answered in
    // order, one at a time).
    void SendThenSync(PacketClient& c, uint32_t type, const std::string& payload) {
        // A failed ASSERT leaves this helper but not the calling test, which carries on with its
        // own checks.
        ASSERT_TRUE(c.SendPacket(type, payload));
        uint32_t replyType = 0;
        std::string reply;
        ASSERT_TRUE(c.Request(proto::kGetConfiguration, &reply, &replyType));
        EXPECT_EQ(replyType, proto::kConfiguration);
    }

    // Declared before services_, and therefore destroyed after it: the services hold a pointer to
    // this host and must be gone first.
    nettest::TestConfigHost host_;
    RecorderNetworkServices services_;
    std::string original_;
    uint16_t port_ = 0;
};

TEST_F(RemoteConfigurationTest, AClientReadsTheConfigurationByteForByteAsTheFileHoldsIt) {
    EXPECT_EQ(ReadConfiguration(), original_);
    EXPECT_NE(original_.find("<MachineName>" + plat::proc::HostName() + "</MachineName>"), std::string::npos);
    // Searching backwards from position 0 can match at the very start only, so this is a prefix
    // test: nothing, not even an XML declaration, comes before the root.
    EXPECT_EQ(original_.rfind("<CoreRecorderConfig>", 0), 0u);
}

TEST_F(RemoteConfigurationTest, TheThreeDeviceListsAreAnsweredWithTheirRootsAndItems) {
    PacketClient c;
    ASSERT_TRUE(c.Connect(port_));
    // The expected counts follow from the host: it lists two ASIO drivers and one wave-input
    // device. The audio list is expected to be empty, so its row has no item to look for.
    const struct {
        uint32_t request, reply;
        const char* root;
        const char* count;
        const char* item;
    } cases[] = {
        {proto::kGetAsioDrivers, proto::kAsioDrivers, "<ASIODeviceCollection>", "2", "Second Driver"},
        {proto::kGetAudioDevices, proto::kAudioDevices, "<AudioDeviceCollection>", "0", nullptr},
        {proto::kGetWaveDevices, proto::kWaveDevices, "<WaveDeviceCollection>", "1", "Line In"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.root);
        // These requests carry no data by design, but a payload must still be consumed. If its
        // bytes stayed in the stream, the next loop pass would read them as a header.
        ASSERT_TRUE(c.SendPacket(k.request, "ignored payload"));
        uint32_t type = 0;
        std::string payload;
        ASSERT_TRUE(c.ReadPacket(&type, &payload));
        EXPECT_EQ(type, k.reply);
        EXPECT_EQ(payload.rfind(k.root, 0), 0u) << payload;
        EXPECT_NE(payload.find(std::string("<objectcollectioncount>") + k.count + "</objectcollectioncount>"),
                  std::string::npos)
            << payload;
        if (k.item) {
            EXPECT_NE(payload.find(k.item), std::string::npos);
        }
    }
}

TEST_F(RemoteConfigurationTest, OtherTypesAreIgnoredAndRequestsAreAnsweredInOrder) {
    PacketClient c;
    ASSERT_TRUE(c.Connect(port_));
    // None of these may produce a reply. One that did would arrive first and shift the sequence
    // compared below, so the type check would fail.
    for (uint32_t ignored : {3048u, 3059u, 3057u, 4000u, 0u}) ASSERT_TRUE(c.SendPacket(ignored, ""));
    std::vector<uint32_t> expected;
    // All ten requests go out before the first reply is read. Even values of i ask for the
    // configuration and odd ones for the audio devices, so two neighbouring replies that changed
    // places would be noticed.
    for (int i = 0; i < 10; ++i) {
        const bool config = i % 2 == 0;
        ASSERT_TRUE(c.SendPacket(config ? proto::kGetConfiguration : proto::kGetAudioDevices, ""));
        expected.push_back(config ? proto::kConfiguration : proto::kAudioDevices);
    }
    for (uint32_t want : expected) {
        uint32_t type = 0;
        std::string payload;
        ASSERT_TRUE(c.ReadPacket(&type, &payload));
        EXPECT_EQ(type, want);
    }
}

TEST_F(RemoteConfigurationTest, AWriteFromLoopbackReplacesTheFileAndTakesEffect) {
    const std::string text = ConfigurationText([](CCoreRecorderConfig* c) {
        c->SamplingRate = 48000;
        c->InputDevice = "Remote Device";
    });
    PacketClient c;
    // The source is bound explicitly because the default allow list names exactly this address.
    ASSERT_TRUE(c.Connect(port_, "127.0.0.1"));
    ASSERT_TRUE(c.SendPacket(proto::kConfiguration, text));
    // The host sets this event at the end of LoadConfig, after the new configuration is in place.
    // It is set for a failed load too, which is why the values are still checked below.
    ASSERT_TRUE(host_.loaded.Wait(PacketClient::kTimeoutMs));
    int32_t rate = 0;
    std::string device;
    // The values are copied out under the host's lock and compared after it is released.
    host_.WithConfiguration([&](CCoreRecorderConfig* config) {
        rate = config->SamplingRate;
        device = config->InputDevice;
    });
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(device, "Remote Device");
    EXPECT_EQ(host_.FileBytes(), text);
    EXPECT_EQ(ReadConfiguration(), text);
}

TEST_F(RemoteConfigurationTest, AWriteFromAnAddressOutsideTheAllowListIsRefused) {
    const std::string text = ConfigurationText([](CCoreRecorderConfig* c) { c->SamplingRate = 48000; });
    PacketClient c;
    // Still a loopback connection, but from a source the default list does not name.
    ASSERT_TRUE(c.Connect(port_, "127.0.0.2"));
    SendThenSync(c, proto::kConfiguration, text);
    // The sync above has shown that the write was handled, so an unchanged file means it was
    // refused and not merely still waiting.
    EXPECT_EQ(host_.FileBytes(), original_);
    EXPECT_EQ(host_.LoadCount(), 0);
}

// Damaged or hostile packets: the recorder goes on answering, and the
// configuration file and the running configuration stay as they were.
TEST_F(RemoteConfigurationTest, DamagedPacketsLeaveTheRecorderRunningAndTheConfigurationUnchanged) {
    // 10 of the header's 21 bytes: both words and the first two bytes of the marker.
    const std::string goodHeaderOnly = PacketClient::Frame(proto::kConfiguration, "").substr(0, 10);
    // Where the frame itself is sound, the recorder knows where the next packet begins and keeps
    // the connection, whatever the payload holds. The 1,000,000-byte length is the one case that
    // must end it.
    const struct {
        const char* name;
        std::string bytes;
        bool closes;  // the recorder ends the connection
    } cases[] = {
        {"length 1,000,000", PacketClient::Frame(proto::kConfiguration, 1000000, PacketClient::Marker(), ""), true},
        {"not XML", PacketClient::Frame(proto::kConfiguration, "this is not <xml"), false},
        {"empty 3047", PacketClient::Frame(proto::kConfiguration, ""), false},
        {"binary 3047", PacketClient::Frame(proto::kConfiguration, std::string("\0\x01\xFF<", 4)), false},
        {"foreign root", PacketClient::Frame(proto::kConfiguration, "<ExporterSettings><year>1</year></ExporterSettings>"),
         false},
        {"port out of range",
         PacketClient::Frame(proto::kConfiguration,
                             ConfigurationText([](CCoreRecorderConfig* c) { c->ConnectionPort = 70000; })),
         false},
        {"negative rate",
         PacketClient::Frame(proto::kConfiguration,
                             ConfigurationText([](CCoreRecorderConfig* c) { c->outputSamplingRate = -8000; })),
         false},
        {"17 recorders, one over the limit",
         PacketClient::Frame(proto::kConfiguration, ConfigurationText([](CCoreRecorderConfig* c) {
                                 // The host's configuration already has one recorder, so adding
                                 // kMaxRecorders more goes one past the limit: 1 + 16 = 17.
                                 for (int r = 1; r <= CCoreRecorderConfig::kMaxRecorders; ++r) {
                                     auto* recorder = new CRecorderConfig();
                                     recorder->Location = "Room" + std::to_string(r);
                                     // A refused recorder still belongs to the caller, hence the
                                     // delete.
                                     if (!c->AddVirtualRecorderConfiguration(recorder)) delete recorder;
                                 }
                             })),
         false},
        {"recorder location leaving its folder",
         PacketClient::Frame(proto::kConfiguration, ConfigurationText([](CCoreRecorderConfig* c) {
                                 c->GetVirtualRecorderConfiguration(0)->Location = "../../etc";
                             })),
         false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        PacketClient c;
        ASSERT_TRUE(c.Connect(port_));
        if (k.closes) {
            ASSERT_TRUE(c.SendRaw(k.bytes));
            EXPECT_TRUE(c.WaitForClose());
        } else {
            ASSERT_TRUE(c.SendRaw(k.bytes));
            std::string reply;
            // Asking on the same connection shows two things: the damaged packet has been dealt
            // with, and the stream is still in step.
            ASSERT_TRUE(c.Request(proto::kGetConfiguration, &reply));
            EXPECT_EQ(reply, original_);
        }
        EXPECT_EQ(host_.FileBytes(), original_);
    }
    // A header cut short, then the peer goes away.
    {
        PacketClient c;
        ASSERT_TRUE(c.Connect(port_));
        ASSERT_TRUE(c.SendRaw(goodHeaderOnly));
    }
    // No case got as far as a reload, and a new connection is still served.
    EXPECT_EQ(host_.LoadCount(), 0);
    EXPECT_EQ(ReadConfiguration(), original_);
}

TEST_F(RemoteConfigurationTest, ClientsThatLeaveAreRemovedAndTheOthersStay) {
    PacketClient stays;
    ASSERT_TRUE(stays.Connect(port_));
    {
        PacketClient leaves;
        ASSERT_TRUE(leaves.Connect(port_));
        std::string payload;
        // The reply shows that this client had been taken on before it leaves; otherwise a count
        // of 1 could mean it was never registered.
        ASSERT_TRUE(leaves.Request(proto::kGetConfiguration, &payload));
    }
    // Removal happens on the recorder's side some time after the socket closes, so the count is
    // polled. If the wait runs out, the check below reports the actual number.
    testsupport::WaitUntil([&] { return services_.GetClientCount() == 1; });
    EXPECT_EQ(services_.GetClientCount(), 1);
    std::string payload;
    ASSERT_TRUE(stays.Request(proto::kGetConfiguration, &payload));
    EXPECT_EQ(payload, original_);
}

TEST_F(RemoteConfigurationTest, StopWithTenClientsConnectedEndsWithinASecond) {
    std::vector<std::unique_ptr<PacketClient>> clients;
    for (int i = 0; i < 10; ++i) {
        clients.push_back(std::make_unique<PacketClient>());
        ASSERT_TRUE(clients.back()->Connect(port_));
        // A reply proves the recorder has taken this client on.
        std::string payload;
        ASSERT_TRUE(clients.back()->Request(proto::kGetAudioDevices, &payload));
    }
    // One more in the middle of a packet: its receive thread is blocked.
    PacketClient halfway;
    ASSERT_TRUE(halfway.Connect(port_));
    // Announces 5000 bytes and delivers 3, so the recorder goes on waiting for the other 4997.
    ASSERT_TRUE(halfway.SendRaw(PacketClient::Frame(proto::kConfiguration, 5000, PacketClient::Marker(), "<Co")));
    // At least 10, not 11: the halfway client has had no reply, so it may not be registered yet.
    EXPECT_GE(services_.GetClientCount(), 10);

    const auto start = std::chrono::steady_clock::now();
    services_.Stop();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_FALSE(services_.IsRunning());
    // Each peer must see its connection end, not just the recorder's own state change.
    for (auto& c : clients) EXPECT_TRUE(c->WaitForClose());
    EXPECT_TRUE(halfway.WaitForClose());
}

}  // namespace
