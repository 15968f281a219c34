/*
 * Adds packet framing to tcpConnection: a little-endian 32-bit type, a little-endian 32-bit
 * length, the marker bytes, then the payload. On the receive thread, ReceivePacket reads the
 * header and passes the payload to the general callback if one is set, otherwise to the first
 * registered callback for its type, otherwise to a locked queue that the owner empties with
 * PopPacket. Outgoing messages are built whole in one buffer before they are sent.
 */
#include "recorder/network/tcpConnectionKelvorak.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "CommonLibrary/ByteOrder.h"
#include "platform/fmt/c_format.h"

namespace {
constexpr uint8_t kMarker[tcpConnectionKelvorak::kMarkerLength] = {0xCC, 0xCC, 0xCC, 0xCC, 'K', 'E', 'L',
                                                                    '-',  'V',  'O',  'R',  'A', 'K'};
}

tcpConnectionKelvorak::tcpConnectionKelvorak(plat::msg::TargetId owner, uint32_t dataMessage,
                                             uint32_t errorMessage, uint32_t closedMessage)
    : tcpConnection(owner, dataMessage, errorMessage, closedMessage),
      IAmLoggable("tcpConnectionKelvorak") {
    // Both directions depend on markerLength_: it sets how many header bytes are read and how
    // packets are framed for sending.
    BuildPacketMarker(marker_, sizeof marker_, &markerLength_);
}

tcpConnectionKelvorak::~tcpConnectionKelvorak() {
    // The receive thread uses the queue and the buffer: it ends first.
    Close();
    RemoveAllPackets();
}

// Ends the receive thread while the object is still whole; the base destructor's Close then finds
// it already joined.
tcpCoreRecorderClient::~tcpCoreRecorderClient() { Close(); }

void tcpConnectionKelvorak::BuildPacketMarker(uint8_t* buffer, int bufferSize, int* length) {
    if (buffer == nullptr || bufferSize < kMarkerLength) return;
    std::memcpy(buffer, kMarker, kMarkerLength);
    *length = kMarkerLength;
}

int tcpConnectionKelvorak::ReceivePacket() {
    uint8_t header[kHeaderLength];
    const int headerLength = 8 + markerLength_;
    int got = 0;
    // The first read may bring only part of the header: with 5 of 21 bytes in, the second call
    // reads the other 16. With all 21 in, it has nothing to read and succeeds at once.
    if (ReceiveUnitStart(header, headerLength, &got) != 0 ||
        ReceiveExactly(header + got, headerLength - got) != 0) {
        return EndedBy("a packet header");
    }
    const int type = static_cast<int>(ReadUInt32LE(header, 0));
    // Kept unsigned until the bound is checked, so 0xFFFFFFFF is refused as too large instead of
    // becoming -1. The largest length accepted is 999,999.
    const uint32_t length = ReadUInt32LE(header, 4);
    // The marker bytes are read and not compared: peers may send any.
    if (length >= static_cast<uint32_t>(kMaxPayload)) {
        LogError(plat::Format("*** ERROR: tcpConnectionKelvorak, Invalid payload size=%u, type=%d from %s",
                              length, type, GetPeerAddress().c_str()));
        return kShutdownCode;
    }
    // Looked up for each packet, so a switch of mode takes effect at a packet boundary. A general
    // callback also bypasses the per-type table.
    return payloadCallback_.load() != nullptr ? DoProcessPayload_ToCallback(static_cast<int>(length), type)
                                       : ReceivePayload(static_cast<int>(length), type);
}

int tcpConnectionKelvorak::EndedBy(const char* what) {
    // The reason is empty when the peer ended the connection or the socket was woken; those
    // endings are not logged here.
    const std::string reason = GetTimeoutReason();
    if (!reason.empty()) {
        LogError(plat::Format("*** ERROR: tcpConnectionKelvorak, %s from %s did not arrive (%s); connection closed",
                              what, GetPeerAddress().c_str(), reason.c_str()));
    }
    return kShutdownCode;
}

bool tcpConnectionKelvorak::ReceiveGrowing(std::unique_ptr<uint8_t[]>* buffer, int* capacity, int length) {
    // The buffer grows as the bytes arrive, so a peer that announces a large
    // payload and sends little holds little memory.
    int done = 0;
    while (done < length) {
        if (done == *capacity) {
            // For a payload of 200,000 bytes the capacity goes 65,536, then 131,072, then 200,000.
            const int next = std::min(length, std::max(kFirstPayloadChunk, *capacity * 2));
            std::unique_ptr<uint8_t[]> grown(new uint8_t[static_cast<size_t>(next)]);
            if (done > 0) std::memcpy(grown.get(), buffer->get(), static_cast<size_t>(done));
            *buffer = std::move(grown);
            *capacity = next;
        }
        // A reused buffer can be larger than this payload, so the length must cap the read: with a
        // capacity of 65,536 and a length of 100, reading more would swallow the start of the next
        // packet.
        const int step = std::min(length, *capacity) - done;
        if (ReceiveExactly(buffer->get() + done, step) != 0) return false;
        done += step;
    }
    return true;
}

int tcpConnectionKelvorak::ReceivePayload(int length, int type) {
    if (length < 0 || length >= kMaxPayload) return kShutdownCode;
    std::unique_ptr<uint8_t[]> payload;
    int capacity = 0;
    // An empty payload allocates nothing, so callbacks and the queue get a null pointer with
    // length 0.
    if (length > 0 && !ReceiveGrowing(&payload, &capacity, length)) return EndedBy("a payload");
    // The first match in order of registration wins. Type 0 never matches and goes to the queue.
    // The payload is freed after the callback returns.
    for (int i = 0; i < typeCallbackCount_; ++i) {
        if (type != 0 && typeCallbacks_[i].type == type) {
            typeCallbacks_[i].callback(payload.get(), length, type, typeCallbacks_[i].context, this);
            return 0;
        }
    }
    {
        plat::MutexLock lock(queueLock_);
        // A payload that exactly fills the bound is still taken. The lock is released before
        // OnPacketReceived takes it again; a PopPacket in between can only lower the total.
        if (queuedBytes_ + static_cast<size_t>(length) > queuedBytesBound_) {
            LogError(plat::Format("*** ERROR: tcpConnectionKelvorak, %s has %zu bytes waiting; connection "
                                  "closed",
                                  GetPeerAddress().c_str(), queuedBytes_ + static_cast<size_t>(length)));
            return kShutdownCode;
        }
    }
    // Ownership passes with release, and OnPacketReceived frees the bytes itself if it drops the
    // packet. Its answer is ignored, so a full queue loses the packet but keeps the connection.
    OnPacketReceived(type, payload.release(), length);
    return 0;
}

bool tcpConnectionKelvorak::OnPacketReceived(int type, uint8_t* payload, int length) {
    {
        plat::MutexLock lock(queueLock_);
        if (static_cast<int>(queue_.size()) >= kQueueBound) {
            delete[] payload;
            return false;
        }
        queue_.push_back(std::make_unique<tcpKelvorakData>(type, payload, length, true));
        queuedBytes_ += static_cast<size_t>(length < 0 ? 0 : length);
    }
    // Posted after the packet is queued and the lock released, so an owner that reacts at once
    // finds it and does not wait on this thread.
    PostToOwner(DataMessage(), GetConnectionId(), 0);
    return true;
}

int tcpConnectionKelvorak::DoProcessPayload_ToCallback(int length, int type) {
    if (length < 0 || length >= kMaxPayload) {
        Log(plat::Format("*** ERROR: tcpConnectionKelvorak::DoProcessPayload_ToCallback(), Invalid payload "
                         "size=%d, type=%d",
                         length, type),
            LogTypeDiagnostic);
        return kShutdownCode;
    }
    // The buffer is kept between packets, so the next one overwrites the bytes the callback was
    // given.
    if (length > 0 && !ReceiveGrowing(&receiveBuffer_, &receiveCapacity_, length)) return EndedBy("a payload");
    // Loaded again because the callback may have been cleared while the payload arrived. The bytes
    // have been read by then, so the stream stays in step and the payload is merely dropped.
    const PayloadCallback callback = payloadCallback_.load();
    if (callback != nullptr) callback(receiveBuffer_.get(), length, type, callbackContext_.load(), this);
    return 0;
}

tcpKelvorakData* tcpConnectionKelvorak::PopPacket() {
    plat::MutexLock lock(queueLock_);
    if (queue_.empty()) return nullptr;
    tcpKelvorakData* out = queue_.front().release();
    queue_.pop_front();
    // Taking a packet makes room again under the byte bound that ReceivePayload checks.
    queuedBytes_ -= static_cast<size_t>(out->GetLength());
    return out;
}

void tcpConnectionKelvorak::RemoveAllPackets() {
    plat::MutexLock lock(queueLock_);
    // Data messages already posted are not withdrawn, so the owner must expect PopPacket to return
    // null for them.
    queue_.clear();
    queuedBytes_ = 0;
}

size_t tcpConnectionKelvorak::QueuedBytes() {
    plat::MutexLock lock(queueLock_);
    return queuedBytes_;
}

void tcpConnectionKelvorak::SetPayloadCallback(PayloadCallback callback, void* context) {
    // The context first: a receive that sees the new callback sees its context.
    callbackContext_.store(context);
    payloadCallback_.store(callback);
}

void tcpConnectionKelvorak::RegisterPacketCallback(PayloadCallback callback, int type, void* context) {
    // The receive thread reads this table without a lock, which is why registration has to be
    // finished before it starts.
    if (typeCallbackCount_ >= kMaxTypeCallbacks) return;
    typeCallbacks_[typeCallbackCount_++] = TypeCallback{callback, type, context};
}

int tcpConnectionKelvorak::SendKelvorakData(tcpKelvorakData* message, bool verbose) {
    if (message == nullptr) return 0;
    if (verbose) {
        Log(plat::Format("***** SendKelvorakData(), size=%d, type=%d", message->GetLength(), message->GetType()),
            LogTypeDiagnostic);
    }
    const int size = message->GetPacketSize(markerLength_);
    if (size < 1) {
        if (verbose) Log("***** SendKelvorakData(), Size of packet invalid!!!", LogTypeDiagnostic);
        return 0;
    }
    std::vector<uint8_t> packet(static_cast<size_t>(size));
    int written = 0;
    if (!message->BuildPacket(packet.data(), size, &written, marker_, markerLength_)) {
        if (verbose) Log("***** SendKelvorakData(), SEND FAILED!", LogTypeDiagnostic);
        return 0;
    }
    // One call means one hold of the send lock, so packets sent from several threads cannot mix on
    // the wire.
    const int sent = SendBuffer(reinterpret_cast<const char*>(packet.data()), written);
    if (verbose) {
        Log(plat::Format("***** SendKelvorakData(), SEND SUCCESSFUL! %d bytes sent", sent), LogTypeDiagnostic);
    }
    return sent;
}

int tcpConnectionKelvorak::SendPacketOnSocket(plat::net::Socket* socket, tcpKelvorakData* message) {
    if (socket == nullptr || message == nullptr) return 0;
    uint8_t marker[kMarkerLength];
    int markerLength = 0;
    // A static function has no marker_ member to use, so the marker is built here for each call.
    BuildPacketMarker(marker, sizeof marker, &markerLength);
    const int size = message->GetPacketSize(markerLength);
    std::vector<uint8_t> packet(static_cast<size_t>(size));
    int written = 0;
    if (!message->BuildPacket(packet.data(), size, &written, marker, markerLength)) return 0;
    // The result may be less than the packet's size, and the cause is not reported. With no lock
    // held, the caller must keep other senders off this socket.
    return SendAll(socket, reinterpret_cast<const char*>(packet.data()), written, nullptr, nullptr);
}
