/*
 * Writes and reads records whose fields are divided by single separator bytes. FieldWriter turns a
 * value into its stored form and hands it to Raw, which appends it with a separator. FieldReader
 * cuts the text once, at construction, and converts a piece when asked for it, so its indexes must
 * follow the order of the writer's calls.
 */
#include "CommonLibrary/TextRecord.h"

#include <stdexcept>

#include "CommonLibrary/StringParser.h"
#include "CommonLibrary/TextEncoding.h"
#include "platform/fmt/c_format.h"

namespace textrecord {

std::string EncodeText(std::string_view utf8) { return Utf8ToWindows1252(utf8, true); }

std::string DecodeText(std::string_view stored) { return Windows1252ToUtf8(stored); }

int32_t ReadNumber(std::string_view field) { return plat::Atoi(field); }

// The number decides, not the exact text: "01" is true, while "2" is false.
bool ReadFlag(std::string_view field) { return ReadNumber(field) == 1; }

std::string Number(int64_t value) { return plat::Format("%lld", static_cast<long long>(value)); }

std::vector<std::string> Split(const std::string& text, unsigned char separator) {
    std::vector<std::string> pieces;
    CStringParser::Split(pieces, text, separator);
    return pieces;
}

std::string Join(const std::vector<std::string>& texts, unsigned char separator) {
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i) {
        // Goes by position and not by whether out is empty, so a leading empty text still gets its
        // separator.
        if (i > 0) out += static_cast<char>(separator);
        out += texts[i];
    }
    return out;
}

FieldReader::FieldReader(const std::string& text, unsigned char separator)
    : pieces_(Split(text, separator)) {}

const std::string& FieldReader::Raw(size_t index) const {
    // Static because a reference is returned; a reference to an existing piece is valid for as
    // long as the reader lives.
    static const std::string kEmpty;
    return Has(index) ? pieces_[index] : kEmpty;
}

std::string FieldReader::Text(size_t index, const std::string& fallback) const {
    return Has(index) ? DecodeText(pieces_[index]) : fallback;
}

// The fallback is for missing pieces; a piece that is present but empty reads as 0.
int32_t FieldReader::Number(size_t index, int32_t fallback) const {
    return Has(index) ? ReadNumber(pieces_[index]) : fallback;
}

bool FieldReader::Flag(size_t index, bool fallback) const {
    return Has(index) ? ReadFlag(pieces_[index]) : fallback;
}

// The stored text is not checked for the separator, so the caller must make sure it holds none, or
// the reader will see additional fields.
FieldWriter& FieldWriter::Raw(std::string_view stored) {
    text_ += stored;
    text_ += separator_;
    any_ = true;
    return *this;
}

// Every field ends in one separator byte, so dropping the last byte is enough. With no fields
// there is nothing to drop.
std::string FieldWriter::Joined() const { return any_ ? text_.substr(0, text_.size() - 1) : text_; }

void RefuseNegativeIndex(int index, const char* operation) {
    if (index < 0) throw std::invalid_argument(std::string(operation) + ": negative index");
}

}  // namespace textrecord
