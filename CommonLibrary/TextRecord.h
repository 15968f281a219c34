#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The older text forms of the configuration, device, status and profile
// records: fields joined or ended by single separator bytes, one byte per
// level of nesting. Numbers are signed decimal; a flag is "1" or "0" and
// reads as true exactly when its field reads as the number 1. Text fields are
// stored in Windows-1252 with every separator byte reserved, so no field can
// ever hold a separator (a character Windows-1252 lacks becomes "?").
namespace textrecord {

inline constexpr unsigned char kFieldSeparator = 0x81;
inline constexpr unsigned char kRecorderSeparator = 0x82;
inline constexpr unsigned char kDeviceSeparator = 0x83;
inline constexpr unsigned char kDescriptionSeparator = 0x84;
inline constexpr unsigned char kListSeparator = 0x85;
inline constexpr unsigned char kFormatFieldSeparator = 0x89;
inline constexpr unsigned char kBar = '|';

// A text field as stored (UTF-8 to Windows-1252) and as read back.
std::string EncodeText(std::string_view utf8);
std::string DecodeText(std::string_view stored);
// Leading blanks, one sign, digits up to the first other character; no
// digits read as 0.
int32_t ReadNumber(std::string_view field);
bool ReadFlag(std::string_view field);
std::string Number(int64_t value);
inline std::string Flag(bool value) { return value ? "1" : "0"; }

// The text cut at every separator: empty pieces stay, a final separator
// leaves a last empty piece, an empty text gives none.
std::vector<std::string> Split(const std::string& text, unsigned char separator);
// The texts with the separator between them (empty texts included).
std::string Join(const std::vector<std::string>& texts, unsigned char separator);

// Reads the pieces of one record by position. A piece past the end is
// missing: Text, Number and Flag then give the fallback, which is the
// member's default under the defaults rule and zero or empty under the zero
// rule; for the keep rule, a caller tests Has first.
class FieldReader {
public:
    FieldReader(const std::string& text, unsigned char separator);
    size_t Count() const { return pieces_.size(); }
    bool Has(size_t index) const { return index < pieces_.size(); }
    const std::string& Raw(size_t index) const;
    std::string Text(size_t index, const std::string& fallback = {}) const;
    int32_t Number(size_t index, int32_t fallback = 0) const;
    bool Flag(size_t index, bool fallback = false) const;

private:
    std::vector<std::string> pieces_;
};

// Builds one record: each field is appended and followed by the separator;
// Joined drops the separator after the last field for the forms that do not
// end with one.
class FieldWriter {
public:
    explicit FieldWriter(unsigned char separator) : separator_(static_cast<char>(separator)) {}
    FieldWriter& Text(std::string_view utf8) { return Raw(EncodeText(utf8)); }
    FieldWriter& Number(int64_t value) { return Raw(textrecord::Number(value)); }
    FieldWriter& Flag(bool value) { return Raw(textrecord::Flag(value)); }
    // A field already in its stored form (a nested record's text).
    FieldWriter& Raw(std::string_view stored);
    const std::string& Terminated() const { return text_; }
    std::string Joined() const;

private:
    char separator_;
    std::string text_;
    bool any_ = false;
};

// For the list operations of the published records: a negative index is the
// caller's error and raises std::invalid_argument.
void RefuseNegativeIndex(int index, const char* operation);

}  // namespace textrecord
