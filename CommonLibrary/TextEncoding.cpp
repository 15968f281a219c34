/*
 * Converts text between UTF-8, Windows-1252 and code points, one character at a time. Both
 * Windows-1252 directions use the kHighControls table: encoding searches it for a code point,
 * decoding indexes it by byte, so an edit to the table changes both alike. What cannot be
 * converted becomes a replacement character and no error is reported, so a round trip can lose
 * text.
 */
#include "CommonLibrary/TextEncoding.h"

#include <cstdint>

#include "CommonLibrary/serialization/Utf8.h"

namespace {

// Code points of the bytes 0x80..0x9F; 0 marks a byte Windows-1252 leaves undefined.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

// The Windows-1252 byte of a code point, or '?' when it has none.
char ToWindows1252(char32_t cp, bool reserveSeparators) {
    // In these two ranges the byte and the code point have the same value, so no table is needed.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] != 0 && kHighControls[i] == cp) {
            // The table position gives the byte: U+20AC at index 0 becomes 0x80, and U+2026 at
            // index 5 becomes 0x85, or "?" when separators are reserved.
            const int value = 0x80 + i;
            if (reserveSeparators && value >= 0x81 && value <= 0x89) return '?';
            return static_cast<char>(value);
        }
    }
    return '?';
}

}  // namespace

std::string Utf8ToWindows1252(std::string_view utf8, bool reserveSeparators) {
    std::string out;
    // Enough for the whole result, since each output byte uses up at least one input byte.
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) out.push_back(ToWindows1252(::utf8::Next(utf8, &pos), reserveSeparators));
    return out;
}

std::string Windows1252ToUtf8(std::string_view cp1252) {
    std::string out;
    out.reserve(cp1252.size());
    for (char c : cp1252) {
        const uint8_t b = static_cast<uint8_t>(c);
        // These bytes equal their code points, but those from 0xA0 up take two bytes in UTF-8:
        // 0xE9 becomes C3 A9.
        if (b < 0x80 || b >= 0xA0) {
            ::utf8::Append(&out, b);
        } else {
            const char32_t cp = kHighControls[b - 0x80];
            if (cp == 0) {
                out.push_back('?');
            } else {
                ::utf8::Append(&out, cp);
            }
        }
    }
    return out;
}

std::u32string DecodeUtf8(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t cp = ::utf8::Next(utf8, &pos);
        // The decoder's error marker must not reach callers as if it were a character, so U+FFFD
        // takes its place.
        out.push_back(cp == ::utf8::kInvalid ? ::utf8::kReplacement : cp);
    }
    return out;
}

std::string EncodeUtf8(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t cp : codePoints) ::utf8::Append(&out, cp);
    return out;
}
