/*
 * Converts between bytes and hex text with plain character arithmetic, independent of the locale.
 * Decoding and encoding are inverse except for case: lower-case input comes back in upper case.
 */
#include "sealing/SealingHex.h"

#include "CommonLibrary/SecretWipe.h"

namespace sealing {

namespace {

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// bytes changes on success alone: the result is built aside and swapped in at the end. Empty text
// succeeds with empty bytes.
bool DecodeHex(std::string_view text, std::string* bytes) {
    if (text.size() % 2 != 0) return false;
    std::string decoded;
    // With the full size reserved, push_back does not reallocate and leave decoded bytes behind in
    // freed memory.
    decoded.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = DigitValue(text[i]);
        const int low = DigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            WipeSecret(decoded);  // the bytes decoded so far may be a part of a key
            return false;
        }
        // The text 4F gives 4 * 16 + 15 = 79.
        decoded.push_back(static_cast<char>(high * 16 + low));
    }
    bytes->swap(decoded);
    return true;
}

std::string EncodeHex(const void* data, size_t size) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const auto* p = static_cast<const uint8_t*>(data);
    std::string text(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        text[2 * i] = kDigits[p[i] >> 4];
        text[2 * i + 1] = kDigits[p[i] & 0x0f];
    }
    return text;
}

std::string EncodeHex(std::string_view bytes) { return EncodeHex(bytes.data(), bytes.size()); }

// Lower case is refused, though DecodeHex takes it.
bool IsUpperCaseSha256Text(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

}  // namespace sealing
