#include "CommonLibrary/serialization/XmlText.h"

#include <tinyxml.h>

#include "CommonLibrary/serialization/Utf8.h"

namespace xmltext {

namespace {

bool Dropped(char32_t cp) {
    if (cp == '\t' || cp == '\n' || cp == '\r') return false;
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// Offers every text the printers print at and below node (element and
// attribute names, attribute values, texts, comments and the markup of
// unknown nodes, which a file read from another program may hold) to
// fix(value, &replacement); a text for which fix returns true is replaced.
template <class Fix>
void ForEachValue(TiXmlNode* node, const Fix& fix) {
    if (node == nullptr) return;
    std::string replacement;
    if (node->ToElement() != nullptr || node->ToText() != nullptr || node->ToComment() != nullptr ||
        node->ToUnknown() != nullptr) {
        if (fix(node->ValueStr(), &replacement)) node->SetValue(replacement);
    }
    if (TiXmlElement* element = node->ToElement()) {
        for (TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
            if (fix(a->NameTStr(), &replacement)) a->SetName(replacement);
            if (fix(a->ValueStr(), &replacement)) a->SetValue(replacement);
        }
    }
    for (TiXmlNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
        const TiXmlDeclaration* declaration = child->ToDeclaration();
        if (declaration == nullptr) {
            ForEachValue(child, fix);
            continue;
        }
        // Its three fields have no setters: a declaration to mend is
        // replaced by a mended one.
        std::string fields[3] = {declaration->Version(), declaration->Encoding(), declaration->Standalone()};
        bool mended = false;
        for (std::string& field : fields) {
            if (fix(field, &replacement)) {
                field = replacement;
                mended = true;
            }
        }
        if (!mended) continue;
        if (TiXmlNode* replaced = node->ReplaceChild(child, TiXmlDeclaration(fields[0], fields[1], fields[2])))
            child = replaced;
    }
}

bool AllStorable(const TiXmlNode& node) {
    bool all = true;
    // Reads only: fix never asks for a replacement.
    ForEachValue(const_cast<TiXmlNode*>(&node), [&all](const std::string& value, std::string*) {
        if (all && !IsStorable(value)) all = false;
        return false;
    });
    return all;
}

// Storable's mending, for text already known not to be storable.
std::string Mended(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = utf8::Next(text, &pos);
        if (cp == utf8::kInvalid || cp == 0xFFFE || cp == 0xFFFF) cp = utf8::kReplacement;
        if (!Dropped(cp)) utf8::Append(&out, cp);
    }
    return out;
}

}  // namespace

std::string Storable(std::string_view text) {
    if (IsStorable(text)) return std::string(text);
    return Mended(text);
}

bool IsStorable(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        // Plain ASCII, the common case, without decoding.
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte >= 0x20 && byte < 0x7F) {
            ++pos;
            continue;
        }
        const char32_t cp = utf8::Next(text, &pos);
        if (cp == utf8::kInvalid || cp == 0xFFFE || cp == 0xFFFF || Dropped(cp)) return false;
    }
    return true;
}

void MakeStorable(TiXmlNode* node) {
    ForEachValue(node, [](const std::string& value, std::string* replacement) {
        if (IsStorable(value)) return false;
        *replacement = Mended(value);
        return true;
    });
}

const TiXmlNode& Printable(const TiXmlNode& node, std::unique_ptr<TiXmlNode>* holder) {
    if (AllStorable(node)) return node;
    holder->reset(node.Clone());
    MakeStorable(holder->get());
    return **holder;
}

}  // namespace xmltext
