#pragma once
#include <cstdint>

// One framed TCP message: its type and payload. The wire form is
//   offset 0  u32 LE type
//   offset 4  u32 LE payload length
//   offset 8  the marker (KelvorakPacketMarker, 13 bytes)
//   offset 21 the payload
// so an empty payload gives a 21-byte packet.
class tcpKelvorakData {
public:
    // With adopt the record keeps payload (allocated with new[]) and frees
    // it; otherwise it copies length bytes. A negative length is stored as 0
    // with no buffer.
    tcpKelvorakData(int type, uint8_t* payload, int length, bool adopt);
    tcpKelvorakData(const tcpKelvorakData& other);
    tcpKelvorakData& operator=(const tcpKelvorakData&) = delete;
    virtual ~tcpKelvorakData();

    int GetType() const { return type_; }
    int GetLength() const { return length_; }
    const uint8_t* GetPayload() const { return payload_; }

    // Replaces the bytes; reallocates only when the capacity is too small.
    void SetData(const uint8_t* payload, int length);
    // False when destinationSize is smaller than the length.
    bool GetData(int* type, uint8_t* destination, int destinationSize, int* length) const;
    // Payload length + markerLength + 8.
    int GetPacketSize(int markerLength) const;
    // Writes the packet; false when bufferSize is smaller than the packet.
    bool BuildPacket(uint8_t* buffer, int bufferSize, int* written, const uint8_t* marker,
                     int markerLength) const;

private:
    uint8_t* payload_ = nullptr;
    int capacity_ = 0;
    int length_ = 0;
    int type_ = 0;
};
