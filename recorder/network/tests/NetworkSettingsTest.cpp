/*
 * Checks how network settings are read from the registry and how an address record survives a trip
 * through XML. The settings cases call NetworkSettings::Load on an empty store, then on usable and
 * unusable values, and compare the resulting fields and the notes it reports. The address case
 * packs a record, parses the printed text into a second one and compares the two.
 */
#include "recorder/network/NetworkSettings.h"

#include <gtest/gtest.h>

#include "CommonLibrary/serialization/XmlPacker.h"
#include "CommonLibrary/serialization/RawMessage.h"
#include "platform/net/address.h"
#include "platform/registry/registry.h"
#include "recorder/network/IPAddressInfo.h"

namespace {

// Turns dotted text into the number MayWriteConfiguration takes. A parse failure is reported with
// EXPECT, because ASSERT cannot be used in a function that returns a value.
uint32_t A(const char* text) {
    uint32_t a = 0;
    EXPECT_TRUE(plat::net::ParseIPv4(text, &a));
    return a;
}

TEST(NetworkSettingsTest, DefaultsAllowOnlyLoopbackToWriteAndUseTheKelvorakToken) {
    std::vector<std::string> notes;
    const NetworkSettings s = NetworkSettings::Load(&notes);  // no key in a fresh store
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(s.MayWriteConfiguration(A("127.0.0.1")));
    EXPECT_FALSE(s.MayWriteConfiguration(A("127.0.0.2")));
    EXPECT_FALSE(s.MayWriteConfiguration(A("10.0.0.1")));
    EXPECT_EQ(s.discoveryToken, "KELVORAK");
    EXPECT_EQ(s.listenAddress, "");
    EXPECT_EQ(s.discoveryRequestPort, 11110);
    EXPECT_EQ(s.discoveryReplyPort, 11111);
}

TEST(NetworkSettingsTest, ValuesComeFromTheRegistryAndUnusableOnesKeepTheirDefaults) {
    using plat::registry::Key;
    using plat::registry::Result;
    Key key;
    ASSERT_EQ(Key::Create(plat::registry::Root::LocalMachine, NetworkSettings::kRegistryPath, &key), Result::Ok);
    // Comma and semicolon both separate entries, and a blank after the separator is accepted.
    ASSERT_EQ(key.SetString("RemoteWriteAllowList", "127.0.0.1, 10.1.2.3;192.168.0.9"), Result::Ok);
    ASSERT_EQ(key.SetString("DiscoveryToken", "ABCD1234"), Result::Ok);
    ASSERT_EQ(key.SetString("ListenAddress", "127.0.0.1"), Result::Ok);
    std::vector<std::string> notes;
    NetworkSettings s = NetworkSettings::Load(&notes);
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(s.MayWriteConfiguration(A("10.1.2.3")));
    EXPECT_TRUE(s.MayWriteConfiguration(A("192.168.0.9")));
    EXPECT_EQ(s.discoveryToken, "ABCD1234");
    EXPECT_EQ(s.listenAddress, "127.0.0.1");

    ASSERT_EQ(key.SetString("RemoteWriteAllowList", "127.0.0.1, everyone"), Result::Ok);
    ASSERT_EQ(key.SetString("DiscoveryToken", "TOO LONG TOKEN"), Result::Ok);
    ASSERT_EQ(key.SetString("ListenAddress", "my-host"), Result::Ok);
    s = NetworkSettings::Load(&notes);
    // One note for each unusable value. The vector is the one passed to the first load, which left
    // it empty, so the count is 3 and not more.
    EXPECT_EQ(notes.size(), 3u);
    EXPECT_FALSE(s.MayWriteConfiguration(A("10.1.2.3")));
    EXPECT_TRUE(s.MayWriteConfiguration(A("127.0.0.1")));
    EXPECT_EQ(s.discoveryToken, "KELVORAK");
    EXPECT_EQ(s.listenAddress, "");
}

TEST(NetworkSettingsTest, TokensAreEightPrintableCharacters) {
    EXPECT_TRUE(NetworkSettings::IsUsableToken("KELVORAK"));
    // Seven characters, then eight with a blank, then eight with a byte above ASCII, so length and
    // character range are each tested alone.
    EXPECT_FALSE(NetworkSettings::IsUsableToken("KELVORA"));
    EXPECT_FALSE(NetworkSettings::IsUsableToken("KELV RAK"));
    EXPECT_FALSE(NetworkSettings::IsUsableToken(std::string("KELVORA\x81", 8)));
}

TEST(IPAddressInfoTest, PacksItsFourTextsInOrderAndReadsThemBack) {
    IPAddressInfo info("eth0", "10.1.2.3", "10.1.2.1", "255.255.255.0");
    XmlPacker out("IPAddressInfo");
    ASSERT_TRUE(info.Serialize(&out));
    std::unique_ptr<RawMessage> text(out.SaveToBuffer());
    const std::string printed(reinterpret_cast<const char*>(text->GetData()), text->GetLength());
    EXPECT_LT(printed.find("<description>"), printed.find("<ip>"));
    EXPECT_LT(printed.find("<ip>"), printed.find("<subnet>"));
    EXPECT_LT(printed.find("<subnet>"), printed.find("<gateway>"));
    XmlPacker in("IPAddressInfo");
    in.LoadFromBuffer(text.get());
    IPAddressInfo back;
    ASSERT_TRUE(back.Deserialize(&in));
    EXPECT_TRUE(back.IsEqual(info));
    IPAddressInfo copy;
    copy.CopyFrom(info);
    EXPECT_TRUE(copy.IsEqual(info));
    // The records differ in the fourth text alone, so equality must take that one into account
    // too.
    EXPECT_FALSE(copy.IsEqual(IPAddressInfo("eth0", "10.1.2.3", "10.1.2.1", "255.255.0.0")));
}

}  // namespace
