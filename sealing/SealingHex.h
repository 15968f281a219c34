#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Hex texts of the key files and the sealed header: written upper case
// without separators, read in either case and strictly: an odd length or any
// other character refuses the whole text (a lenient decoder would skip it and
// hand on different bytes than the file holds).
namespace sealing {

bool DecodeHex(std::string_view text, std::string* bytes);
std::string EncodeHex(const void* data, size_t size);
std::string EncodeHex(std::string_view bytes);
// 64 upper-case hex digits, the form a SHA-256 text is written in.
bool IsUpperCaseSha256Text(std::string_view text);

}  // namespace sealing
