#include "CommonLibrary/SecretWipe.h"

#include <string.h>

void WipeSecret(void* data, size_t length) {
    if (data != nullptr && length > 0) explicit_bzero(data, length);
}

void WipeSecret(std::string& text) {
    // The whole capacity: a shorter text may have left older bytes behind.
    text.resize(text.capacity());
    WipeSecret(text.data(), text.size());
    text.clear();
}

void WipeSecret(std::vector<char>& bytes) {
    WipeSecret(bytes.data(), bytes.size());
    bytes.clear();
}
