#pragma once
#include <string>
#include <string_view>

// Text in memory is UTF-8. The text forms that join their fields with the
// bytes 0x81 to 0x89 store each field in Windows-1252 instead, so that no
// field can hold a separator byte (in UTF-8 those bytes occur inside ordinary
// characters, such as Cyrillic letters). These converters sit at that
// boundary; they need no locale and no iconv.

// UTF-8 to Windows-1252. A character that has no Windows-1252 byte, and every
// byte of a malformed UTF-8 sequence, becomes "?". Windows-1252 leaves 0x81
// undefined, so 0x81 never occurs in the result; with reserveSeparators set,
// the characters that would become 0x82..0x89 (such as U+2026 "...") become
// "?" as well, for forms that use those bytes as separators too.
std::string Utf8ToWindows1252(std::string_view utf8, bool reserveSeparators = false);

// Windows-1252 to UTF-8. The five bytes that Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become "?".
std::string Windows1252ToUtf8(std::string_view cp1252);

// UTF-8 to code points and back. A malformed byte decodes as U+FFFD; a code
// point that is not a Unicode scalar value encodes as U+FFFD.
std::u32string DecodeUtf8(std::string_view utf8);
std::string EncodeUtf8(std::u32string_view codePoints);
