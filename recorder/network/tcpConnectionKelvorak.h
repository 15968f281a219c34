#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "CommonLibrary/IAmLoggable.h"
#include "recorder/network/tcpConnection.h"
#include "recorder/network/tcpKelvorakData.h"

class PackableObject;
class tcpConnectionKelvorak;

// Called with one received payload (valid only during the call).
using PayloadCallback = void (*)(const uint8_t* payload, int length, int type, void* context,
                                 tcpConnectionKelvorak* connection);

// A tcpConnection that reads and writes framed packets (tcpKelvorakData).
//
// Queue mode (the default): each received packet is queued and announced by
// one data message (wParam = the connection id); the owner takes it with
// PopPacket. Callback mode (SetPayloadCallback): packets go to the callback
// on the receive thread. A per-type table of up to 9 callbacks, matched by
// type, takes precedence over the queue.
//
// The connection is ended (and its end message posted) when the peer ends
// it, when a payload length of 1,000,000 or more is announced, when the
// queued payload bytes would pass the byte bound, or when a receive limit
// passes (SetReceiveLimits: a packet that does not begin within the idle
// limit, or does not arrive whole within the packet limit of its first
// byte); a queue of 10000 packets drops further packets instead. The 13
// marker bytes are read and not compared with anything.
//
// Memory follows the bytes that arrived: a payload buffer starts at 64 KiB
// and doubles up to the announced length as the bytes come, and callback
// mode's reused buffer grows the same way.
class tcpConnectionKelvorak : public tcpConnection, public IAmLoggable {
public:
    static constexpr int kMarkerLength = 13;
    static constexpr int kHeaderLength = 8 + kMarkerLength;
    static constexpr int kMaxPayload = 1000000;
    static constexpr int kQueueBound = 10000;
    static constexpr size_t kDefaultQueuedBytesBound = 8u * 1024u * 1024u;
    static constexpr int kMaxTypeCallbacks = 9;
    static constexpr int kFirstPayloadChunk = 64 * 1024;

    tcpConnectionKelvorak(plat::msg::TargetId owner, uint32_t dataMessage, uint32_t errorMessage,
                          uint32_t closedMessage);
    ~tcpConnectionKelvorak() override;

    // Writes the 13 marker bytes when bufferSize is at least 13.
    static void BuildPacketMarker(uint8_t* buffer, int bufferSize, int* length);
    // Frames the message and sends it in one SendBuffer call. Bytes sent; 0
    // when the packet could not be built.
    virtual int SendKelvorakData(tcpKelvorakData* message, bool verbose);
    // Frames and sends on a bare socket (no connection, no send lock).
    static int SendPacketOnSocket(plat::net::Socket* socket, tcpKelvorakData* message);

    // Messages of the annotation and playback service, each framed and sent
    // on a bare socket (defined in tcpConnectionKelvorakAnnotator.cpp).
    // 3129: n1, n2, n3 big-endian, then the text; false without sending for
    // a null socket, an empty text or one above 1012 characters, or a number
    // below 1.
    static bool SendBinarySessionRequest(plat::net::Socket* socket, const std::string& text, uint32_t n1,
                                         uint32_t n2, uint32_t n3);
    // 3130: XML "SetPlaybackPosition" with double "timestamp".
    static bool SendSetPlaybackPosition(plat::net::Socket* socket, double timestamp);
    // 3133: raw int year, month, day, string location.
    static bool SendSessionRequest(plat::net::Socket* socket, const std::string& location, int year, int month,
                                   int day);
    // 3153: XML "db" with location, year, month, day.
    static bool SendDatabaseRequest(plat::net::Socket* socket, const std::string& location, uint32_t year,
                                    uint32_t month, uint32_t day);
    // 3154: the record as the annotation packer writes it (element "annotation").
    static void SendAnnotation(plat::net::Socket* socket, PackableObject* annotation);
    static bool SendRequest3156(plat::net::Socket* socket);
    static bool SendRequest3157(plat::net::Socket* socket);
    // 3159: XML "db" with "searchCriteria".
    static void SendSearchRequest(plat::net::Socket* socket, const std::string& searchCriteria);
    // The short "Session Select Result": a missing field leaves its variable.
    static void ParseSessionSelectAck(const uint8_t* payload, int length, std::string* location, double* timestamp,
                                      bool* result);
    // The full form: true when every field up to audioChannelCount was found
    // (perChunkDuration is read when present).
    static bool ParseSessionSelectResult(const uint8_t* payload, int length, uint32_t* year, uint32_t* month,
                                         uint32_t* day, std::string* location, bool* sessionSelectedSuccessfully,
                                         bool* sessionContainsVideo, std::string* additionalInformation,
                                         bool* sessionExists, uint32_t* bitsPerSample, uint32_t* samplesPerSecond,
                                         uint32_t* bytesPerFrame, uint32_t* samplesPerFrame,
                                         uint32_t* audioChannelCount, double* perChunkDuration);

    // The oldest queued packet, now the caller's; null when none.
    tcpKelvorakData* PopPacket();
    void RemoveAllPackets();
    size_t QueuedBytes();
    void SetQueuedBytesBound(size_t bytes) { queuedBytesBound_ = bytes; }

    void SetPayloadCallback(PayloadCallback callback, void* context);
    // Before AttachSocket. Ignored once 9 are registered.
    void RegisterPacketCallback(PayloadCallback callback, int type, void* context);

    int ReceiveOne() override { return ReceivePacket(); }
    virtual int ReceivePacket();
    virtual bool AlwaysTrue() { return true; }
    // Queues the adopted payload; false (packet dropped) when the queue is
    // full.
    virtual bool OnPacketReceived(int type, uint8_t* payload, int length);
    virtual int ReceivePayload(int length, int type);

private:
    int DoProcessPayload_ToCallback(int length, int type);
    // Reads length bytes into *buffer, growing it (and *capacity) as they
    // arrive; false when the connection ended first.
    bool ReceiveGrowing(std::unique_ptr<uint8_t[]>* buffer, int* capacity, int length);
    // kShutdownCode, logging the receive limit that ended the connection.
    int EndedBy(const char* what);

    uint8_t marker_[32] = {};
    int markerLength_ = 0;
    plat::Mutex queueLock_;
    std::deque<std::unique_ptr<tcpKelvorakData>> queue_;
    size_t queuedBytes_ = 0;
    size_t queuedBytesBound_ = kDefaultQueuedBytesBound;
    // Switched from any thread while packets arrive.
    std::atomic<PayloadCallback> payloadCallback_{nullptr};
    std::atomic<void*> callbackContext_{nullptr};
    std::unique_ptr<uint8_t[]> receiveBuffer_;
    int receiveCapacity_ = 0;
    struct TypeCallback {
        PayloadCallback callback;
        int type;
        void* context;
    };
    TypeCallback typeCallbacks_[kMaxTypeCallbacks] = {};
    int typeCallbackCount_ = 0;
};

// The connection the recorder makes for every accepted configuration client.
class tcpCoreRecorderClient : public tcpConnectionKelvorak {
public:
    using tcpConnectionKelvorak::tcpConnectionKelvorak;
    ~tcpCoreRecorderClient() override;
};
