// The annotation and playback service's messages over framed packets.
#include <memory>

#include "CommonLibrary/ByteOrder.h"
#include "CommonLibrary/KelvorakAnnotationsPacker.h"
#include "CommonLibrary/serialization/RawAsciiPacker.h"
#include "CommonLibrary/serialization/RawMessage.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "recorder/network/tcpConnectionKelvorak.h"

namespace {

// The three numbers of a binary request take 12 of these bytes, which leaves 1012 for the text.
constexpr int kBinaryRequestBuffer = 1024;

// Frames a copy of the bytes and sends it. With adopt false the message copies its payload and
// frees only that copy, so the const_cast never leads to a write into the caller's buffer. A null
// pointer with length 0 gives an empty payload, and a result of zero or less from the socket
// becomes false.
bool SendBytes(plat::net::Socket* socket, int type, const uint8_t* bytes, int length) {
    tcpKelvorakData message(type, const_cast<uint8_t*>(bytes), length, false);
    return tcpConnectionKelvorak::SendPacketOnSocket(socket, &message) > 0;
}

// Sends what the packer has collected so far, so every Put call must come first. The unique_ptr
// owns the saved text until the send returns. When there is no text, a packet of the same type
// still goes out with an empty payload, and the result tells only whether that send worked.
bool SendPrinted(plat::net::Socket* socket, int type, ObjectPacker* packer) {
    std::unique_ptr<RawMessage> text(packer->SaveToBuffer());
    if (!text) return SendBytes(socket, type, nullptr, 0);
    return SendBytes(socket, type, text->GetData(), text->GetLength());
}

}  // namespace

bool tcpConnectionKelvorak::SendBinarySessionRequest(plat::net::Socket* socket, const std::string& text,
                                                     uint32_t n1, uint32_t n2, uint32_t n3) {
    if (socket == nullptr || text.empty() || n1 < 1 || n2 < 1 || n3 < 1) return false;
    // Keeps the copy below inside the buffer: 1012 characters fill it exactly, 1013 are refused
    // before anything is written.
    if (text.size() > static_cast<size_t>(kBinaryRequestBuffer - 12)) return false;
    uint8_t buffer[kBinaryRequestBuffer];
    WriteUInt32BE(n1, buffer);
    WriteUInt32BE(n2, buffer + 4);
    WriteUInt32BE(n3, buffer + 8);
    std::copy(text.begin(), text.end(), buffer + 12);
    // The text carries no terminator or length of its own; its end follows from the packet length.
    // "Room 4" gives 12 + 6 = 18 payload bytes.
    return SendBytes(socket, 3129, buffer, 12 + static_cast<int>(text.size()));
}

bool tcpConnectionKelvorak::SendSetPlaybackPosition(plat::net::Socket* socket, double timestamp) {
    if (socket == nullptr) return false;
    XmlPacker packer("SetPlaybackPosition");
    packer.PutDouble("timestamp", timestamp);
    return SendPrinted(socket, 3130, &packer);
}

// Uses the raw packer and signed numbers, while SendDatabaseRequest sends the same four fields as
// XML with unsigned ones.
bool tcpConnectionKelvorak::SendSessionRequest(plat::net::Socket* socket, const std::string& location, int year,
                                               int month, int day) {
    if (socket == nullptr) return false;
    RawAsciiPacker packer("RawAsciiPacker");
    packer.PutInt("year", year);
    packer.PutInt("month", month);
    packer.PutInt("day", day);
    packer.PutString("location", location);
    return SendPrinted(socket, 3133, &packer);
}

// Shares the root name "db" with SendSearchRequest, so the packet type, 3153 or 3159, is what
// tells the two apart.
bool tcpConnectionKelvorak::SendDatabaseRequest(plat::net::Socket* socket, const std::string& location,
                                                uint32_t year, uint32_t month, uint32_t day) {
    if (socket == nullptr) return false;
    XmlPacker packer("db");
    packer.PutString("location", location);
    packer.PutUInt("year", year);
    packer.PutUInt("month", month);
    packer.PutUInt("day", day);
    return SendPrinted(socket, 3153, &packer);
}

// The annotation writes its own fields into the packer through Serialize. The send result is
// dropped, so a caller cannot learn of a failure here.
void tcpConnectionKelvorak::SendAnnotation(plat::net::Socket* socket, PackableObject* annotation) {
    if (socket == nullptr || annotation == nullptr) return;
    KelvorakAnnotationsPacker packer("annotation");
    annotation->Serialize(&packer);
    SendPrinted(socket, 3154, &packer);
}

bool tcpConnectionKelvorak::SendRequest3156(plat::net::Socket* socket) {
    return socket != nullptr && SendBytes(socket, 3156, nullptr, 0);
}

bool tcpConnectionKelvorak::SendRequest3157(plat::net::Socket* socket) {
    return socket != nullptr && SendBytes(socket, 3157, nullptr, 0);
}

void tcpConnectionKelvorak::SendSearchRequest(plat::net::Socket* socket, const std::string& searchCriteria) {
    if (socket == nullptr) return;
    XmlPacker packer("db");
    packer.PutString("searchCriteria", searchCriteria);
    SendPrinted(socket, 3159, &packer);
}

// The getters' results are ignored, so a caller must preset the three outputs and cannot tell a
// missing field from one that was sent with the preset value.
void tcpConnectionKelvorak::ParseSessionSelectAck(const uint8_t* payload, int length, std::string* location,
                                                  double* timestamp, bool* result) {
    if (payload == nullptr || length <= 0) return;
    RawMessage message(payload, length);
    RawAsciiPacker packer("Session Select Result");
    packer.LoadFromBuffer(&message);
    packer.GetString("location", location);
    packer.GetDouble("timestamp", timestamp);
    packer.GetBool("result", result);
}

// Fills the outputs while it reads, so a false result can leave some of them changed; use them
// only after true.
bool tcpConnectionKelvorak::ParseSessionSelectResult(
    const uint8_t* payload, int length, uint32_t* year, uint32_t* month, uint32_t* day, std::string* location,
    bool* sessionSelectedSuccessfully, bool* sessionContainsVideo, std::string* additionalInformation,
    bool* sessionExists, uint32_t* bitsPerSample, uint32_t* samplesPerSecond, uint32_t* bytesPerFrame,
    uint32_t* samplesPerFrame, uint32_t* audioChannelCount, double* perChunkDuration) {
    if (payload == nullptr || length <= 0) return false;
    RawMessage message(payload, length);
    RawAsciiPacker packer("Session Select Result");
    packer.LoadFromBuffer(&message);
    // The chain stops at the first field that cannot be read. If sessionExists is missing, the
    // seven fields before it have been read already, and the audio fields after it are not tried.
    const bool ok = packer.GetUInt("year", year) && packer.GetUInt("month", month) && packer.GetUInt("day", day) &&
                    packer.GetString("location", location) &&
                    packer.GetBool("sessionSelectedSuccessfully", sessionSelectedSuccessfully) &&
                    packer.GetBool("sessionContainsVideo", sessionContainsVideo) &&
                    packer.GetString("additionalInformation", additionalInformation) &&
                    packer.GetBool("sessionExists", sessionExists) &&
                    packer.GetUInt("bitsPerSample", bitsPerSample) &&
                    packer.GetUInt("samplesPerSecond", samplesPerSecond) &&
                    packer.GetUInt("bytesPerFrame", bytesPerFrame) &&
                    packer.GetUInt("samplesPerFrame", samplesPerFrame) &&
                    packer.GetUInt("audioChannelCount", audioChannelCount);
    // The one optional field: when it is absent the result stays true and the caller's preset
    // value remains.
    if (ok) packer.GetDouble("perChunkDuration", perChunkDuration);
    return ok;
}
