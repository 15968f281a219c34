/*
 * Provides case folding, searching, splitting and width conversion for texts and raw buffers. Case
 * handling touches ASCII letters alone, so it does not depend on the locale and leaves multi-byte
 * UTF-8 characters whole. The two splitters differ in their results: one fills caller-owned fixed
 * records and may cut fields short, the other appends strings of full length. ToWide and ToNarrow
 * go through code points using the converters of TextEncoding.
 */
#include "CommonLibrary/TextHelpers.h"

#include <algorithm>
#include <cstring>

#include "CommonLibrary/TextEncoding.h"
#include "platform/fs/path.h"

std::string& ToLowerCase(std::string& text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool EqualsIgnoreCase(std::string_view first, std::string_view second) {
    // Folding A-Z does not change a text's length, so different sizes can be rejected at once.
    if (first.size() != second.size()) return false;
    for (size_t i = 0; i < first.size(); ++i) {
        char a = first[i], b = second[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

bool ReplaceFirst(std::string& text, std::string find, std::string replacement) {
    // An empty find matches at 0, so the replacement is then inserted at the front and the result
    // is true.
    const size_t at = text.find(find);
    if (at == std::string::npos) return false;
    text.replace(at, find.size(), replacement);
    return true;
}

int32_t FindBytes(const void* data, int32_t dataLength, const void* pattern, int32_t patternLength,
                  bool returnEnd) {
    // Tested before the null checks, so an empty pattern gives 0 even without data, and also with
    // returnEnd.
    if (patternLength <= 0) return 0;
    if (data == nullptr || pattern == nullptr || dataLength < patternLength) return -1;
    const auto* d = static_cast<const unsigned char*>(data);
    const auto* p = static_cast<const unsigned char*>(pattern);
    const auto* end = d + dataLength;
    const auto* hit = std::search(d, end, p, p + patternLength);
    // The pattern is not empty here, so a real match cannot begin at end. For "abcd" and "cd" the
    // start is 2, and returnEnd gives 4.
    if (hit == end) return -1;
    const int32_t start = static_cast<int32_t>(hit - d);
    return returnEnd ? start + patternLength : start;
}

bool SplitIntoFixedFields(std::string_view text, FixedTextField* records, int maxRecords,
                          char separator, int& count) {
    // Set before the null check, so the caller can rely on count after a false result as well.
    count = 0;
    if (records == nullptr) return false;
    size_t position = 0;
    // Testing position against the size drops an empty field after a final separator: "a,,b,"
    // gives "a", "" and "b". A maxRecords of 0 or less stores nothing.
    while (count < maxRecords && position < text.size()) {
        const size_t found = text.find(separator, position);
        const size_t end = found == std::string_view::npos ? text.size() : found;
        const size_t length = std::min<size_t>(end - position, sizeof(records[count].text));
        std::memcpy(records[count].text, text.data() + position, length);
        // A field of 1024 bytes or more fills the array, and writing a terminator would then land
        // outside it.
        if (length < sizeof(records[count].text)) records[count].text[length] = '\0';
        records[count].length = static_cast<int32_t>(length);
        ++count;
        if (found == std::string_view::npos) break;
        // Continues after the separator and not after the copied bytes, so the cut part of a long
        // field does not turn into another record.
        position = found + 1;
    }
    return count > 0;
}

bool SplitBufferToList(const void* data, int32_t length, std::vector<std::string>& out,
                       char separator) {
    if (data == nullptr || length <= 0) return false;
    const auto* bytes = static_cast<const char*>(data);
    const std::string_view view(bytes, static_cast<size_t>(length));
    // Checked before anything is appended, so out is unchanged when the result is false.
    if (view.find(separator) == std::string_view::npos) return false;
    size_t position = 0;
    for (;;) {
        const size_t found = view.find(separator, position);
        if (found == std::string_view::npos) {
            // Adds the rest after the last separator unless it is empty: with ";" as separator,
            // "a;b" and "a;b;" both append "a" and "b".
            if (position < view.size()) out.emplace_back(view.substr(position));
            return true;
        }
        out.emplace_back(view.substr(position, found - position));
        position = found + 1;
    }
}

std::wstring ToWide(std::string_view text) {
    const std::u32string codePoints = DecodeUtf8(text);
    // wchar_t is 32 bits on Linux: one code point per element.
    return std::wstring(codePoints.begin(), codePoints.end());
}

std::string ToNarrow(std::wstring_view text) {
    std::u32string codePoints;
    codePoints.reserve(text.size());
    for (wchar_t c : text) codePoints.push_back(static_cast<char32_t>(c));
    return EncodeUtf8(codePoints);
}

std::string GetFileNameFromPath(std::string_view path) { return plat::path::FileName(path); }
