/*
 * Keeps named fields as child elements of one TinyXML root and turns that tree into text and back.
 * Puts of single values go through PutText, which appends a child; most gets go through TakeText,
 * which uses the child up. Both kinds of load replace root_ with what ParseFirstElement returns,
 * and that is null when the text is refused, does not parse or holds no element. Each method that
 * touches root_ therefore has to cope with null. Saving prints the tree with SaveToBuffer, and
 * SaveToFile builds on that.
 */
#include "CommonLibrary/serialization/XmlPacker.h"

#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "CommonLibrary/serialization/XmlNesting.h"
#include "CommonLibrary/serialization/XmlText.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"

namespace {

std::string Print(const TiXmlElement& element) {
    TiXmlPrinter printer;
    // Printable may return a reference into copy, so copy has to outlive the printing.
    std::unique_ptr<TiXmlNode> copy;
    xmltext::Printable(element, &copy).Accept(&printer);
    return printer.Str();
}

std::string PrintCompact(const TiXmlElement& element) {
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    std::unique_ptr<TiXmlNode> copy;
    xmltext::Printable(element, &copy).Accept(&printer);
    return printer.Str();
}

// Copies text into buffer, cut to fit with its terminator; the number of
// characters stored.
int CopyTerminated(const std::string& text, char* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    const size_t room = static_cast<size_t>(capacity) - 1;
    // With capacity 4, "hello" is stored as "hel" and its terminator, and the result is 3;
    // capacity 1 stores the terminator alone.
    const size_t count = std::min(text.size(), room);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<int>(count);
}

}  // namespace

XmlPacker::XmlPacker(std::string name)
    : ObjectPacker(std::move(name)), root_(std::make_unique<TiXmlElement>(GetElementName())) {}

XmlPacker::~XmlPacker() = default;

bool XmlPacker::CreatePacker(ObjectPacker** out, std::string name) {
    *out = new XmlPacker(std::move(name));
    return true;
}

void XmlPacker::Reset(std::string name) {
    root_.reset();
    // The new root takes its name from the packer, so the rename has to come first.
    Rename(std::move(name));
    root_ = std::make_unique<TiXmlElement>(GetElementName());
}

std::unique_ptr<TiXmlElement> XmlPacker::ParseFirstElement(std::string text) {
    // Bounded before the parser runs: its stack and its time. A document
    // cut short still leaves the elements read so far in the tree; taking
    // them would load half a file as if it were whole.
    TiXmlDocument document;
    if (std::string why = xmlnesting::Parse(document, text); !why.empty()) {
        lastParseError_ = why;
        return nullptr;
    }
    const TiXmlElement* first = document.RootElement();
    if (first == nullptr) {
        lastParseError_ = "the document holds no element";
        return nullptr;
    }
    lastParseError_.clear();
    // The document frees its nodes on return, so the element is taken out as a deep copy.
    return std::unique_ptr<TiXmlElement>(static_cast<TiXmlElement*>(first->Clone()));
}

void XmlPacker::LoadFromBuffer(RawMessage* buffer) {
    root_.reset();
    std::string text;
    // A null or empty buffer goes on as empty text: the packer ends up without a root, and the
    // earlier content does not stay.
    if (buffer != nullptr && buffer->GetLength() > 0) {
        text.assign(reinterpret_cast<const char*>(buffer->GetData()),
                    static_cast<size_t>(buffer->GetLength()));
    }
    root_ = ParseFirstElement(std::move(text));
}

// Changes the tree itself, so later gets see the mended texts; saving mends only a copy.
void XmlPacker::MakeTextStorable() { xmltext::MakeStorable(root_.get()); }

RawMessage* XmlPacker::SaveToBuffer() {
    if (!root_ || (root_->FirstChild() == nullptr && root_->FirstAttribute() == nullptr)) {
        return nullptr;
    }
    const std::string text = Print(*root_);
    // The length is passed on as int32_t; 2147483648 bytes would turn into a negative number in
    // the cast below.
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return nullptr;
    auto copy = std::make_unique<RawMessage>(text.data(), static_cast<int32_t>(text.size()));
    // A copy that could not be allocated must not pass for an empty document.
    if (copy->GetLength() != static_cast<int32_t>(text.size())) return nullptr;
    return copy.release();
}

bool XmlPacker::SaveToFile(std::string path) { return SaveToFile(std::move(path), plat::fs::NewFileAccess::Umask); }

bool XmlPacker::SaveToFile(std::string path, plat::fs::NewFileAccess access) {
    std::unique_ptr<RawMessage> document(SaveToBuffer());
    // Null stands for a root with nothing in it, but also for a text too long or a failed copy. In
    // each case a file with content must survive, so the empty write happens only when no content
    // is found there.
    if (!document) {
        uint64_t size = 0;
        if (plat::fs::FileSize(path, &size) && size > 0) return false;
        return plat::fs::ReplaceFileAtomically(path, std::string_view(), access);
    }
    return plat::fs::ReplaceFileAtomically(path, document->GetData(), static_cast<size_t>(document->GetLength()),
                                           access);
}

bool XmlPacker::LoadFromFile(std::string path) {
    std::string text;
    if (!plat::fs::ReadFile(path, &text, plat::fs::kMaxSettingsFileBytes)) {
        // errno is read before another call can change it. It separates a file that cannot be
        // read, which leaves the packer as it was, from one that is too large, which drops the
        // root and counts as loaded.
        if (errno != EFBIG) return false;
        // Read, and refused as no document of ours, without reading it.
        root_.reset();
        lastParseError_ = "the file is larger than 8 MiB, more than any settings file holds";
        return true;
    }
    if (text.empty()) return false;
    // This also renames the packer to the empty name, which LoadFromBuffer does not do. The root
    // made here is replaced at once, by null if the parse fails.
    Reset("");
    root_ = ParseFirstElement(std::move(text));
    return true;
}

void XmlPacker::PutText(const std::string& name, const std::string& text) {
    if (!root_) return;
    auto* element = new TiXmlElement(name);
    element->LinkEndChild(new TiXmlText(text));
    root_->LinkEndChild(element);
}

void XmlPacker::PutChar(std::string name, char value) {
    PutText(name, value == '\0' ? std::string() : std::string(1, value));
}

void XmlPacker::PutBool(std::string name, bool value) { PutText(name, value ? "1" : "0"); }

void XmlPacker::PutInt(std::string name, int32_t value) { PutText(name, plat::Format("%d", value)); }

void XmlPacker::PutUInt(std::string name, uint32_t value) {
    // 4000000000 is written as -294967296, and the cast in GetUInt turns it back into 4000000000.
    PutInt(std::move(name), static_cast<int32_t>(value));
}

void XmlPacker::PutLong(std::string name, int32_t value) { PutInt(std::move(name), value); }

void XmlPacker::PutDouble(std::string name, double value) {
    // Six decimals are kept: 0.0000001 is stored as "0.000000" and reads back as 0.
    PutText(name, plat::Format("%f", value));
}

void XmlPacker::PutChars(std::string name, const char* text, int) {
    PutText(name, text != nullptr ? std::string(text) : std::string());
}

void XmlPacker::PutString(std::string name, std::string value) { PutText(name, value); }

void XmlPacker::PutPacked(std::string, RawMessage* packed) {
    if (!root_ || packed == nullptr || packed->GetLength() <= 0) return;
    std::string text(reinterpret_cast<const char*>(packed->GetData()),
                     static_cast<size_t>(packed->GetLength()));
    std::unique_ptr<TiXmlElement> nested = ParseFirstElement(std::move(text));
    if (nested) root_->LinkEndChild(nested.release());
}

// The element still belongs to the root; the pointer is dead once a get removes the element or the
// root is replaced.
TiXmlElement* XmlPacker::FindChild(const std::string& name) const {
    return root_ ? root_->FirstChildElement(name) : nullptr;
}

const char* XmlPacker::FindAttribute(const std::string& name) const {
    return root_ ? root_->Attribute(name.c_str()) : nullptr;
}

bool XmlPacker::TakeText(const std::string& name, std::string* text) {
    TiXmlElement* element = FindChild(name);
    if (element == nullptr) return false;
    const char* value = element->GetText();
    if (value == nullptr) return false;
    // value points into the element, so it is copied before the element is removed.
    text->assign(value);
    root_->RemoveChild(element);
    return true;
}

bool XmlPacker::GetChar(std::string name, char* value) {
    std::string text;
    // A text can be present yet empty when PutChar stored '\0' in this same packer. Once printed
    // and parsed again, that element has no text and the get fails.
    if (!TakeText(name, &text)) return false;
    *value = text.empty() ? '\0' : text[0];
    return true;
}

bool XmlPacker::GetBool(std::string name, bool* value) {
    std::string text;
    if (!TakeText(name, &text)) return false;
    *value = plat::Atoi(text) == 1;
    return true;
}

bool XmlPacker::GetUInt(std::string name, uint32_t* value) {
    std::string text;
    if (!TakeText(name, &text)) return false;
    *value = static_cast<uint32_t>(plat::Atoi(text));
    return true;
}

bool XmlPacker::GetInt(std::string name, int32_t* value) {
    std::string text;
    if (!TakeText(name, &text)) return false;
    *value = plat::Atoi(text);
    return true;
}

bool XmlPacker::GetLong(std::string name, int32_t* value) {
    std::string text;
    if (!TakeText(name, &text)) return false;
    *value = plat::Atol(text);
    return true;
}

bool XmlPacker::GetDouble(std::string name, double* value) {
    std::string text;
    if (!TakeText(name, &text)) return false;
    *value = plat::Atof(text);
    return true;
}

bool XmlPacker::GetChars(std::string name, char* buffer, int capacity, int* length) {
    TiXmlElement* element = FindChild(name);
    if (element == nullptr) return false;
    if (const char* text = element->GetText()) {
        const int stored = CopyTerminated(text, buffer, capacity);
        if (length != nullptr) *length = stored;
    } else {
        CopyTerminated(PrintCompact(*element), buffer, capacity);
    }
    root_->RemoveChild(element);
    return true;
}

bool XmlPacker::GetString(std::string name, std::string* value) {
    TiXmlElement* element = FindChild(name);
    if (element == nullptr) return false;
    // An empty string saved and loaded again has no text node, so the call returns true and leaves
    // value as the caller set it.
    if (const char* text = element->GetText()) value->assign(text);
    root_->RemoveChild(element);
    return true;
}

bool XmlPacker::GetPacked(std::string name, RawMessage* out) {
    TiXmlElement* element = FindChild(name);
    if (element == nullptr || out == nullptr) return false;
    const std::string text = Print(*element);
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
    // Removal comes last: when the text is too long or cannot be appended, the element stays and
    // can be asked for again.
    if (!out->Append(text.data(), static_cast<int32_t>(text.size()))) return false;
    root_->RemoveChild(element);
    return true;
}
