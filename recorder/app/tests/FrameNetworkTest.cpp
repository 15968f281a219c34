// The recorder window runs the network services with the system: a client
// over loopback reads the configuration on the configured port, a remote
// write reaches the window's running configuration, and the window closes
// with clients still connected.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "CommonLibrary/serialization/RawMessage.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "platform/messages/tests/spin_events.h"
#include "platform/net/socket.h"
#include "platform/registry/registry.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/GUI_VirtualRecorder_CWnd.h"
#include "recorder/app/tests/OffscreenBusTest.h"
#include "recorder/app/tests/RecorderTestSetup.h"
#include "recorder/network/NetworkMessages.h"
#include "recorder/network/NetworkSettings.h"
#include "recorder/network/RecorderNetworkServices.h"
#include "recorder/network/tests/PacketClient.h"
#include "tools/testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace proto = RemoteConfigurationProtocol;
using nettest::PacketClient;

class FrameNetworkTest : public OffscreenBusTest {
protected:
    // The settings folder and the listen address have to be in place before a test writes its
    // configuration and the frame starts its services. The last argument of setenv replaces a
    // value inherited from the environment.
    void SetUp() override {
        ASSERT_EQ(setenv("PROGRAMDATA", dir_.file("data").c_str(), 1), 0);
        fs::create_directories(dir_.file("data"));
        // The services listen on loopback only.
        plat::registry::Key key;
        ASSERT_EQ(plat::registry::Key::Create(plat::registry::Root::LocalMachine, NetworkSettings::kRegistryPath,
                                              &key),
                  plat::registry::Result::Ok);
        ASSERT_EQ(key.SetString("ListenAddress", "127.0.0.1"), plat::registry::Result::Ok);
        // The port is only known to be free now; the services bind it later, which is why the
        // tests check the port they report against this one.
        port_ = PacketClient::FreeLoopbackPort();
        ASSERT_NE(port_, 0);
    }
    static bool SpinUntil(const std::function<bool()>& done) { return testsupport::SpinEventsUntil(done, 60000); }

    // One recorder of one channel; the server on the test's port.
    static testsupport::RecorderConfigRecipe Recipe(const std::string& type, int32_t rate, int port) {
        testsupport::RecorderConfigRecipe recipe = testsupport::OneInputPerChannel(type, "", 0, 1);
        if (type != "Tone") recipe.device = "Device 1";
        recipe.rate = rate;
        // The port is captured by value because the function stays in the returned recipe after
        // this call has ended.
        recipe.adjustMachine = [port](CCoreRecorderConfig& config) { config.ConnectionPort = port; };
        return recipe;
    }
    // The rate of 48000 is none of those the remote writes use, so a wait for one of them cannot
    // end on the starting configuration.
    void WriteConfig(const std::string& type) { ASSERT_TRUE(testsupport::WriteRecorderConfig(Recipe(type, 48000, port_))); }
    static std::string FileBytes() { return testsupport::ReadWholeFile(corerecorderconfigfile::DefaultPath()); }

    testsupport::TempDir dir_;
    uint16_t port_ = 0;
};

TEST_F(FrameNetworkTest, ARecordingFrameAnswersAConfigurationReadAndClosesWithClientsConnected) {
    WriteConfig("Tone");
    CMainFrmVantor frame(dir_.path(), "Hearing");
    ASSERT_TRUE(frame.LoadFrame());
    frame.show();
    ASSERT_TRUE(SpinUntil([&] { return frame.IsSessionOpen(); })) << frame.GetStartupErrorText();
    ASSERT_NE(frame.GetNetworkServices(), nullptr);
    ASSERT_EQ(frame.GetNetworkServices()->WaitForTcpPort(PacketClient::kTimeoutMs), port_);

    PacketClient reader;
    ASSERT_TRUE(reader.Connect(port_, "127.0.0.1"));
    std::string reply;
    uint32_t type = 0;
    ASSERT_TRUE(reader.Request(proto::kGetConfiguration, &reply, &type));
    EXPECT_EQ(type, proto::kConfiguration);
    // The client must get the saved file byte for byte, not a text with the same meaning.
    EXPECT_EQ(reply, FileBytes());

    PacketClient idle;
    ASSERT_TRUE(idle.Connect(port_, "127.0.0.1"));
    // Connect can succeed before the server has taken the client in, so the count makes sure that
    // both are attached when the window closes. The second one has sent nothing.
    ASSERT_TRUE(SpinUntil([&] { return frame.GetNetworkServices()->GetClientCount() == 2; }));

    const std::string before = FileBytes();
    frame.close();
    ASSERT_TRUE(SpinUntil([&] { return !frame.isVisible(); }));
    // The frame object still lives here, so the services were ended by the close and not by its
    // destructor.
    EXPECT_EQ(frame.GetNetworkServices(), nullptr);
    EXPECT_FALSE(frame.IsSessionOpen());
    EXPECT_TRUE(reader.WaitForClose());
    EXPECT_TRUE(idle.WaitForClose());
    EXPECT_EQ(FileBytes(), before);
}

TEST_F(FrameNetworkTest, ARemoteWriteReachesTheRunningConfigurationOfAFrameWithoutASession) {
    // A device of a kind this build does not know: nothing records, the
    // network services run.
    WriteConfig("Unknown");
    CMainFrmVantor frame(dir_.path(), "Hearing");
    ASSERT_TRUE(frame.LoadFrame());
    frame.show();
    ASSERT_TRUE(SpinUntil([&] { return frame.GetNetworkServices() != nullptr; }));
    ASSERT_EQ(frame.GetNetworkServices()->WaitForTcpPort(PacketClient::kTimeoutMs), port_);
    EXPECT_FALSE(frame.IsSessionOpen());

    // Makes the text of a whole configuration for a client to send. The first location goes to the
    // recipe's own recorder and each further one to an added recorder: Hall7 and Annex give two.
    // The list must not be empty, since front() is read.
    const auto remoteText = [this](int32_t rate, const std::vector<std::string>& locations) {
        testsupport::RecorderConfigRecipe recipe = Recipe("Unknown", rate, port_);
        recipe.adjust = [&](CRecorderConfig& r) { r.Location = locations.front(); };
        CCoreRecorderConfig remote;
        EXPECT_TRUE(testsupport::MakeRecorderConfig(recipe, &remote));
        for (size_t i = 1; i < locations.size(); ++i) {
            auto* more = new CRecorderConfig();
            more->Location = locations[i];
            more->ConnectionPort = 19850;
            EXPECT_TRUE(remote.AddVirtualRecorderConfiguration(more));
        }
        XmlPacker out("CoreRecorderConfig");
        remote.Serialize(&out);
        std::unique_ptr<RawMessage> printed(out.SaveToBuffer());
        return std::string(reinterpret_cast<const char*>(printed->GetData()), printed->GetLength());
    };
    // Reads the running configuration afresh at each call, because a remote write changes the
    // recorders in it.
    const auto locations = [&frame] {
        std::vector<std::string> names;
        for (int i = 0; i < frame.GetConfig().GetVirtualRecorderConfigurationCount(); ++i)
            names.push_back(frame.GetConfig().GetVirtualRecorderConfiguration(i)->Location);
        return names;
    };

    // One connection carries the four writes, so a reload must leave its client connected.
    PacketClient writer;
    ASSERT_TRUE(writer.Connect(port_, "127.0.0.1"));
    // Each write's recorders take the place of the running ones (the window
    // started with one, "Court1"); none is kept beside them or renamed, and
    // the panel shows the new first recorder.
    const struct {
        int32_t rate;
        std::vector<std::string> recorders;
    } writes[] = {{16000, {"Court1"}}, {22050, {"Court1"}}, {32000, {"Hall7", "Annex"}}, {44100, {"Court2"}}};
    // Each rate differs from the one before, which makes it the sign that this write has arrived.
    // The lists repeat a recorder, grow to two and shrink to another one, so a recorder added
    // twice or left over would show in locations().
    for (const auto& write : writes) {
        ASSERT_TRUE(writer.SendPacket(proto::kConfiguration, remoteText(write.rate, write.recorders)));
        // The reload runs on the window's thread.
        ASSERT_TRUE(SpinUntil([&] { return frame.GetConfig().SamplingRate == write.rate; })) << write.rate;
        // No events are handled between the wait and these checks, so the recorders and the panel
        // must have changed in the same step as the rate.
        EXPECT_EQ(locations(), write.recorders) << write.rate;
        ASSERT_EQ(frame.GetRecorderPanels().size(), 1u);
        // Compares addresses, not names: a panel still pointing at a replaced recorder would fail
        // here even with the same location.
        EXPECT_EQ(frame.GetRecorderPanels()[0]->GetRecorderConfig(), frame.GetConfig().GetVirtualRecorderConfiguration(0));
        std::string reply;
        ASSERT_TRUE(writer.Request(proto::kGetConfiguration, &reply));
        EXPECT_EQ(reply, FileBytes());
        // Guards against the reply and the file agreeing on the old configuration.
        EXPECT_NE(reply.find(std::to_string(write.rate)), std::string::npos);
    }
    frame.close();
    ASSERT_TRUE(SpinUntil([&] { return !frame.isVisible(); }));
    EXPECT_EQ(frame.GetNetworkServices(), nullptr);
}

}  // namespace
