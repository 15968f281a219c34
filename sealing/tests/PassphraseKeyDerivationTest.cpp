/*
 * Checks sealing::DerivePassphraseKey against fixed vectors and against Crypto++'s PBKDF2, then
 * its stop flag and its refusal of zero rounds. Derive and LibraryDerive take the same passphrase,
 * salt, rounds and length, so their results can be compared directly.
 */
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "sealing/PassphraseKeyDerivation.h"
#include "sealing/SealingHex.h"

namespace {

std::vector<uint8_t> Derive(const std::string& passphrase, const std::string& salt, uint32_t iterations, size_t length,
                            const std::atomic<bool>* stop = nullptr, bool* ok = nullptr) {
    // The buffer starts as 0xAA, not zero, so the stop test can tell a buffer that was cleared
    // from one that was never touched.
    std::vector<uint8_t> out(length, 0xAA);
    const bool done = sealing::DerivePassphraseKey(reinterpret_cast<const uint8_t*>(passphrase.data()),
                                                   passphrase.size(), reinterpret_cast<const uint8_t*>(salt.data()),
                                                   salt.size(), iterations, out.data(), out.size(), stop);
    if (ok) *ok = done;
    return out;
}

std::vector<uint8_t> LibraryDerive(const std::string& passphrase, const std::string& salt, uint32_t iterations,
                                   size_t length) {
    std::vector<uint8_t> out(length);
    // PBKDF2 makes no use of the purpose byte, given as 0, and a time of 0.0 leaves the round
    // count alone to decide the work.
    CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256>().DeriveKey(
        out.data(), out.size(), 0, reinterpret_cast<const CryptoPP::byte*>(passphrase.data()), passphrase.size(),
        reinterpret_cast<const CryptoPP::byte*>(salt.data()), salt.size(), iterations, 0.0);
    return out;
}

std::vector<uint8_t> Hex(const std::string& hex) {
    std::string bytes;
    EXPECT_TRUE(sealing::DecodeHex(hex, &bytes));
    return {bytes.begin(), bytes.end()};
}

}  // namespace

// The published PBKDF2-HMAC-SHA256 vectors, and the library's own derivation
// over lengths that end inside, at and past a block and round counts around
// the point where the stop flag is looked at.
TEST(PassphraseKeyDerivation, MatchesThePublishedVectorsAndTheLibrary) {
    EXPECT_EQ(Derive("passwd", "salt", 1, 64),
              Hex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                  "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"));
    EXPECT_EQ(Derive("Password", "NaCl", 80000, 64),
              Hex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                  "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"));
    const std::string longSalt(1024, 's');
    // SHA-256 gives 32 bytes a block: 31 cuts the first block short, 33 takes one byte of a
    // second, and 100 takes three whole blocks and 4 bytes of a fourth.
    for (const size_t length : {1u, 31u, 32u, 33u, 64u, 100u}) {
        for (const uint32_t rounds : {1u, 2u, 4095u, 4096u, 4097u, 10000u}) {
            EXPECT_EQ(Derive("court reporter 7", "\x01\x02salt", rounds, length),
                      LibraryDerive("court reporter 7", "\x01\x02salt", rounds, length))
                << length << " bytes, " << rounds << " rounds";
        }
    }
    // An empty passphrase is a valid input here, and the 1024-byte salt is far longer than one
    // 64-byte SHA-256 input block.
    EXPECT_EQ(Derive("", longSalt, 3, 32), LibraryDerive("", longSalt, 3, 32));
}

// A stop that is set ends the derivation without its key; no flag, or one
// that is clear, changes nothing; no rounds refuses.
TEST(PassphraseKeyDerivation, AStopEndsItEarlyAndLeavesNoKey) {
    // Set before the call, so the result does not depend on timing between threads.
    std::atomic<bool> stop{true};
    // Starts as true so that the false expected below can only come from the call.
    bool ok = true;
    const auto stopped = Derive("pass", "salt", 10'000'000, 32, &stop, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(stopped, std::vector<uint8_t>(32, 0)) << "a stopped derivation leaves nothing of the key";

    std::atomic<bool> clear{false};
    // ok is still false from the stopped run, so the check after this proves that the call
    // reported success.
    EXPECT_EQ(Derive("pass", "salt", 5000, 32, &clear, &ok), LibraryDerive("pass", "salt", 5000, 32));
    EXPECT_TRUE(ok);

    // Here ok enters as true again, and only a refusal turns it false.
    Derive("pass", "salt", 0, 32, nullptr, &ok);
    EXPECT_FALSE(ok);
}
