/*
 * Turns one annotation record into text and back, in a separator-joined form and in an XML form,
 * and compares and searches records. ResetTime derives the three display texts from ts; the two
 * readers take them as they come, so after a read they may differ from what ResetTime would give
 * on this machine. Serialize and FromSerialized must agree on the field order, ToXML and FromXML
 * on the attribute names.
 */
#include "CommonLibrary/Annotation.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "CommonLibrary/StringParser.h"
#include "CommonLibrary/TextEncoding.h"
#include "CommonLibrary/TextHelpers.h"
#include "CommonLibrary/serialization/XmlNesting.h"
#include "platform/fmt/c_format.h"
#include "platform/time/system_time.h"

namespace {

// In UTF-8 this byte is an ordinary continuation byte (U+00C1 is C3 81), so fields must be
// converted before they are joined, or such a letter would split its field.
constexpr unsigned char kSeparator = 0x81;

std::string Lower(std::string text) { return ToLowerCase(text); }

}  // namespace

CAnnotation::CAnnotation(const std::string& text) { FromSerialized(text); }

CAnnotation::CAnnotation(std::string user_, std::string labeltitle_, std::string labeldata_,
                         std::string event_, std::string location_, int32_t time, int32_t index_)
    : user(std::move(user_)),
      labeltitle(std::move(labeltitle_)),
      labeldata(std::move(labeldata_)),
      event(std::move(event_)),
      location(std::move(location_)),
      index(index_) {
    ResetTime(time);
}

std::string CAnnotation::Serialize() const {
    const char sep = static_cast<char>(kSeparator);
    std::string text = plat::Format("%d", ts);
    // This order, followed by index, location and event, gives the positions 1 to 9 that
    // FromSerialized reads.
    for (const std::string* field : {&displaytime, &displaytimemilitary, &displaydate, &user,
                                     &labeltitle, &labeldata}) {
        text += sep;
        text += Utf8ToWindows1252(*field);
    }
    text += sep;
    text += plat::Format("%d", index);
    text += sep;
    text += Utf8ToWindows1252(location);
    text += sep;
    text += Utf8ToWindows1252(event);
    return text;
}

int CAnnotation::Serialize2(char* buffer, int size) const {
    if (buffer == nullptr || size < 1) return 0;
    const std::string text = Serialize();
    // One byte is kept for the terminator: with size 10 and a text of 50 bytes, 9 are copied, the
    // zero goes to buffer[9] and 9 is returned.
    const size_t count = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<int>(count);
}

void CAnnotation::FromSerialized(const std::string& text) {
    *this = CAnnotation();
    std::vector<std::string> pieces;
    CStringParser::Split(pieces, text, kSeparator);
    // Pieces after the tenth are ignored.
    if (pieces.size() < 10) return;
    ts = plat::Atol(pieces[0]);
    displaytime = Windows1252ToUtf8(pieces[1]);
    displaytimemilitary = Windows1252ToUtf8(pieces[2]);
    displaydate = Windows1252ToUtf8(pieces[3]);
    user = Windows1252ToUtf8(pieces[4]);
    labeltitle = Windows1252ToUtf8(pieces[5]);
    labeldata = Windows1252ToUtf8(pieces[6]);
    index = plat::Atol(pieces[7]);
    location = Windows1252ToUtf8(pieces[8]);
    event = Windows1252ToUtf8(pieces[9]);
}

bool CAnnotation::FromXML(const std::string& text) {
    TiXmlDocument document;
    // An empty result means success. Both refusals come before the first assignment, which is what
    // leaves the record as it was.
    if (!xmlnesting::Parse(document, text, TIXML_ENCODING_UTF8).empty()) return false;
    const TiXmlElement* element = document.RootElement();
    if (element == nullptr || element->ValueStr() != "annotation") return false;
    for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
        const std::string name = a->Name();
        const std::string value = a->ValueStr();
        if (name == "ts") ts = plat::Atol(value);
        else if (name == "index") index = plat::Atol(value);
        else if (name == "displaytime") displaytime = value;
        else if (name == "displaytimemilitary") displaytimemilitary = value;
        else if (name == "displaydate") displaydate = value;
        else if (name == "user") user = value;
        else if (name == "labeltitle") labeltitle = value;
        else if (name == "labeldata") labeldata = value;
        else if (name == "location") location = value;
    }
    // GetText gives null when the first child is not text. Unlike an absent attribute, absent text
    // does change the record: event becomes empty.
    const char* content = element->GetText();
    event = content != nullptr ? content : "";
    return true;
}

void CAnnotation::Copy(const CAnnotation* other) {
    if (other != nullptr && other != this) *this = *other;
}

bool CAnnotation::IsReplicate(const CAnnotation* other) const {
    if (other == nullptr) return false;
    // Two records of the same second that differ only in event or index count as replicates.
    return ts == other->ts && Lower(user) == Lower(other->user) && labeldata == other->labeldata;
}

void CAnnotation::ResetTime(int32_t time) {
    ts = time;
    // The offset in force at that moment is added before the split into fields. The sum is 64-bit
    // because a time near the int32 limit could overflow.
    const plat::SystemTime local = plat::SystemTimeFromEpoch(
        static_cast<int64_t>(time) + plat::LocalUtcOffsetSeconds(time));
    const int hour = local.wHour;
    const int minute = local.wMinute;
    const int second = local.wSecond;
    displaytimemilitary = plat::Format("%.2d:%.2d:%.2d", hour, minute, second);
    // The 12-hour clock has no hour 0: 13:05:09 becomes 01:05:09 PM, 00:05:09 becomes 12:05:09 AM,
    // and 12:05:09 stays but is PM.
    if (hour > 12) {
        displaytime = plat::Format("%.2d:%.2d:%.2d PM", hour - 12, minute, second);
    } else if (hour == 0) {
        displaytime = plat::Format("12:%.2d:%.2d AM", minute, second);
    } else if (hour == 12) {
        displaytime = plat::Format("12:%.2d:%.2d PM", minute, second);
    } else {
        displaytime = plat::Format("%.2d:%.2d:%.2d AM", hour, minute, second);
    }
    displaydate = plat::Format("%.2d/%.2d/%d", local.wMonth, local.wDay, local.wYear);
}

bool CAnnotation::SearchForText(const std::string& text) const {
    // An empty text is found at position 0 here, so it matches whatever the record holds.
    if (displaytime.find(text) != std::string::npos) return true;
    const std::string lowered = Lower(text);
    if (Lower(user).find(lowered) != std::string::npos) return true;
    if (Lower(labeldata).find(lowered) != std::string::npos) return true;
    return Lower(event).find(lowered) != std::string::npos;
}

std::string CAnnotation::ToXML() const {
    TiXmlElement element("annotation");
    element.SetAttribute("ts", plat::Format("%d", static_cast<int>(ts)));
    element.SetAttribute("displaytime", displaytime);
    element.SetAttribute("displaytimemilitary", displaytimemilitary);
    element.SetAttribute("displaydate", displaydate);
    element.SetAttribute("user", user);
    element.SetAttribute("labeltitle", labeltitle);
    element.SetAttribute("labeldata", labeldata);
    element.SetAttribute("index", plat::Format("%d", static_cast<int>(index)));
    element.SetAttribute("location", location);
    // The element owns the linked text node and deletes it.
    element.LinkEndChild(new TiXmlText(event));
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    element.Accept(&printer);
    return printer.CStr();
}
