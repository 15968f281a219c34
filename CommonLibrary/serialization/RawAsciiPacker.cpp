/*
 * Stores fields as a plain run of length-prefixed values in one RawMessage and reads them back
 * from the front. The puts reduce their value to bytes and pass them to PutField, which appends at
 * the end of the content. The gets go through NextField, directly or by way of GetFixed, and move
 * readPosition_ forward past the field they take. Names are ignored, so gets must be called in the
 * order of the puts. Resetting or loading puts the read position back to the start.
 */
#include "CommonLibrary/serialization/RawAsciiPacker.h"

#include <cstring>

#include "platform/fs/fs.h"

namespace {

// Shifting the value instead of copying its memory makes the stored bytes the same on any host:
// 258 in 4 bytes gives 02 01 00 00.
void ToLittleEndian(uint64_t value, uint8_t* out, int size) {
    for (int i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t FromLittleEndian(const uint8_t* in, int size) {
    uint64_t value = 0;
    // Each byte is widened before the shift, since shifting a 32-bit int by 32 or more is
    // undefined.
    for (int i = 0; i < size; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

}  // namespace

RawAsciiPacker::RawAsciiPacker(std::string name) : ObjectPacker(std::move(name)) {}

bool RawAsciiPacker::CreatePacker(ObjectPacker** out, std::string name) {
    *out = new RawAsciiPacker(std::move(name));
    return true;
}

void RawAsciiPacker::Reset(std::string name) {
    Rename(std::move(name));
    // Rewind keeps the storage, so a reused packer does not have to allocate again for content of
    // the same size.
    content_.Rewind();
    readPosition_ = 0;
}

void RawAsciiPacker::LoadFromBuffer(RawMessage* buffer) {
    // The empty name makes Rename do nothing, so loading replaces the content and keeps the
    // element name.
    Reset("");
    if (buffer != nullptr) content_.Append(buffer->GetData(), buffer->GetLength());
}

RawMessage* RawAsciiPacker::SaveToBuffer() {
    auto* copy = new RawMessage();
    copy->Append(content_.GetData(), content_.GetLength());
    return copy;
}

bool RawAsciiPacker::SaveToFile(std::string path) {
    if (content_.GetLength() == 0) {
        uint64_t size = 0;
        // A missing file or one of size 0 passes this test, and an empty file is then written.
        if (plat::fs::FileSize(path, &size) && size > 0) return false;
    }
    return plat::fs::ReplaceFileAtomically(path, content_.GetData(),
                                           static_cast<size_t>(content_.GetLength()));
}

bool RawAsciiPacker::LoadFromFile(std::string path) {
    std::string bytes;
    if (!plat::fs::ReadFile(path, &bytes) || bytes.empty()) return false;
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) return false;
    // The old content is dropped after the file has been read and its size accepted, so a failure
    // up to here leaves the packer as it was.
    Reset("");
    return content_.Append(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void RawAsciiPacker::PutField(const void* bytes, int32_t length) {
    if (length < 0) length = 0;
    // A field too long for a 32-bit stream is dropped before its size is added up.
    if (length > INT32_MAX - 4) return;
    // Reserving prefix and value together means neither append below has to grow the buffer; a
    // prefix without its value would shift every later field.
    if (!content_.EnsureAllocation(4 + length)) return;  // the field is written whole or not at all
    content_.AppendInt32(length);
    content_.Append(bytes, length);
}

void RawAsciiPacker::PutChar(std::string, char value) { PutField(&value, 1); }

void RawAsciiPacker::PutBool(std::string, bool value) {
    const uint8_t b = value ? 1 : 0;
    PutField(&b, 1);
}

// Writes 8 bytes in total: the value 1 becomes 04 00 00 00 01 00 00 00.
void RawAsciiPacker::PutInt(std::string, int32_t value) {
    uint8_t le[4];
    ToLittleEndian(static_cast<uint32_t>(value), le, 4);
    PutField(le, 4);
}

void RawAsciiPacker::PutUInt(std::string name, uint32_t value) {
    PutInt(std::move(name), static_cast<int32_t>(value));
}

void RawAsciiPacker::PutLong(std::string name, int32_t value) { PutInt(std::move(name), value); }

void RawAsciiPacker::PutDouble(std::string, double value) {
    uint64_t bits;
    // Copies the bit pattern, so the exact double, NaN payloads included, is what gets stored.
    std::memcpy(&bits, &value, 8);
    uint8_t le[8];
    ToLittleEndian(bits, le, 8);
    PutField(le, 8);
}

void RawAsciiPacker::PutChars(std::string, const char* text, int length) {
    if (text == nullptr || length < 0) length = 0;
    PutField(text, length);
}

void RawAsciiPacker::PutString(std::string, std::string value) {
    if (value.size() > static_cast<size_t>(INT32_MAX - 4)) return;
    PutField(value.data(), static_cast<int32_t>(value.size()));
}

void RawAsciiPacker::PutPacked(std::string, RawMessage* packed) {
    if (packed == nullptr) {
        // An empty field still takes its place in the order, so the reader's later gets stay
        // aligned.
        PutField(nullptr, 0);
        return;
    }
    PutField(packed->GetData(), packed->GetLength());
}

bool RawAsciiPacker::NextField(const uint8_t** value, int32_t* length) {
    if (!HasMoreData()) return false;
    const int32_t end = content_.GetLength();
    const uint8_t* data = content_.GetData();
    if (end - readPosition_ < 4) {
        // Going to the end makes all later gets fail too, since the start of the next field can no
        // longer be known.
        readPosition_ = end;
        return false;
    }
    const auto stored = static_cast<int32_t>(static_cast<uint32_t>(FromLittleEndian(data + readPosition_, 4)));
    const int32_t valueStart = readPosition_ + 4;
    // Compares with the bytes left instead of adding stored to valueStart, which could overflow.
    // With 8 bytes of content and position 0, valueStart is 4 and 4 bytes are left: a length of 4
    // is accepted and moves the position to 8, a length of 5 is refused.
    if (stored < 0 || stored > end - valueStart) {
        readPosition_ = end;
        return false;
    }
    *value = data + valueStart;
    *length = stored;
    readPosition_ = valueStart + stored;
    return true;
}

bool RawAsciiPacker::GetFixed(void* destination, int32_t size) {
    const uint8_t* value = nullptr;
    int32_t length = 0;
    if (!NextField(&value, &length)) return false;
    // The field is already consumed here, so a size mismatch leaves the destination untouched and
    // the next get reads the following field.
    if (length != size) return false;
    std::memcpy(destination, value, static_cast<size_t>(size));
    return true;
}

bool RawAsciiPacker::GetChar(std::string, char* value) { return GetFixed(value, 1); }

bool RawAsciiPacker::GetBool(std::string, bool* value) {
    uint8_t b = 0;
    if (!GetFixed(&b, 1)) return false;
    *value = b != 0;
    return true;
}

bool RawAsciiPacker::GetUInt(std::string, uint32_t* value) {
    uint8_t le[4];
    if (!GetFixed(le, 4)) return false;
    *value = static_cast<uint32_t>(FromLittleEndian(le, 4));
    return true;
}

bool RawAsciiPacker::GetInt(std::string name, int32_t* value) {
    uint32_t u = 0;
    if (!GetUInt(std::move(name), &u)) return false;
    *value = static_cast<int32_t>(u);
    return true;
}

bool RawAsciiPacker::GetLong(std::string name, int32_t* value) { return GetInt(std::move(name), value); }

bool RawAsciiPacker::GetDouble(std::string, double* value) {
    uint8_t le[8];
    if (!GetFixed(le, 8)) return false;
    const uint64_t bits = FromLittleEndian(le, 8);
    std::memcpy(value, &bits, 8);
    return true;
}

bool RawAsciiPacker::GetChars(std::string, char* buffer, int capacity, int* length) {
    // Zeroing first leaves an empty string when the get fails, and supplies the terminator for the
    // copy below.
    if (buffer != nullptr && capacity > 0) std::memset(buffer, 0, static_cast<size_t>(capacity));
    const uint8_t* value = nullptr;
    int32_t stored = 0;
    if (!NextField(&value, &stored)) return false;
    if (buffer != nullptr && capacity > 0) {
        // Copy up to the value's first zero byte, leaving room for the terminator.
        const auto* zero = static_cast<const uint8_t*>(std::memchr(value, 0, static_cast<size_t>(stored)));
        int32_t text = zero ? static_cast<int32_t>(zero - value) : stored;
        if (text > capacity - 1) text = capacity - 1;
        std::memcpy(buffer, value, static_cast<size_t>(text));
    }
    // Reports the stored length, not the copied one: "hello" read with capacity 4 gives "hel" and
    // length 5, which lets the caller notice the cut.
    if (length != nullptr) *length = stored;
    return true;
}

bool RawAsciiPacker::GetString(std::string, std::string* value) {
    value->clear();
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    if (!NextField(&bytes, &length)) return false;
    // Takes the length from the field, so zero bytes inside the string are kept.
    value->assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    return true;
}

bool RawAsciiPacker::GetPacked(std::string, RawMessage* out) {
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    if (!NextField(&bytes, &length)) return false;
    // The field is consumed even when out is missing or cannot take it.
    return out != nullptr && out->Append(bytes, length);
}
