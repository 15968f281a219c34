#pragma once
#include <cstdint>

// A growable byte buffer that carries packed documents between packers, files
// and sockets. Growth is exact: the capacity becomes the length in use plus the
// bytes asked for, never more. Values are appended little-endian.
// Sizes are 32-bit: a request that would pass INT32_MAX bytes is refused.
class RawMessage {
public:
    RawMessage() = default;
    explicit RawMessage(int32_t capacity);
    RawMessage(const void* bytes, int32_t count);
    ~RawMessage();
    RawMessage(const RawMessage&) = delete;
    RawMessage& operator=(const RawMessage&) = delete;
    RawMessage(RawMessage&& other) noexcept;
    RawMessage& operator=(RawMessage&& other) noexcept;

    // Makes room for n more bytes; false (buffer unchanged) when it cannot.
    bool EnsureAllocation(int32_t n);
    bool Append(const void* bytes, int32_t n);
    bool AppendInt32(int32_t value);
    bool AppendChar(char value);
    bool AppendBool(bool value);
    bool AppendDouble(double value);

    // Length 0 and the whole storage zero-filled.
    void Clear();
    // Length 0, storage untouched.
    void Rewind();

    // The first byte; valid until the buffer grows or is destroyed. Null when
    // the buffer has no storage.
    uint8_t* GetData() const { return data_; }
    int32_t GetLength() const { return length_; }
    int32_t GetCapacity() const { return capacity_; }

private:
    uint8_t* data_ = nullptr;
    int32_t capacity_ = 0;
    int32_t length_ = 0;
};
