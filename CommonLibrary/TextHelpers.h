#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Small text helpers shared by the recorder and its companion programs.

// A-Z become a-z in place; every other byte stays. Returns text.
std::string& ToLowerCase(std::string& text);
// True when the texts are equal after lower-casing A-Z (other bytes compared as they are).
bool EqualsIgnoreCase(std::string_view first, std::string_view second);
// Replaces the first occurrence of find; false (text unchanged) when there is none.
bool ReplaceFirst(std::string& text, std::string find, std::string replacement);
// Index of the first occurrence of pattern in data (or the index just past it
// with returnEnd); -1 when there is none. An empty pattern matches at 0.
int32_t FindBytes(const void* data, int32_t dataLength, const void* pattern, int32_t patternLength,
                  bool returnEnd);

// One field of SplitIntoFixedFields: up to 1024 bytes of text and its length.
// A field of 1024 bytes fills the text with no terminator; read it by length.
struct FixedTextField {
    char text[1024];
    int32_t length;
};

// Splits text at separator into at most maxRecords records (zero-filled by
// the caller). Adjacent separators give an empty record; a separator at the
// end gives no trailing empty record; longer fields are cut to 1024 bytes.
// count is the number stored; true when at least one was stored.
bool SplitIntoFixedFields(std::string_view text, FixedTextField* records, int maxRecords,
                          char separator, int& count);
// Appends each run of bytes before a separator (an empty string for adjacent
// or leading separators) and, when at least one separator was found, the
// bytes after the last one unless they are empty. False, nothing appended,
// when the data holds no separator.
bool SplitBufferToList(const void* data, int32_t length, std::vector<std::string>& out,
                       char separator);

// UTF-8 (the system's narrow text) to wide text and back.
std::wstring ToWide(std::string_view text);
std::string ToNarrow(std::wstring_view text);

// The text after the last "/" or "\" (the whole text when there is none).
std::string GetFileNameFromPath(std::string_view path);
