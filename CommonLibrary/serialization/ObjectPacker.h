#pragma once
#include <cstdint>
#include <string>

#include "CommonLibrary/serialization/RawMessage.h"

// Typed field writer and reader behind every stored or transmitted record.
// Field operations take the field name first. A get returns true when the
// value was read and false when the field is missing or the document is
// exhausted. The two 32-bit kinds are stored alike, so a field put as int
// reads back as unsigned and the other way round. A `long` field is 32 bits.
//
// The virtual operations keep the order of the packer interface the stored
// formats were designed with: puts run int before unsigned, gets unsigned
// before int.
class ObjectPacker {
public:
    // An empty name becomes "unlabled_element".
    explicit ObjectPacker(std::string elementName);
    virtual ~ObjectPacker();
    ObjectPacker(const ObjectPacker&) = delete;
    ObjectPacker& operator=(const ObjectPacker&) = delete;

    // A new empty packer of the same kind named name, owned by the caller.
    virtual bool CreatePacker(ObjectPacker** out, std::string name) = 0;
    // Drops the content; a non-empty name also renames the packer.
    virtual void Reset(std::string name) = 0;
    virtual void LoadFromBuffer(RawMessage* buffer) = 0;
    // A new buffer holding the packed document, owned by the caller; null when
    // there is nothing to save.
    virtual RawMessage* SaveToBuffer() = 0;
    virtual bool SaveToFile(std::string path) = 0;
    virtual bool LoadFromFile(std::string path) = 0;

    virtual void PutChar(std::string name, char value) = 0;
    virtual void PutBool(std::string name, bool value) = 0;
    virtual void PutInt(std::string name, int32_t value) = 0;
    virtual void PutUInt(std::string name, uint32_t value) = 0;
    virtual void PutLong(std::string name, int32_t value) = 0;
    virtual void PutDouble(std::string name, double value) = 0;
    virtual void PutChars(std::string name, const char* text, int length) = 0;
    virtual void PutString(std::string name, std::string value) = 0;
    // Nests a document made by another packer's SaveToBuffer; the buffer stays
    // the caller's.
    virtual void PutPacked(std::string name, RawMessage* packed) = 0;

    virtual bool GetChar(std::string name, char* value) = 0;
    virtual bool GetBool(std::string name, bool* value) = 0;
    virtual bool GetUInt(std::string name, uint32_t* value) = 0;
    virtual bool GetInt(std::string name, int32_t* value) = 0;
    virtual bool GetLong(std::string name, int32_t* value) = 0;
    virtual bool GetDouble(std::string name, double* value) = 0;
    // Never writes more than capacity bytes, the terminating zero included.
    virtual bool GetChars(std::string name, char* buffer, int capacity, int* length) = 0;
    virtual bool GetString(std::string name, std::string* value) = 0;
    // Appends the nested document's bytes to out.
    virtual bool GetPacked(std::string name, RawMessage* out) = 0;

    std::string GetElementName() const { return elementName_; }

protected:
    void Rename(std::string name);

private:
    std::string elementName_;
};
