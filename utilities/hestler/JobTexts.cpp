/*
 * Turns a typed job description into the form jobs are named by, and formats the dates and hours
 * shown in the lists. CleanJobDescription leaves its output untouched when the text is too long.
 */
#include "utilities/hestler/JobTexts.h"

#include "platform/fmt/c_format.h"

namespace jobtexts {

bool CleanJobDescription(const std::string& text, std::string* cleaned) {
    // Counted and replaced by character: a UTF-8 sequence is one character.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 'A' && c <= 'Z') {
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out.push_back(static_cast<char>(c));
        } else {
            // A lead byte takes its continuation bytes with it, so the two bytes C3 A9 give one
            // "_"; a stray continuation byte gives one of its own.
            out.push_back('_');
            while (c >= 0xC0 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
        }
    }
    if (out.size() > kMaxDescriptionLength) return false;
    *cleaned = out;
    return true;
}

std::string DayText(int year, int month, int day) { return plat::Format("%.2d/%2d/%.4d", month, day, year); }

std::string DayHoursText(double hours) { return plat::Format("%.3f Hours recorded", hours); }

std::string HoursText(double hours) { return plat::Format("%.3f", hours); }

std::string ReviewTitle(const std::string& root) { return "Sessions found in \"" + root + "\""; }

}  // namespace jobtexts
