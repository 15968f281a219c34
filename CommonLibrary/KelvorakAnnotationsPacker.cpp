/*
 * Turns typed puts and gets into text on a single TinyXML root element. The puts format their
 * value and hand it to SetAttribute or AppendEventText; the gets fetch text through TakeAttribute
 * or EventText and convert it back. Without a root the puts do nothing. A numeric or bool get that
 * finds no attribute returns false and leaves the caller's value as it was.
 */
#include "CommonLibrary/KelvorakAnnotationsPacker.h"

#include <algorithm>
#include <cstring>

#include <tinyxml.h>

#include "platform/fmt/c_format.h"

namespace {
constexpr const char* kEvent = "event";
}  // namespace

KelvorakAnnotationsPacker::KelvorakAnnotationsPacker(std::string name)
    : XmlPacker(std::move(name)) {}

bool KelvorakAnnotationsPacker::CreatePacker(ObjectPacker** out, std::string name) {
    if (out == nullptr) return false;
    *out = new KelvorakAnnotationsPacker(std::move(name));
    return true;
}

void KelvorakAnnotationsPacker::SetAttribute(const std::string& name, const std::string& value) {
    TiXmlElement* root = GetRoot();
    // A repeated put of a name replaces the value and keeps the attribute's place in the order.
    if (root != nullptr) root->SetAttribute(name, value);
}

void KelvorakAnnotationsPacker::AppendEventText(const std::string& text) {
    TiXmlElement* root = GetRoot();
    // LinkEndChild passes ownership of the text node to the root, so the node is created only once
    // a root is known to exist.
    if (root != nullptr) root->LinkEndChild(new TiXmlText(text));
}

void KelvorakAnnotationsPacker::PutChar(std::string name, char value) {
    // A NUL becomes an empty attribute instead of a string holding one zero byte.
    SetAttribute(name, value == '\0' ? std::string() : std::string(1, value));
}
void KelvorakAnnotationsPacker::PutBool(std::string name, bool value) {
    SetAttribute(name, value ? "1" : "0");
}
void KelvorakAnnotationsPacker::PutInt(std::string name, int32_t value) {
    SetAttribute(name, plat::Format("%d", static_cast<int>(value)));
}
void KelvorakAnnotationsPacker::PutUInt(std::string name, uint32_t value) {
    // Values above 2147483647 are written as negative numbers: 4294967295 is stored as "-1", and
    // the cast in GetUInt turns -1 back into 4294967295.
    SetAttribute(name, plat::Format("%d", static_cast<int>(static_cast<int32_t>(value))));
}
void KelvorakAnnotationsPacker::PutLong(std::string name, int32_t value) {
    SetAttribute(name, plat::Format("%d", static_cast<int>(value)));
}
void KelvorakAnnotationsPacker::PutDouble(std::string name, double value) {
    // Keeps six decimals, so 0.1234567 is stored as "0.123457".
    SetAttribute(name, plat::Format("%f", value));
}
// The length argument is ignored: text must end in a NUL, and a null pointer is stored as an empty
// value.
void KelvorakAnnotationsPacker::PutChars(std::string name, const char* text, int) {
    const std::string value = text != nullptr ? std::string(text) : std::string();
    if (name == kEvent) {
        AppendEventText(value);
    } else {
        SetAttribute(name, value);
    }
}
void KelvorakAnnotationsPacker::PutString(std::string name, std::string value) {
    if (name == kEvent) {
        AppendEventText(value);
    } else {
        SetAttribute(name, value);
    }
}

bool KelvorakAnnotationsPacker::TakeAttribute(const std::string& name, std::string* value) {
    TiXmlElement* root = GetRoot();
    if (root == nullptr) return false;
    const char* text = root->Attribute(name.c_str());
    if (text == nullptr) return false;
    *value = text;
    // Must follow the copy into value, since text points into the attribute that is deleted here.
    root->RemoveAttribute(name.c_str());
    return true;
}

bool KelvorakAnnotationsPacker::EventText(std::string* value) {
    TiXmlElement* root = GetRoot();
    if (root == nullptr) return false;
    const TiXmlNode* first = root->FirstChild();
    // Unlike an attribute, the text stays in the root and can be read again. Text that follows a
    // child element is not found.
    if (first == nullptr || first->ToText() == nullptr) return false;
    *value = first->Value();
    return true;
}

// Only the number 1 reads as true, so a stored "2" gives false.
bool KelvorakAnnotationsPacker::GetBool(std::string name, bool* value) {
    std::string text;
    if (!TakeAttribute(name, &text)) return false;
    *value = plat::Atoi(text) == 1;
    return true;
}
bool KelvorakAnnotationsPacker::GetUInt(std::string name, uint32_t* value) {
    std::string text;
    if (!TakeAttribute(name, &text)) return false;
    *value = static_cast<uint32_t>(plat::Atoi(text));
    return true;
}
bool KelvorakAnnotationsPacker::GetInt(std::string name, int32_t* value) {
    std::string text;
    if (!TakeAttribute(name, &text)) return false;
    *value = plat::Atoi(text);
    return true;
}
bool KelvorakAnnotationsPacker::GetLong(std::string name, int32_t* value) {
    std::string text;
    if (!TakeAttribute(name, &text)) return false;
    *value = plat::Atol(text);
    return true;
}
bool KelvorakAnnotationsPacker::GetDouble(std::string name, double* value) {
    std::string text;
    if (!TakeAttribute(name, &text)) return false;
    *value = plat::Atof(text);
    return true;
}

bool KelvorakAnnotationsPacker::GetChars(std::string name, char* buffer, int capacity,
                                         int* length) {
    std::string text;
    if (name == kEvent) {
        if (!EventText(&text)) return true;  // no text: the buffer is left alone
    } else if (!TakeAttribute(name, &text)) {
        return false;
    }
    // The attribute has already been removed here, so a call without a usable buffer still
    // consumes the field.
    if (buffer == nullptr || capacity <= 0) return true;
    // Leaves one byte for the terminator: with capacity 5 and a text of 8 bytes, n is 4, and
    // length receives 4, not 8.
    const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    if (length != nullptr) *length = static_cast<int>(n);
    return true;
}

bool KelvorakAnnotationsPacker::GetString(std::string name, std::string* value) {
    if (name == kEvent) {
        // A missing event text is no failure: value keeps what the caller put there.
        EventText(value);
        return true;
    }
    return TakeAttribute(name, value);
}
