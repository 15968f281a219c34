#include "platform/fmt/c_format.h"

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace plat {
namespace {

// The C locale as an object, made once and kept for the life of the process.
locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

// Puts the C locale on the calling thread only, and the thread's previous
// locale back afterwards; other threads and the process locale are untouched.
class CLocaleOnThisThread {
public:
    CLocaleOnThisThread() : previous_(uselocale(CLocale())) {}
    ~CLocaleOnThisThread() { uselocale(previous_); }
    CLocaleOnThisThread(const CLocaleOnThisThread&) = delete;
    CLocaleOnThisThread& operator=(const CLocaleOnThisThread&) = delete;

private:
    locale_t previous_;
};

// The blanks isspace() knows in the C locale.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Reads an optional sign and the digits after it from the start of text.
// magnitude saturates just past uint32_t's range, so an overflow stays visible.
struct LeadingInteger {
    bool negative = false;
    bool anyDigit = false;
    uint64_t magnitude = 0;
    size_t end = 0;  // index after the last character used
};

LeadingInteger ReadInteger(std::string_view text) {
    constexpr uint64_t kSaturated = uint64_t{std::numeric_limits<uint32_t>::max()} + 1;
    LeadingInteger r;
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        r.negative = text[i++] == '-';
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        r.anyDigit = true;
        r.magnitude = std::min(r.magnitude * 10 + static_cast<uint64_t>(text[i] - '0'), kSaturated);
    }
    r.end = r.anyDigit ? i : 0;
    return r;
}

int32_t ClampToInt32(const LeadingInteger& n) {
    constexpr uint64_t kMaxNegative = uint64_t{1} << 31;
    if (n.negative)
        return n.magnitude >= kMaxNegative ? std::numeric_limits<int32_t>::min()
                                           : -static_cast<int32_t>(n.magnitude);
    return n.magnitude >= kMaxNegative ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(n.magnitude);
}

}  // namespace

std::string FormatV(const char* format, va_list args) {
    CLocaleOnThisThread cLocale;
    char small[256];
    va_list copy;
    va_copy(copy, args);
    const int length = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0)
        return {};
    if (static_cast<size_t>(length) < sizeof small)
        return std::string(small, static_cast<size_t>(length));

    std::string out(static_cast<size_t>(length), '\0');
    va_copy(copy, args);
    vsnprintf(out.data(), out.size() + 1, format, copy);
    va_end(copy);
    return out;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = FormatV(format, args);
    va_end(args);
    return out;
}

int32_t Atoi(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    return ClampToInt32(ReadInteger(text));
}

int32_t Atol(std::string_view text) {
    return Atoi(text);
}

double Atof(std::string_view text) {
    // strtod_l needs a terminated string; the copy also stops it at the end
    // of the view.
    const std::string copy(text);
    return strtod_l(copy.c_str(), nullptr, CLocale());
}

bool ParseInt32(std::string_view text, int32_t* out) {
    text = Trim(text);
    const LeadingInteger n = ReadInteger(text);
    if (!n.anyDigit || n.end != text.size())
        return false;
    const uint64_t limit = n.negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (n.magnitude > limit)
        return false;
    *out = ClampToInt32(n);
    return true;
}

bool ParseUInt32(std::string_view text, uint32_t* out) {
    text = Trim(text);
    if (!text.empty() && text.front() == '-')
        return false;
    const LeadingInteger n = ReadInteger(text);
    if (!n.anyDigit || n.end != text.size() || n.magnitude > std::numeric_limits<uint32_t>::max())
        return false;
    *out = static_cast<uint32_t>(n.magnitude);
    return true;
}

bool ParseDouble(std::string_view text, double* out) {
    text = Trim(text);
    // Decimal notation only: no hexadecimal, "inf" or "nan", which strtod
    // would take but no stored number is written as.
    if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string_view::npos)
        return false;
    const std::string copy(text);
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, CLocale());
    // An overflow gives infinity; an underflow gives the nearest value and is kept.
    if (end != copy.c_str() + copy.size() || !std::isfinite(value))
        return false;
    *out = value;
    return true;
}

}  // namespace plat
