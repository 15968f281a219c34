/*
 * Checks the block cipher against fixed vectors, its handling of lengths that are not a multiple
 * of eight, and the derivation of its key from a text and a seed. Encryption works in place on
 * blocks of eight bytes, each on its own, and leaves a shorter tail as it is. The same cipher and
 * derivation are reached through two sets of names, which must stay in step. Fixed results matter
 * here, because a change made to both directions at once would still round-trip.
 */
#include "CommonLibrary/EncryptionFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

TEST(EncryptionFile, MatchesTheTeaTestVectors) {
    struct Case {
        uint32_t keyValue;
        std::string plain;   // two little-endian words
        std::string cipher;
    };
    const Case cases[] = {
        // The published vector: key 0, plaintext 0 -> 41EA3A0A 94BAA940.
        {0, std::string(8, '\0'), Bytes({0x0A, 0x3A, 0xEA, 0x41, 0x40, 0xA9, 0xBA, 0x94})},
        // Key words (DEADBEEF, 0, 0, 0), plaintext (01234567, 89ABCDEF) -> (27AA0AB0, 6C930217).
        {0xDEADBEEF, Bytes({0x67, 0x45, 0x23, 0x01, 0xEF, 0xCD, 0xAB, 0x89}),
         Bytes({0xB0, 0x0A, 0xAA, 0x27, 0x17, 0x02, 0x93, 0x6C})},
    };
    for (const Case& c : cases) {
        std::string data = c.plain;
        chxEncryptionFile::EncryptChunk(data.data(), 8, c.keyValue);
        EXPECT_EQ(data, c.cipher);
        EXPECT_EQ(chxEncryptionFile::DecryptChunk(data.data(), 8, c.keyValue), 8);
        EXPECT_EQ(data, c.plain);
        // The exporter's names for the same cipher, with a tail that stays.
        std::string withTail = c.plain + "xyz";
        // Eleven bytes are one block and a tail of three. The block must match the 8-byte result
        // and the tail stays readable. Deciphering returns the full length given, 11, not the 8
        // bytes it changed.
        TeaEncipherBuffer(withTail.data(), 11, c.keyValue);
        EXPECT_EQ(withTail, c.cipher + "xyz");
        EXPECT_EQ(TeaDecipherBuffer(withTail.data(), 11, c.keyValue), 11);
        EXPECT_EQ(withTail, c.plain + "xyz");
    }
}

TEST(EncryptionFile, WholeBlocksOnlyAndEachBlockAlone) {
    for (int length : {0, 1, 7, 8, 13, 16, 100}) {
        std::string original(length, '\0');
        for (int i = 0; i < length; ++i) original[i] = static_cast<char>(i * 37 + 5);
        std::string data = original;
        chxEncryptionFile::EncryptChunk(data.data(), length, 0x12345678);
        // Length 13 gives 8, so the last 5 bytes must be unchanged, and length 100 gives 96 with a
        // tail of 4. Below 8 this is 0 and the whole text stays as it was, which is why the check
        // for a changed first block is skipped there.
        const int whole = length / 8 * 8;
        EXPECT_EQ(data.substr(whole), original.substr(whole)) << length;  // the tail stays
        if (length >= 8) {
            EXPECT_NE(data.substr(0, 8), original.substr(0, 8)) << length;
        }
        EXPECT_EQ(chxEncryptionFile::DecryptChunk(data.data(), length, 0x12345678), length);
        EXPECT_EQ(data, original) << length;
    }
    // Equal blocks give equal cipher blocks: no chaining.
    std::string twice(16, 'z');
    chxEncryptionFile::EncryptChunk(twice.data(), 16, 99);
    EXPECT_EQ(twice.substr(0, 8), twice.substr(8, 8));
}

TEST(EncryptionFile, GenerateKey) {
    uint32_t key = 0;
    chxEncryptionFile::GenerateKey(key, "qel-pomar", 0x7A3C91E5);
    EXPECT_EQ(key, 0x7B5644C7u);
    chxEncryptionFile::GenerateKey(key, "", 5);
    EXPECT_EQ(key, 0x5F374B04u);

    uint32_t plain = 0, padded = 0, otherSeed = 0;
    chxEncryptionFile::GenerateKey(plain, "pass", 1);
    // The explicit length keeps the four zero bytes, which a plain literal would lose at the first
    // one. Text padded with zeros to eight bytes gives the same key as the bare text, so the two
    // cannot be told apart by key.
    chxEncryptionFile::GenerateKey(padded, std::string("pass\0\0\0\0", 8), 1);
    chxEncryptionFile::GenerateKey(otherSeed, "pass", 2);
    EXPECT_EQ(plain, padded);
    EXPECT_NE(plain, otherSeed);

    uint32_t derived = 0;
    // The same text and seed as in the first call above, so both names must arrive at the same
    // key.
    DeriveTeaKey(&derived, "qel-pomar", 0x7A3C91E5);
    EXPECT_EQ(derived, 0x7B5644C7u);
}

}  // namespace
