#pragma once
#include <string>

#include "CommonLibrary/serialization/XmlPacker.h"

// The packer of one stored annotation: the root element (named at
// construction; callers use "annotation") is the annotation itself. The field
// "event" of a string or chars put is the element's text; every other field is
// an attribute of the root, in the order of its first put. A get of an
// attribute removes it, so each field reads once. The document operations are
// XmlPacker's.
class KelvorakAnnotationsPacker : public XmlPacker {
public:
    explicit KelvorakAnnotationsPacker(std::string name = "annotation");

    bool CreatePacker(ObjectPacker** out, std::string name) override;

    void PutChar(std::string name, char value) override;
    void PutBool(std::string name, bool value) override;
    void PutInt(std::string name, int32_t value) override;
    void PutUInt(std::string name, uint32_t value) override;
    void PutLong(std::string name, int32_t value) override;
    void PutDouble(std::string name, double value) override;
    void PutChars(std::string name, const char* text, int length) override;
    void PutString(std::string name, std::string value) override;

    bool GetBool(std::string name, bool* value) override;
    bool GetUInt(std::string name, uint32_t* value) override;
    bool GetInt(std::string name, int32_t* value) override;
    bool GetLong(std::string name, int32_t* value) override;
    bool GetDouble(std::string name, double* value) override;
    // A text longer than capacity - 1 is cut to fit.
    bool GetChars(std::string name, char* buffer, int capacity, int* length) override;
    bool GetString(std::string name, std::string* value) override;

private:
    void SetAttribute(const std::string& name, const std::string& value);
    void AppendEventText(const std::string& text);
    // The attribute's text, removed from the root; false when absent.
    bool TakeAttribute(const std::string& name, std::string* value);
    // The root's text (its first child, when that is text); false when none.
    bool EventText(std::string* value);
};
