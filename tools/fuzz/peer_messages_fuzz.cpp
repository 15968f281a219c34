// Fuzz target: what peers send the recorder and its clients, each through the
// code that reads it. The first byte chooses the reader; the rest is the
// message:
//   0 an annotation handed over by another program (the copy-data call),
//   1 a configuration payload (packet 3047) as the recorder checks it,
//   2 the older network layer's text header, with both terminators,
//   3 a session-select answer in both forms,
//   4 the annotation service's requests,
//   5 a discovery datagram.
#include <cstdint>
#include <memory>
#include <string>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/ChxAnnotation.h"
#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/KelvorakAnnotationsPacker.h"
#include "CommonLibrary/serialization/RawAsciiPacker.h"
#include "CommonLibrary/serialization/RawMessage.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "CommonLibrary/serialization/XmlText.h"
#include "recorder/network/AnnotatorProtocolRecords.h"
#include "recorder/network/CopyDataAnnotation.h"
#include "recorder/network/DiscoveryResponder.h"
#include "recorder/network/NetworkSettings.h"
#include "recorder/network/RemoteConfigurationServer.h"
#include "recorder/network/legacy/CNetworkPacket.h"
#include "recorder/network/tcpConnectionKelvorak.h"
#include "tools/fuzz/support/FuzzSupport.h"

namespace {

// Prints what the packer holds; "" when it holds nothing.
std::string Printed(XmlPacker& packer) {
    std::unique_ptr<RawMessage> text(packer.SaveToBuffer());
    return text ? std::string(reinterpret_cast<const char*>(text->GetData()), static_cast<size_t>(text->GetLength()))
                : std::string();
}

// Through the recorder's own copy-data intake: what it takes has storable
// texts, and what it refuses has a reason.
void CopyDataAnnotation(const std::string& bytes) {
    ChxAnnotation annotation;
    std::string why;
    if (!ReadCopyDataAnnotation(bytes, &annotation, &why)) {
        fuzz::Check(!why.empty(), "a refused annotation without a reason");
        return;
    }
    for (const std::string* text : {&annotation.user, &annotation.labeltitle, &annotation.labeldata, &annotation.event,
                                    &annotation.location})
        fuzz::Check(xmltext::IsStorable(*text), "an annotation text taken in is not storable");
    // What was read is written back, as XML 1.0 allows, and reads again.
    KelvorakAnnotationsPacker out("annotation");
    fuzz::Check(annotation.Serialize(&out), "a read annotation does not write");
    fuzz::Check(xmltext::IsStorable(Printed(out)), "a written annotation holds what XML forbids");
}

void ConfigurationPayload(const std::string& bytes) {
    IAmLoggable quiet("fuzz");
    CCoreRecorderConfig config;
    std::string why;
    if (RemoteConfigurationServer::ReadConfigurationPayload(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                             static_cast<int>(bytes.size()), &config, &why, &quiet)) {
        fuzz::Check(config.WithinLimits(&why), "an accepted configuration is over the limits");
        XmlPacker out("CoreRecorderConfig");
        config.Serialize(&out);
        fuzz::Check(xmltext::IsStorable(Printed(out)), "an accepted configuration writes what XML forbids");
    } else {
        fuzz::Check(!why.empty(), "a refused configuration without a reason");
    }
}

void TextHeader(const std::string& bytes) {
    for (const std::string* terminator : {&CNetworkPacket::DefaultTerminator(), &CNetworkPacket::CommanderTerminator()}) {
        for (bool remove : {false, true}) {
            CNetworkPacket packet;
            std::string error;
            if (packet.ParseHeader(bytes, *terminator, remove, &error)) {
                fuzz::Check(packet.payloadLength >= 0 && packet.payloadLength <= CNetworkPacket::kMaxPayloadLength,
                            "a header accepted with a payload length out of bounds");
            } else {
                fuzz::Check(!error.empty(), "a refused header without a reason");
            }
        }
    }
}

void SessionSelect(const std::string& bytes) {
    const auto* payload = reinterpret_cast<const uint8_t*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    std::string location, information;
    double timestamp = 0.0, perChunk = 0.0;
    bool result = false, selected = false, video = false, exists = false;
    uint32_t year = 0, month = 0, day = 0, bits = 0, rate = 0, bytesPerFrame = 0, samplesPerFrame = 0, channels = 0;
    tcpConnectionKelvorak::ParseSessionSelectAck(payload, length, &location, &timestamp, &result);
    tcpConnectionKelvorak::ParseSessionSelectResult(payload, length, &year, &month, &day, &location, &selected, &video,
                                                    &information, &exists, &bits, &rate, &bytesPerFrame,
                                                    &samplesPerFrame, &channels, &perChunk);
}

void AnnotatorRequests(const std::string& bytes) {
    RawMessage raw(bytes.data(), static_cast<int32_t>(bytes.size()));
    {
        XmlPacker packer("db");
        packer.LoadFromBuffer(&raw);
        AnnotatorProtocol_DatabaseRequest request;
        request.Deserialize(&packer);
    }
    {
        XmlPacker packer("db");
        packer.LoadFromBuffer(&raw);
        AnnotatorProtocol_SearchAllRequest request;
        request.Deserialize(&packer);
    }
}

void DiscoveryDatagram(const std::string& bytes) {
    static DiscoveryResponder responder(nullptr, NetworkSettings());
    responder.IsDiscoveryRequest(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 6) {
        case 0: CopyDataAnnotation(bytes); break;
        case 1: ConfigurationPayload(bytes); break;
        case 2: TextHeader(bytes); break;
        case 3: SessionSelect(bytes); break;
        case 4: AnnotatorRequests(bytes); break;
        case 5: DiscoveryDatagram(bytes); break;
    }
    return 0;
}
