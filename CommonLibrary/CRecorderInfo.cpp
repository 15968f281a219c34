/*
 * Converts a name and four numbers to a text with 0x81 after each value, and back; the name is
 * UTF-8 in memory and Windows-1252 in the text.
 */
#include "CommonLibrary/CRecorderInfo.h"

#include <vector>

#include "CommonLibrary/StringParser.h"
#include "CommonLibrary/TextEncoding.h"
#include "platform/fmt/c_format.h"

namespace {
constexpr unsigned char kSeparator = 0x81;
}

CRecorderInfo::CRecorderInfo(std::string name_, int32_t first_, int32_t second_, int32_t third_,
                             int32_t fourth_)
    : name(std::move(name_)),
      first(first_),
      second(second_),
      third(third_),
      fourth(static_cast<int16_t>(fourth_)) {}

CRecorderInfo::CRecorderInfo(const std::string& text) { Copy(text); }

std::string CRecorderInfo::Serialize() const {
    const char sep = static_cast<char>(kSeparator);
    std::string text = Utf8ToWindows1252(name);
    text += sep;
    for (int32_t n : {first, second, third, static_cast<int32_t>(fourth)}) {
        text += plat::Format("%d", n);
        text += sep;
    }
    return text;
}

void CRecorderInfo::Copy(const std::string& text) {
    std::vector<std::string> pieces;
    // Split before the name is converted: in UTF-8 the byte 0x81 also occurs inside letters, such
    // as the second byte of "Á".
    CStringParser::Split(pieces, text, kSeparator);
    // Five values need the final separator too, which yields the sixth piece; a shorter text
    // changes no member.
    if (pieces.size() < 6) return;
    name = Windows1252ToUtf8(pieces[0]);
    first = plat::Atoi(pieces[1]);
    second = plat::Atoi(pieces[2]);
    third = plat::Atoi(pieces[3]);
    // Narrowed to 16 bits, so 70000 would become 4464.
    fourth = static_cast<int16_t>(plat::Atoi(pieces[4]));
}

CRecorderInfo::~CRecorderInfo() = default;
