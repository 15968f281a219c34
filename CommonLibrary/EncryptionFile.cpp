#include "CommonLibrary/EncryptionFile.h"

#include "CommonLibrary/SecretWipe.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;

uint32_t LoadLittleEndian(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

void StoreLittleEndian(char* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void Encipher(uint32_t* v0, uint32_t* v1, const uint32_t k[4]) {
    uint32_t a = *v0, b = *v1, sum = 0;
    for (int i = 0; i < 32; ++i) {
        sum += kDelta;
        a += ((b << 4) + k[0]) ^ (b + sum) ^ ((b >> 5) + k[1]);
        b += ((a << 4) + k[2]) ^ (a + sum) ^ ((a >> 5) + k[3]);
    }
    *v0 = a;
    *v1 = b;
}

void Decipher(uint32_t* v0, uint32_t* v1, const uint32_t k[4]) {
    uint32_t a = *v0, b = *v1, sum = kDelta * 32;
    for (int i = 0; i < 32; ++i) {
        b -= ((a << 4) + k[2]) ^ (a + sum) ^ ((a >> 5) + k[3]);
        a -= ((b << 4) + k[0]) ^ (b + sum) ^ ((b >> 5) + k[1]);
        sum -= kDelta;
    }
    *v0 = a;
    *v1 = b;
}

template <typename Cipher>
void ApplyToBlocks(char* data, int length, unsigned int keyValue, Cipher cipher) {
    if (data == nullptr || length < 8) return;
    const uint32_t key[4] = {keyValue, 0, 0, 0};
    for (int offset = 0; offset + 8 <= length; offset += 8) {
        uint32_t v0 = LoadLittleEndian(data + offset);
        uint32_t v1 = LoadLittleEndian(data + offset + 4);
        cipher(&v0, &v1, key);
        StoreLittleEndian(data + offset, v0);
        StoreLittleEndian(data + offset + 4, v1);
    }
}

}  // namespace

void chxEncryptionFile::EncryptChunk(char* data, int length, unsigned int keyValue) {
    ApplyToBlocks(data, length, keyValue, Encipher);
}

int chxEncryptionFile::DecryptChunk(char* data, int length, unsigned int keyValue) {
    ApplyToBlocks(data, length, keyValue, Decipher);
    return length;
}

void chxEncryptionFile::GenerateKey(uint32_t& keyValue, std::string passString, uint32_t seed) {
    const size_t padded = (passString.size() + 7) / 8 * 8;
    std::vector<char> buffer(padded, 0);
    std::copy(passString.begin(), passString.end(), buffer.begin());
    char block[8] = {};
    for (size_t offset = 0; offset < padded; offset += 8) {
        for (int i = 0; i < 8; ++i) block[i] ^= buffer[offset + i];
    }
    EncryptChunk(block, 8, seed);
    keyValue = LoadLittleEndian(block);
    // The pass string's copies are wiped; the caller wipes its own.
    WipeSecret(block, sizeof block);
    WipeSecret(buffer);
    WipeSecret(passString);
}

void TeaEncipherBuffer(char* data, int length, uint32_t key) { chxEncryptionFile::EncryptChunk(data, length, key); }

int TeaDecipherBuffer(char* data, int length, uint32_t key) {
    return chxEncryptionFile::DecryptChunk(data, length, key);
}

void DeriveTeaKey(uint32_t* key, std::string passText, uint32_t seed) {
    uint32_t value = 0;
    chxEncryptionFile::GenerateKey(value, std::move(passText), seed);
    if (key != nullptr) *key = value;
    WipeSecret(&value, sizeof value);
}
