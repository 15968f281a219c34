/*
 * Tests a text against the rules for a name component one by one and reports the first that it
 * breaks.
 */
#include "CommonLibrary/SafeNames.h"

namespace {
bool Refuse(std::string* reason, const char* why) {
    if (reason != nullptr) *reason = why;
    return false;
}
}  // namespace

bool IsSafeNameComponent(std::string_view text, std::string* reason) {
    if (text.empty()) return Refuse(reason, "it is empty");
    if (text.front() == '.') return Refuse(reason, "it begins with a dot");
    // Refused anywhere in the text, so "a..b" fails too.
    if (text.find("..") != std::string_view::npos) return Refuse(reason, "it contains \"..\"");
    for (char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
        // characters.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\') return Refuse(reason, "it contains a path separator");
        if (c == '~') return Refuse(reason, "it contains \"~\"");
        if (u < 0x20 || u == 0x7f) return Refuse(reason, "it contains a control character");
    }
    return true;
}
