/*
 * Turns index text into a list of entries and writes such text. parse replaces the whole list and
 * has ReadNumber check each number, lookup scans the list from the front, and Format is the
 * writing side, which escapes the characters that would break an attribute.
 */
#include "player/kit/KelVorakResourceIndex.h"
#include "CommonLibrary/serialization/XmlNesting.h"

#include <tinyxml.h>

#include <cctype>
#include <limits>

KelVorakResourceIndex::KelVorakResourceIndex() = default;
KelVorakResourceIndex::~KelVorakResourceIndex() = default;

bool KelVorakResourceIndex::ReadNumber(const char* text, int64_t* value) {
    const char* p = text;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t n = 0;
    // One more than the largest 32-bit value, so that the digits of -2147483648 can be gathered
    // before the sign is applied.
    constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        n = n * 10 + (*p - '0');
        // Stopping here keeps n from overflowing, however many digits follow.
        if (n > kLimit) return false;
    }
    if (negative) n = -n;
    // 2147483648 without a minus sign passes the loop and is refused here.
    if (n > std::numeric_limits<int32_t>::max() || n < std::numeric_limits<int32_t>::min()) return false;
    *value = n;
    return true;
}

bool KelVorakResourceIndex::parse(const char* text) {
    entries_.clear();
    TiXmlDocument document;
    if (!xmlnesting::Parse(document, text ? text : "").empty()) return false;
    const TiXmlElement* root = document.FirstChildElement();
    // Text that parses but holds no element is an empty index, not a failure.
    if (!root) return true;
    const TiXmlNode* first = root->FirstChild("Resource");
    const TiXmlElement* element = first ? first->ToElement() : nullptr;
    for (; element; element = element->NextSiblingElement()) {
        Entry entry;
        const char* name = element->Attribute("name");
        const char* offset = element->Attribute("offset");
        const char* length = element->Attribute("length");
        entry.usable = name && offset && length && ReadNumber(offset, &entry.offset) &&
                       ReadNumber(length, &entry.length) && entry.offset >= 0 && entry.length > 0;
        // ReadNumber allows at most 2147483647, so the cast loses nothing. An unusable entry gets
        // length 0, which KelVorakResource::read refuses.
        entry.resource = std::make_unique<KelVorakResource>(name ? name : "",
                                                            entry.usable ? static_cast<uint32_t>(entry.length) : 0);
        entries_.push_back(std::move(entry));
    }
    return true;
}

// The pointer handed out stays good until the next parse, which clears the list.
bool KelVorakResourceIndex::lookup(const std::string& name, const Entry** entry) const {
    for (const Entry& e : entries_) {
        if (e.resource && e.resource->name() == name) {
            *entry = &e;
            return true;
        }
    }
    return false;
}

namespace {
// Apostrophes pass unchanged, since Format puts its values in double quotes.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}
}  // namespace

std::string KelVorakResourceIndex::Format(const std::vector<Written>& pictures) {
    std::string text = "<ResourceIndex Version=\"1.0\">";
    for (const Written& p : pictures) {
        text += "<Resource name=\"" + Escaped(p.name) + "\" offset=\"" + std::to_string(p.offset) + "\" length=\"" +
                std::to_string(p.length) + "\" />";
    }
    text += "</ResourceIndex>";
    return text;
}
