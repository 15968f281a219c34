/*
 * Checks the packet record on its own, with no socket involved: the byte layout BuildPacket
 * produces, the refusal of buffers that are too small, and the ownership of payload bytes. The
 * layout is compared with a literal and with PacketClient::Frame, a separate implementation, so
 * the two sides of the protocol tests are held to the same format.
 */
#include "recorder/network/tcpKelvorakData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recorder/network/tcpConnectionKelvorak.h"
#include "recorder/network/tests/PacketClient.h"

namespace {

// Sizes the buffer with GetPacketSize and returns just the bytes BuildPacket says it wrote, so a
// disagreement between the two shows up in the result.
std::string Build(const tcpKelvorakData& d) {
    uint8_t marker[13];
    int markerLength = 0;
    tcpConnectionKelvorak::BuildPacketMarker(marker, sizeof marker, &markerLength);
    std::vector<uint8_t> buffer(static_cast<size_t>(d.GetPacketSize(markerLength)));
    int written = 0;
    EXPECT_TRUE(d.BuildPacket(buffer.data(), static_cast<int>(buffer.size()), &written, marker, markerLength));
    return std::string(buffer.begin(), buffer.begin() + written);
}

TEST(tcpKelvorakDataTest, PacketsHaveTypeLengthMarkerAndPayloadInLittleEndianWords) {
    tcpKelvorakData empty(3049, nullptr, 0, false);
    // 3049 is 0x0BE9, so its low byte E9 comes first. The explicit length is needed because the
    // literal contains zero bytes.
    const std::string expected("\xE9\x0B\0\0\0\0\0\0" "\xCC\xCC\xCC\xCC" "KEL-VORAK", 21);
    EXPECT_EQ(Build(empty), expected);
    EXPECT_EQ(Build(empty).size(), 21u);

    std::string text = "<CoreRecorderConfig />";
    tcpKelvorakData full(3047, reinterpret_cast<uint8_t*>(text.data()), static_cast<int>(text.size()), false);
    EXPECT_EQ(Build(full), nettest::PacketClient::Frame(3047, text));
}

TEST(tcpKelvorakDataTest, BuffersThatAreTooSmallAreRefusedUntouched) {
    std::string text = "abc";
    tcpKelvorakData d(7, reinterpret_cast<uint8_t*>(text.data()), 3, false);
    // One byte short: 21 for words and marker plus 3 of payload need 24.
    uint8_t packet[23] = {};
    int written = -1;
    uint8_t marker[13] = {};
    EXPECT_FALSE(d.BuildPacket(packet, 23, &written, marker, 13));
    EXPECT_EQ(written, -1);

    uint8_t small[12];
    std::fill(std::begin(small), std::end(small), 0x55);
    int length = -1;
    tcpConnectionKelvorak::BuildPacketMarker(small, 12, &length);
    // The marker needs 13 bytes. With 12, neither the length nor the buffer may be touched, which
    // the -1 and the 0x55 fill make visible.
    EXPECT_EQ(length, -1);
    EXPECT_EQ(small[0], 0x55);

    uint8_t out[2];
    int type = 0, got = 0;
    EXPECT_FALSE(d.GetData(&type, out, 2, &got));
}

TEST(tcpKelvorakDataTest, CopiesOwnTheirBytesAndSetDataReplacesThem) {
    std::string text = "payload";
    tcpKelvorakData a(5, reinterpret_cast<uint8_t*>(text.data()), 7, false);
    text[0] = 'X';  // the record copied
    // Copied before a is changed, so b must keep the old seven bytes while a takes the new two.
    tcpKelvorakData b(a);
    a.SetData(reinterpret_cast<const uint8_t*>("hi"), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.GetPayload()), 7), "payload");
    uint8_t out[16];
    int type = 0, length = 0;
    ASSERT_TRUE(a.GetData(&type, out, sizeof out, &length));
    EXPECT_EQ(type, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), "hi");

    // A negative length is treated as no payload, even though the pointer is valid.
    tcpKelvorakData negative(1, reinterpret_cast<uint8_t*>(text.data()), -4, false);
    EXPECT_EQ(negative.GetLength(), 0);
    EXPECT_EQ(negative.GetPayload(), nullptr);
}

}  // namespace
