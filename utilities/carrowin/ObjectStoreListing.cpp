/*
 * Turns the store's XML answers into plain values: pages of objects, bucket names and error codes.
 * Each reader parses into its own TinyXML document, requires a particular root element, and walks
 * the children through ChildText. The two listing readers build their result in a local variable
 * and hand it over only when all of it was accepted, so a refused answer leaves the caller's
 * output unchanged.
 */
#include "utilities/carrowin/ObjectStoreListing.h"

#include <tinyxml.h>

#include <cstring>
#include <ctime>

#include "CommonLibrary/serialization/XmlNesting.h"

namespace {

// The document's root element when it parses and has this name.
const TiXmlElement* Root(TiXmlDocument& document, std::string_view xml, const char* name, std::string* error) {
    // TinyXML works on zero-terminated text, so a zero byte inside the answer could hide whatever
    // follows it.
    if (xml.find('\0') != std::string_view::npos) {
        *error = "the answer holds a zero byte";
        return nullptr;
    }
    if (const std::string why = xmlnesting::Parse(document, xml, TIXML_ENCODING_UTF8); !why.empty()) {
        *error = "the answer is not XML: " + why;
        return nullptr;
    }
    const TiXmlElement* root = document.RootElement();
    if (!root || root->ValueStr() != name) {
        *error = std::string("the answer is not a ") + name;
        return nullptr;
    }
    // The element belongs to document, so the caller must keep the document alive while using the
    // pointer.
    return root;
}

// A missing child and one without text both give an empty string; present is what tells them
// apart.
std::string ChildText(const TiXmlElement* parent, const char* name, bool* present = nullptr) {
    const TiXmlElement* child = parent->FirstChildElement(name);
    if (present) *present = child != nullptr;
    if (!child) return {};
    const char* text = child->GetText();
    return text ? text : "";
}

// Accepts nothing but digits, so signs and blanks are refused, and checks the length before
// touching the text. Callers ask for 2 or 4 digits, which cannot overflow an int.
bool Digits(std::string_view text, size_t at, size_t count, int* out) {
    if (at + count > text.size()) return false;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    *out = value;
    return true;
}

bool ParseSize(const std::string& text, uint64_t* out) {
    // The largest 19-digit number, 9999999999999999999, is below 2^64 (about 1.8 * 10^19), so the
    // sum below cannot overflow.
    if (text.empty() || text.size() > 19) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    *out = value;
    return true;
}

}  // namespace

// Reads UTC times such as "2024-03-05T10:20:30.250Z": the fixed fields fill positions 0 to 18, the
// fraction gives 2 * 0.1 + 5 * 0.01 = 0.25, and "Z" must be the last character. On false, *seconds
// is not changed.
bool ParseObjectStoreTime(std::string_view text, double* seconds) {
    int year, month, day, hour, minute, second;
    // The size test stands before the first direct index, so positions up to 19 exist by the time
    // they are read.
    if (!Digits(text, 0, 4, &year) || text.size() < 20 || text[4] != '-' || !Digits(text, 5, 2, &month) ||
        text[7] != '-' || !Digits(text, 8, 2, &day) || text[10] != 'T' || !Digits(text, 11, 2, &hour) ||
        text[13] != ':' || !Digits(text, 14, 2, &minute) || text[16] != ':' || !Digits(text, 17, 2, &second))
        return false;
    size_t at = 19;
    double fraction = 0;
    if (text[at] == '.') {
        ++at;
        double scale = 0.1;
        const size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        // A point needs one to nine digits after it.
        if (at == start || at - start > 9) return false;
    }
    if (at + 1 != text.size() || text[at] != 'Z') return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC whatever the local time zone is, and normalises tm in place:
    // 2023-02-31 becomes 3 March, so tm_mday is 3 instead of 31 and the check below refuses it.
    const time_t t = timegm(&tm);
    if (tm.tm_mday != day) return false;  // 31 February and the like
    *seconds = static_cast<double>(t) + fraction;
    return true;
}

bool ReadObjectListing(std::string_view xml, ObjectListingPage* page, std::string* error) {
    TiXmlDocument document;
    const TiXmlElement* root = Root(document, xml, "ListBucketResult", error);
    if (!root) return false;
    ObjectListingPage result;
    for (const TiXmlElement* item = root->FirstChildElement("Contents"); item;
         item = item->NextSiblingElement("Contents")) {
        ObjectSummary object;
        bool hasKey = false;
        object.key = ChildText(item, "Key", &hasKey);
        if (!hasKey || object.key.empty()) {
            *error = "an object of the listing has no key";
            return false;
        }
        if (!ParseObjectStoreTime(ChildText(item, "LastModified"), &object.lastModified)) {
            *error = "the object '" + object.key + "' has no readable modification time";
            return false;
        }
        const std::string size = ChildText(item, "Size");
        // A missing or empty Size is accepted and leaves object.size at its initial value; text
        // that is not a number fails the whole page.
        if (!size.empty() && !ParseSize(size, &object.size)) {
            *error = "the object '" + object.key + "' has no readable size";
            return false;
        }
        result.objects.push_back(std::move(object));
    }
    const std::string truncated = ChildText(root, "IsTruncated");
    // A missing or empty IsTruncated passes here and counts as the last page.
    if (truncated != "true" && truncated != "false" && !truncated.empty()) {
        *error = "the listing's IsTruncated is neither true nor false";
        return false;
    }
    result.truncated = truncated == "true";
    if (result.truncated) {
        // Where the next page starts: the continuation token, else NextMarker, else the last key
        // of this page. If a truncated page ends at "b/7" with neither element, the token is
        // "b/7". With no objects either, the page is refused, since there would be nothing to
        // continue from.
        result.nextToken = ChildText(root, "NextContinuationToken");
        if (result.nextToken.empty()) result.nextToken = ChildText(root, "NextMarker");
        if (result.nextToken.empty() && !result.objects.empty()) result.nextToken = result.objects.back().key;
        if (result.nextToken.empty()) {
            *error = "the listing is cut short but says not where it goes on";
            return false;
        }
    }
    *page = std::move(result);
    return true;
}

bool ReadBucketList(std::string_view xml, std::vector<std::string>* buckets, std::string* error) {
    TiXmlDocument document;
    const TiXmlElement* root = Root(document, xml, "ListAllMyBucketsResult", error);
    if (!root) return false;
    std::vector<std::string> names;
    // An answer without a Buckets element is a valid, empty list.
    if (const TiXmlElement* list = root->FirstChildElement("Buckets")) {
        for (const TiXmlElement* bucket = list->FirstChildElement("Bucket"); bucket;
             bucket = bucket->NextSiblingElement("Bucket")) {
            std::string name = ChildText(bucket, "Name");
            if (name.empty()) {
                *error = "a bucket of the list has no name";
                return false;
            }
            names.push_back(std::move(name));
        }
    }
    *buckets = std::move(names);
    return true;
}

bool ReadErrorAnswer(std::string_view xml, std::string* code, std::string* message) {
    TiXmlDocument document;
    std::string error;
    const TiXmlElement* root = Root(document, xml, "Error", &error);
    // The parse reason is dropped, and code and message keep their old values when the body is not
    // an Error document.
    if (!root) return false;
    *code = ChildText(root, "Code");
    *message = ChildText(root, "Message");
    // The code is required; the message may be empty.
    return !code->empty();
}
