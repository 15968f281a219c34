/*
 * Builds packets in memory and compares their bytes, then parses received headers back into
 * number, length and extra lines. Building and parsing share one layout: a length line, a number
 * line, extra text, the terminator, then the payload. No socket is involved.
 */
#include "recorder/network/legacy/CNetworkPacket.h"

#include <gtest/gtest.h>

namespace {

TEST(CNetworkPacketTest, ABuiltPacketIsItsHeaderLinesExtraTextTerminatorAndPayload) {
    CNetworkPacket empty(CNetworkPacket::DefaultTerminator(), "T\tX\n", 5, 0, nullptr);
    EXPECT_EQ(std::string(empty.GetCompletePacket(), empty.completeLength),
              std::string("\x0F\t0\n\x10\t5\nT\tX\n\n\x1B\n"));
    EXPECT_EQ(empty.GetPayload(), nullptr);

    CNetworkPacket full(CNetworkPacket::DefaultTerminator(), "", -1, 3, "abc");
    EXPECT_EQ(std::string(full.GetCompletePacket(), full.completeLength), std::string("\x0F\t3\n\x10\t-1\n\n\x1B\nabc"));
    // The header length counts the terminator, so the three payload bytes "abc" are the whole
    // difference.
    EXPECT_EQ(full.headerLength, full.completeLength - 3);
    EXPECT_EQ(std::string(full.GetPayload(), 3), "abc");
    std::string s = "x";
    CNetworkPacket::AddHeaderTerminator(s);
    EXPECT_EQ(s, "x\n\x1B\n");
}

TEST(CNetworkPacketTest, AReceivedHeaderGivesNumberLengthExtraLinesAndHeaderText) {
    CNetworkPacket p;
    std::string error;
    ASSERT_TRUE(p.ParseHeader("\x0F\t12\n\x10\t7\nA\tB\n\n\x1B\n", CNetworkPacket::DefaultTerminator(), true, &error));
    EXPECT_EQ(p.number, 7);
    EXPECT_EQ(p.payloadLength, 12);
    // Without the terminator "A\tB\n" remains; splitting it at line ends gives "A\tB" and an empty
    // last piece.
    EXPECT_EQ(p.extraLines, (std::vector<std::string>{"A\tB", ""}));
    EXPECT_EQ(p.headerText, "A\tB\n");
}

TEST(CNetworkPacketTest, LengthsAndNumbersThatAreNotSoundNumbersAreRefused) {
    // In order: negative, too big for a 32-bit int, one over the limit, trailing letters, empty,
    // and a packet number made of letters.
    const char* bad[] = {"\x0F\t-1\n\x10\t1\n\n\x1B\n", "\x0F\t99999999999\n\x10\t1\n\n\x1B\n",
                         "\x0F\t16777217\n\x10\t1\n\n\x1B\n", "\x0F\t12abc\n\x10\t1\n\n\x1B\n",
                         "\x0F\t\n\x10\t1\n\n\x1B\n", "\x0F\t1\n\x10\tseven\n\n\x1B\n"};
    for (const char* header : bad) {
        CNetworkPacket p;
        std::string error;
        EXPECT_FALSE(p.ParseHeader(header, CNetworkPacket::DefaultTerminator(), true, &error)) << header;
        EXPECT_FALSE(error.empty());
    }
    // The limit itself, 16777216, still passes, and -1 is valid as a packet number though not as a
    // length.
    CNetworkPacket limit;
    std::string error;
    EXPECT_TRUE(limit.ParseHeader("\x0F\t16777216\n\x10\t-1\n\n\x1B\n", CNetworkPacket::DefaultTerminator(), true,
                                  &error));
    EXPECT_EQ(limit.number, -1);
}

}  // namespace
