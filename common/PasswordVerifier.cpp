/*
 * Turns a password into a self-describing text and checks passwords against such texts.
 * MakePasswordVerifier draws a salt, derives a hash and writes scheme, iteration count, salt and
 * hash as one string. CheckPasswordVerifier parses that string, repeats the derivation with the
 * stored salt and count, and compares the hashes. Both rely on Derive, and no state is kept
 * between calls.
 */
#include "common/PasswordVerifier.h"

#include <cryptopp/misc.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

#include <cstdint>
#include <vector>

#include "CommonLibrary/SecretWipe.h"
#include "CommonLibrary/StringParser.h"
#include "platform/fmt/c_format.h"

namespace selmark {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr unsigned kIterations = 100000;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// A stored count above this is refused rather than spent.
constexpr unsigned kMaxIterations = 10000000;

// Two lower-case digits for each byte, high half first (10 becomes "0a"), the only form FromHex
// accepts.
std::string Hex(const std::vector<CryptoPP::byte>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (CryptoPP::byte b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Upper-case digits and odd lengths are refused. Empty text succeeds with no bytes, and after a
// failure out may hold the bytes read so far.
bool FromHex(std::string_view text, std::vector<CryptoPP::byte>* out) {
    if (text.size() % 2 != 0) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<CryptoPP::byte>(hi * 16 + lo));
    }
    return true;
}

struct Parsed {
    unsigned iterations = 0;
    std::vector<CryptoPP::byte> salt, hash;
};

bool Parse(std::string_view verifier, Parsed* out) {
    std::vector<std::string> parts;
    CStringParser::Split(parts, std::string(verifier), std::string("$"));
    if (parts.size() != 4 || parts[0] != kScheme) return false;
    int32_t iterations = 0;
    // The sign is tested before the cast; a negative count would otherwise turn into a huge
    // unsigned one.
    if (!plat::ParseInt32(parts[1], &iterations) || iterations < 1 ||
        static_cast<unsigned>(iterations) > kMaxIterations)
        return false;
    out->iterations = static_cast<unsigned>(iterations);
    // FromHex accepts empty text, so the salt needs its own check. The exact hash size is what
    // lets CheckPasswordVerifier compare kHashBytes without reading past the end.
    return FromHex(parts[2], &out->salt) && !out->salt.empty() && FromHex(parts[3], &out->hash) &&
           out->hash.size() == kHashBytes;
}

bool Derive(std::string_view password, const std::vector<CryptoPP::byte>& salt, unsigned iterations,
            std::vector<CryptoPP::byte>* hash) {
    try {
        hash->assign(kHashBytes, 0);
        CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> kdf;
        // The 0 is the library's purpose byte, which PBKDF2 does not use.
        kdf.DeriveKey(hash->data(), hash->size(), 0, reinterpret_cast<const CryptoPP::byte*>(password.data()),
                      password.size(), salt.data(), salt.size(), iterations);
        return true;
    } catch (const CryptoPP::Exception&) {
        return false;
    }
}

}  // namespace

std::string MakePasswordVerifier(std::string_view password) {
    std::vector<CryptoPP::byte> salt(kSaltBytes), hash;
    try {
        CryptoPP::AutoSeededRandomPool random;
        random.GenerateBlock(salt.data(), salt.size());
    } catch (const CryptoPP::Exception&) {
        return {};
    }
    if (!Derive(password, salt, kIterations, &hash)) return {};
    // With the current constants this is 13 + 8 + 32 + 1 + 64 = 118 characters.
    std::string verifier = std::string(kScheme) + plat::Format("$%u$", kIterations) + Hex(salt) + "$" + Hex(hash);
    WipeSecret(hash.data(), hash.size());
    return verifier;
}

bool IsPasswordVerifier(std::string_view field) {
    Parsed parsed;
    return Parse(field, &parsed);
}

bool CheckPasswordVerifier(std::string_view verifier, std::string_view password) {
    Parsed parsed;
    if (!Parse(verifier, &parsed)) return false;
    std::vector<CryptoPP::byte> hash;
    // The count comes from the verifier, not from kIterations, so stored verifiers still match
    // after that constant is changed.
    if (!Derive(password, parsed.salt, parsed.iterations, &hash)) return false;
    const bool same = CryptoPP::VerifyBufsEqual(hash.data(), parsed.hash.data(), kHashBytes);
    WipeSecret(hash.data(), hash.size());
    return same;
}

}  // namespace selmark
