#pragma once
#include <string>
#include <string_view>

// UTF-8, the encoding of text in memory and in every XML document the suite
// writes: one reader and one writer of its code points.
namespace utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;
inline constexpr char32_t kInvalid = 0xFFFFFFFF;

// The code point of text at *pos, advancing *pos past it; kInvalid,
// advancing one byte, for a byte that does not begin a whole, shortest-form
// sequence of a Unicode scalar value (a stray continuation byte, a sequence
// cut short, an overlong form, a surrogate, a value past U+10FFFF).
char32_t Next(std::string_view text, size_t* pos);
// Appends the code point; one that is no Unicode scalar value appends
// U+FFFD.
void Append(std::string* out, char32_t codePoint);

}  // namespace utf8
