#pragma once
#include "CommonLibrary/serialization/ObjectPacker.h"

// The compact packer: fields laid one after another as [int32 LE length][bytes],
// without names; writer and reader agree on the order alone. It carries the
// meeting application's audio messages and typed network requests, so it
// reads untrusted bytes: a get whose field is truncated, has a negative
// length or does not fit its destination fails, and no get ever reads past
// the content.
class RawAsciiPacker : public ObjectPacker {
public:
    explicit RawAsciiPacker(std::string name = "");

    bool CreatePacker(ObjectPacker** out, std::string name) override;
    void Reset(std::string name) override;
    void LoadFromBuffer(RawMessage* buffer) override;
    // Never null: an empty stream gives an empty buffer.
    RawMessage* SaveToBuffer() override;
    // Replaces the file atomically; false unless every byte was written. An
    // empty packer never replaces a non-empty file.
    bool SaveToFile(std::string path) override;
    bool LoadFromFile(std::string path) override;

    void PutChar(std::string name, char value) override;
    void PutBool(std::string name, bool value) override;
    void PutInt(std::string name, int32_t value) override;
    void PutUInt(std::string name, uint32_t value) override;
    void PutLong(std::string name, int32_t value) override;
    void PutDouble(std::string name, double value) override;
    void PutChars(std::string name, const char* text, int length) override;
    void PutString(std::string name, std::string value) override;
    void PutPacked(std::string name, RawMessage* packed) override;

    bool GetChar(std::string name, char* value) override;
    bool GetBool(std::string name, bool* value) override;
    bool GetUInt(std::string name, uint32_t* value) override;
    bool GetInt(std::string name, int32_t* value) override;
    bool GetLong(std::string name, int32_t* value) override;
    bool GetDouble(std::string name, double* value) override;
    bool GetChars(std::string name, char* buffer, int capacity, int* length) override;
    bool GetString(std::string name, std::string* value) override;
    bool GetPacked(std::string name, RawMessage* out) override;

    bool HasMoreData() const { return readPosition_ < content_.GetLength(); }
    int32_t GetReadPosition() const { return readPosition_; }

private:
    static constexpr int32_t kInitialCapacity = 10000;

    void PutField(const void* bytes, int32_t length);
    // The next field's value: its start and length. False, with the read
    // position moved to the end, when the field is malformed; false and
    // nothing moved when no data is left.
    bool NextField(const uint8_t** value, int32_t* length);
    // Reads a field whose value must be exactly size bytes.
    bool GetFixed(void* destination, int32_t size);

    RawMessage content_{kInitialCapacity};
    int32_t readPosition_ = 0;
};
