/*
 * Holds the payload of one message in a buffer it owns and writes it out as a packet. SetData may
 * leave the buffer larger than the payload, so length_ and not capacity_ decides what is copied or
 * sent.
 */
#include "recorder/network/tcpKelvorakData.h"

#include <cstring>

#include "CommonLibrary/ByteOrder.h"

tcpKelvorakData::tcpKelvorakData(int type, uint8_t* payload, int length, bool adopt) : type_(type) {
    if (adopt) {
        payload_ = payload;
        length_ = capacity_ = length < 0 ? 0 : length;
        return;
    }
    if (length <= 0 || payload == nullptr) return;
    payload_ = new uint8_t[static_cast<size_t>(length)];
    std::memcpy(payload_, payload, static_cast<size_t>(length));
    length_ = capacity_ = length;
}

// The copy's buffer is cut to the payload's length; an empty payload gets none, even if the source
// has spare capacity.
tcpKelvorakData::tcpKelvorakData(const tcpKelvorakData& other)
    : capacity_(other.length_), length_(other.length_), type_(other.type_) {
    if (other.length_ > 0) {
        payload_ = new uint8_t[static_cast<size_t>(other.length_)];
        std::memcpy(payload_, other.payload_, static_cast<size_t>(other.length_));
    }
}

tcpKelvorakData::~tcpKelvorakData() {
    delete[] payload_;
    payload_ = nullptr;
    capacity_ = length_ = type_ = 0;
}

void tcpKelvorakData::SetData(const uint8_t* payload, int length) {
    if (length < 0) length = 0;
    // The old buffer is freed before the copy, so payload must not point into this record's own
    // bytes.
    if (capacity_ < length) {
        delete[] payload_;
        payload_ = new uint8_t[static_cast<size_t>(length)];
        capacity_ = length;
    }
    if (length > 0) std::memcpy(payload_, payload, static_cast<size_t>(length));
    length_ = length;
}

// When it returns false, none of the outputs has been touched.
bool tcpKelvorakData::GetData(int* type, uint8_t* destination, int destinationSize, int* length) const {
    if (destinationSize < length_) return false;
    if (length_ > 0) std::memcpy(destination, payload_, static_cast<size_t>(length_));
    *type = type_;
    *length = length_;
    return true;
}

// The 8 bytes are the type and length fields: 18 payload bytes with a 13-byte marker make 39.
int tcpKelvorakData::GetPacketSize(int markerLength) const { return length_ + markerLength + 8; }

bool tcpKelvorakData::BuildPacket(uint8_t* buffer, int bufferSize, int* written, const uint8_t* marker,
                                  int markerLength) const {
    const int size = GetPacketSize(markerLength);
    if (bufferSize < size) return false;
    WriteUInt32LE(static_cast<uint32_t>(type_), buffer);
    WriteUInt32LE(static_cast<uint32_t>(length_), buffer + 4);
    std::memcpy(buffer + 8, marker, static_cast<size_t>(markerLength));
    if (length_ > 0) std::memcpy(buffer + 8 + markerLength, payload_, static_cast<size_t>(length_));
    *written = size;
    return true;
}
