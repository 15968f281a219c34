/*
 * Turns a hotkey into a tilde-separated record and back, and names its key for display. The text
 * constructor splits a record and reads its numeric fields with LeadingNumber, in the order in
 * which Serialize writes them. Nothing is escaped on the way out, so a text has to pass
 * IsStorableText before it is serialized.
 */
#include "CommonLibrary/ctqHotkey.h"

#include <vector>

#include "CommonLibrary/StringParser.h"
#include "platform/fmt/c_format.h"

namespace {

// The decimal number at the start of text: leading blanks, an optional sign,
// digits up to the first other character; 0 without digits.
int32_t LeadingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Both limits come from this held value: "99999999999" gives 2147483647, and with a minus
        // sign 2147483648 negates to exactly INT32_MIN.
        if (value > INT32_MAX) value = int64_t{INT32_MAX} + 1;  // saturate, keeps the sign step defined
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

std::string KeyName(int32_t code) {
    switch (code) {
        case 32: return "(SPACEBAR)";
        case 37: return "(LEFT)";
        case 38: return "(UP)";
        case 39: return "(RIGHT)";
        case 40: return "(DOWN)";
        case 107: return "+";
        case 109: return "-";
        case 110: return ".";
        case 111: return "/";
        default: break;
    }
    if (code >= 48 && code <= 57) return std::to_string(code - 48);
    // The codes 65 to 90 equal the ASCII letters, so the code is the character itself: 65 gives
    // "A".
    if (code >= 65 && code <= 90) return std::string(1, static_cast<char>(code));
    if (code >= 96 && code <= 105) return "NUMPAD " + std::to_string(code - 96);
    // Code 112 gives "F1" and 135 gives "F24".
    if (code >= 112 && code <= 135) return "F" + std::to_string(code - 111);
    return "N/A";
}

}  // namespace

ctqHotkey::ctqHotkey(const ctqHotkey* other) { Clone(other); }

ctqHotkey::ctqHotkey(const std::string& text) {
    std::vector<std::string> fields;
    CStringParser::Split(fields, text, static_cast<unsigned char>('~'));
    // Serialize writes seven tildes, which makes eight fields counting the empty one after the
    // last tilde; the first seven are read.
    if (fields.size() < 8) return;
    _bAutoSubmit = LeadingNumber(fields[0]) == 1;
    _bAutoTab = LeadingNumber(fields[1]) == 1;
    _bShift = LeadingNumber(fields[2]) == 1;
    _bCtrl = LeadingNumber(fields[3]) == 1;
    _nKeyCode = LeadingNumber(fields[4]);
    _sSpeakerText = fields[5];
    _sEventText = fields[6];
}

void ctqHotkey::Clone(const ctqHotkey* other) {
    // A null source leaves the members alone, so the copying constructor then yields a default
    // hotkey.
    if (!other || other == this) return;
    *this = *other;
}

bool ctqHotkey::Compare(const ctqHotkey* other) const {
    return other && _bShift == other->_bShift && _bCtrl == other->_bCtrl && _nKeyCode == other->_nKeyCode;
}

std::string ctqHotkey::Serialize() const {
    return plat::Format("%d~%d~%d~%d~%d~%s~%s~", _bAutoSubmit ? 1 : 0, _bAutoTab ? 1 : 0, _bShift ? 1 : 0,
                        _bCtrl ? 1 : 0, _nKeyCode, _sSpeakerText.c_str(), _sEventText.c_str());
}

std::string ctqHotkey::GetKeyDescription() const {
    std::string result = _bCtrl ? "CTRL" : "";
    if (!result.empty()) result += "  ";
    if (_bShift) result += "SHIFT";
    if (!result.empty()) result += "  ";
    return result + KeyName(_nKeyCode);
}

bool ctqHotkey::IsStorableText(const std::string& text) { return text.find_first_of("~|") == std::string::npos; }
