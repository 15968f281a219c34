#pragma once
#include <string>

// One package of the package socket. A typed package holds the whole wire
// form: type and payload length as little-endian 32-bit integers, the
// payload, and one zero byte after it; a raw package holds bytes as given
// (type -1). Copies copy the bytes.
class CSocketPackage {
public:
    // A typed package (data may be null for size 0; a negative size is 0).
    CSocketPackage(int type, int size, const char* data);
    // A raw package.
    CSocketPackage(int size, const char* data);
    // A typed package whose payload is the text's characters.
    CSocketPackage(int type, const std::string& text);
    CSocketPackage(const CSocketPackage& other);
    CSocketPackage& operator=(const CSocketPackage& other);
    virtual ~CSocketPackage();

    // The payload of a typed package (past the 8 header bytes).
    char* GetBuffer() const { return buffer_ + 8; }
    int GetCompletePacketSize() const { return size_ + 8; }
    char* GetCompletePacket() const { return buffer_; }
    char* GetRawBuffer() const { return buffer_; }
    int GetBufferSize() const { return size_; }
    int GetRawSize() const { return size_; }
    int GetType() const { return type_; }
    bool IsRaw() const { return type_ == -1; }

private:
    // Bytes the buffer holds.
    int Allocated() const { return type_ == -1 ? size_ : size_ + 9; }

    char* buffer_ = nullptr;
    int size_ = 0;
    int type_ = -1;
};

// A plain owned byte buffer; copies copy the bytes.
class cSocketData {
public:
    cSocketData(const char* data, int length);
    cSocketData(const cSocketData& other);
    cSocketData& operator=(const cSocketData& other);
    ~cSocketData();

    char* buffer = nullptr;
    int length = 0;
};
