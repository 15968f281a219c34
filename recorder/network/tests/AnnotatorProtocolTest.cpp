/*
 * Checks the annotator messages from both sides. The fixture joins a sending socket to a client
 * over loopback, so the request tests read back real packets and compare their type and payload.
 * The tests of the session select answers need no socket: they pack the bytes themselves and pass
 * them straight to the parsers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CommonLibrary/serialization/RawAsciiPacker.h"
#include "CommonLibrary/serialization/RawMessage.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "platform/net/address.h"
#include "recorder/network/AnnotatorProtocolRecords.h"
#include "recorder/network/tcpConnectionKelvorak.h"
#include "recorder/network/tests/PacketClient.h"

namespace {

using nettest::PacketClient;

// The sender's socket and a client that reads what it sends.
class AnnotatorProtocolTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, and LocalEndpoint then puts the real one into local
    // for the client. Connecting before accepting works on one thread because the backlog of 1
    // lets the system complete the connection meanwhile.
    void SetUp() override {
        plat::net::Endpoint local{plat::net::kLoopbackAddress, 0};
        ASSERT_TRUE(listener_.Open(plat::net::Socket::Kind::Stream) && listener_.Bind(local) &&
                    listener_.Listen(1) && listener_.LocalEndpoint(&local));
        ASSERT_TRUE(reader_.Connect(local.port));
        ASSERT_TRUE(sender_.Adopt(listener_.Accept(nullptr)));
    }
    // Reads exactly one packet, so each test must call it once per send and in the same order. A
    // failed read or a wrong type marks the test as failed but still returns the payload, and the
    // test goes on.
    std::string Next(uint32_t expectedType) {
        uint32_t type = 0;
        std::string payload;
        EXPECT_TRUE(reader_.ReadPacket(&type, &payload));
        EXPECT_EQ(type, expectedType);
        return payload;
    }

    plat::net::Socket listener_;
    plat::net::Socket sender_;
    PacketClient reader_;
};

TEST_F(AnnotatorProtocolTest, TheBinarySessionRequestIsThreeBigEndianNumbersAndTheText) {
    // Each refused call breaks one rule: a zero number, an empty text, no socket, and a text one
    // byte too long for the 1024-byte buffer.
    EXPECT_FALSE(tcpConnectionKelvorak::SendBinarySessionRequest(&sender_, "Room 4", 2024, 0, 17));
    EXPECT_FALSE(tcpConnectionKelvorak::SendBinarySessionRequest(&sender_, "", 2024, 5, 17));
    EXPECT_FALSE(tcpConnectionKelvorak::SendBinarySessionRequest(nullptr, "Room 4", 2024, 5, 17));
    EXPECT_FALSE(tcpConnectionKelvorak::SendBinarySessionRequest(&sender_, std::string(1013, 'x'), 1, 1, 1));
    // 2024 is 0x07E8, 5 is 0x05 and 17 is 0x11, each in four bytes with the highest first. The
    // expected string is built with an explicit length of 18, since it would otherwise end at its
    // first zero byte.
    ASSERT_TRUE(tcpConnectionKelvorak::SendBinarySessionRequest(&sender_, "Room 4", 2024, 5, 17));
    // Nothing went out for the refused ones: this is the first packet.
    EXPECT_EQ(Next(3129), std::string("\0\0\x07\xE8\0\0\0\x05\0\0\0\x11Room 4", 18));
    // The longest text allowed: 12 + 1012 fills the buffer to its last byte.
    ASSERT_TRUE(tcpConnectionKelvorak::SendBinarySessionRequest(&sender_, std::string(1012, 'x'), 1, 1, 1));
    EXPECT_EQ(Next(3129).size(), 1024u);
}

TEST_F(AnnotatorProtocolTest, XmlAndRawRequestsCarryTheirFieldsInOrder) {
    ASSERT_TRUE(tcpConnectionKelvorak::SendSetPlaybackPosition(&sender_, 12.5));
    // Pins the text form of a double, six decimals, and searches for the element alone so that the
    // rest of the XML may vary.
    EXPECT_NE(Next(3130).find("<timestamp>12.500000</timestamp>"), std::string::npos);

    // For these two the packet type is the whole message, so an empty payload is the expected
    // result.
    ASSERT_TRUE(tcpConnectionKelvorak::SendRequest3156(&sender_));
    EXPECT_EQ(Next(3156), "");
    ASSERT_TRUE(tcpConnectionKelvorak::SendRequest3157(&sender_));
    EXPECT_EQ(Next(3157), "");

    ASSERT_TRUE(tcpConnectionKelvorak::SendDatabaseRequest(&sender_, "Room 4", 2024, 5, 17));
    {
        const std::string text = Next(3153);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(text.rfind("<db>", 0), 0u);
        RawMessage m(text.data(), static_cast<int32_t>(text.size()));
        XmlPacker packer("db");
        packer.LoadFromBuffer(&m);
        // Decoding with the request record checks that the sender's field names agree with those
        // the record reads, which a comparison of text would not show.
        AnnotatorProtocol_DatabaseRequest request;
        ASSERT_TRUE(request.Deserialize(&packer));
        EXPECT_EQ(request.location, "Room 4");
        EXPECT_EQ(request.year, 2024u);
        EXPECT_EQ(request.day, 17u);
    }
    tcpConnectionKelvorak::SendSearchRequest(&sender_, "objection");
    {
        const std::string text = Next(3159);
        RawMessage m(text.data(), static_cast<int32_t>(text.size()));
        XmlPacker packer("db");
        packer.LoadFromBuffer(&m);
        AnnotatorProtocol_SearchAllRequest request;
        ASSERT_TRUE(request.Deserialize(&packer));
        EXPECT_EQ(request.searchCriteria, "objection");
    }
    ASSERT_TRUE(tcpConnectionKelvorak::SendSessionRequest(&sender_, "Room 4", 2024, 5, 17));
    {
        const std::string raw = Next(3133);
        RawMessage m(raw.data(), static_cast<int32_t>(raw.size()));
        // This payload is in the raw form, so it is read with the raw packer and the signed
        // getters that match the sender's PutInt.
        RawAsciiPacker packer("RawAsciiPacker");
        packer.LoadFromBuffer(&m);
        int32_t y = 0, mo = 0, d = 0;
        std::string location;
        ASSERT_TRUE(packer.GetInt("year", &y) && packer.GetInt("month", &mo) && packer.GetInt("day", &d) &&
                    packer.GetString("location", &location));
        EXPECT_EQ(y, 2024);
        EXPECT_EQ(mo, 5);
        EXPECT_EQ(d, 17);
        EXPECT_EQ(location, "Room 4");
    }
    // SendAnnotation takes any PackableObject, so a search request with a known text serves as the
    // annotation.
    AnnotatorProtocol_SearchAllRequest annotation("a note");
    tcpConnectionKelvorak::SendAnnotation(&sender_, &annotation);
    const std::string note = Next(3154);
    // The tag is left unclosed in the pattern, so attributes may follow the name.
    EXPECT_EQ(note.rfind("<annotation", 0), 0u) << note;
    EXPECT_NE(note.find("a note"), std::string::npos);
}

// The full "Session Select Result" up to a given field.
std::string FullResult(bool withSessionExists, bool withDuration) {
    RawAsciiPacker p("Session Select Result");
    p.PutUInt("year", 2024);
    p.PutUInt("month", 5);
    p.PutUInt("day", 17);
    p.PutString("location", "Room 4");
    p.PutBool("sessionSelectedSuccessfully", true);
    p.PutBool("sessionContainsVideo", false);
    p.PutString("additionalInformation", "none");
    // The duration is nested in this block, so withDuration has no effect when withSessionExists
    // is false.
    if (withSessionExists) {
        p.PutBool("sessionExists", true);
        p.PutUInt("bitsPerSample", 16);
        p.PutUInt("samplesPerSecond", 16000);
        p.PutUInt("bytesPerFrame", 2);
        p.PutUInt("samplesPerFrame", 576);
        p.PutUInt("audioChannelCount", 4);
        if (withDuration) p.PutDouble("perChunkDuration", 0.036);
    }
    std::unique_ptr<RawMessage> m(p.SaveToBuffer());
    return std::string(reinterpret_cast<const char*>(m->GetData()), static_cast<size_t>(m->GetLength()));
}

TEST(SessionSelectResultTest, TheFullFormNeedsEveryFieldButTheChunkDuration) {
    // The middle case drops only the duration and must still succeed; the last drops everything
    // from sessionExists on and must fail.
    const struct {
        bool sessionExists, duration, ok;
    } cases[] = {{true, true, true}, {true, false, true}, {false, false, false}};
    for (const auto& c : cases) {
        const std::string bytes = FullResult(c.sessionExists, c.duration);
        uint32_t y = 0, mo = 0, d = 0, bits = 0, rate = 0, bpf = 0, spf = 0, channels = 0;
        std::string location, info;
        bool selected = false, video = true, exists = false;
        // A value no packet here contains, so that -1 afterwards proves the parser left the output
        // alone.
        double duration = -1;
        EXPECT_EQ(tcpConnectionKelvorak::ParseSessionSelectResult(
                      reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), &y, &mo, &d,
                      &location, &selected, &video, &info, &exists, &bits, &rate, &bpf, &spf, &channels, &duration),
                  c.ok);
        if (c.ok) {
            EXPECT_EQ(channels, 4u);
            EXPECT_EQ(location, "Room 4");
            // The comparison is exact, so 0.036 must survive packing and parsing without any
            // rounding.
            EXPECT_EQ(duration, c.duration ? 0.036 : -1);
        }
    }
    // The short answer leaves out "result" on purpose, to show that a missing field does not
    // disturb the others.
    RawAsciiPacker ack("Session Select Result");
    ack.PutString("location", "Room 4");
    ack.PutDouble("timestamp", 1700000000.25);
    std::unique_ptr<RawMessage> m(ack.SaveToBuffer());
    std::string location;
    double timestamp = 0;
    // It starts as true because a parser that reset its outputs to false would otherwise go
    // unnoticed.
    bool result = true;  // missing: stays
    tcpConnectionKelvorak::ParseSessionSelectAck(m->GetData(), m->GetLength(), &location, &timestamp, &result);
    EXPECT_EQ(location, "Room 4");
    EXPECT_EQ(timestamp, 1700000000.25);
    EXPECT_TRUE(result);
}

}  // namespace
