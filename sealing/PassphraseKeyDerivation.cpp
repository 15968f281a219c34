#include "sealing/PassphraseKeyDerivation.h"

#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <array>

#include "CommonLibrary/SecretWipe.h"

namespace sealing {

namespace {
// How many rounds run between two looks at the stop flag: a few milliseconds'
// work, so a stop is heard at once and the flag costs nothing.
constexpr uint32_t kRoundsBetweenLooks = 4096;
}  // namespace

bool DerivePassphraseKey(const uint8_t* passphrase, size_t passphraseLength, const uint8_t* salt, size_t saltLength,
                         uint32_t iterations, uint8_t* out, size_t outLength, const std::atomic<bool>* stop) {
    constexpr size_t kBlock = CryptoPP::SHA256::DIGESTSIZE;
    std::array<uint8_t, kBlock> u{};
    std::array<uint8_t, kBlock> t{};
    bool ok = iterations >= 1;
    try {
        CryptoPP::HMAC<CryptoPP::SHA256> mac(passphrase, passphraseLength);
        for (uint32_t block = 1; ok && (block - 1) * kBlock < outLength; ++block) {
            // U1 = HMAC(P, S || INT(block)); Uj = HMAC(P, Uj-1); T = U1 ^ ... ^ Uc.
            const uint8_t index[4] = {static_cast<uint8_t>(block >> 24), static_cast<uint8_t>(block >> 16),
                                      static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
            mac.Update(salt, saltLength);
            mac.Update(index, sizeof index);
            mac.Final(u.data());
            t = u;
            for (uint32_t round = 1; round < iterations; ++round) {
                if (stop && round % kRoundsBetweenLooks == 0 && stop->load(std::memory_order_relaxed)) {
                    ok = false;
                    break;
                }
                mac.Update(u.data(), u.size());
                mac.Final(u.data());
                for (size_t i = 0; i < kBlock; ++i) t[i] ^= u[i];
            }
            const size_t offset = (block - 1) * kBlock;
            std::copy_n(t.begin(), std::min(kBlock, outLength - offset), out + offset);
        }
    } catch (const CryptoPP::Exception&) {
        ok = false;
    }
    WipeSecret(u.data(), u.size());
    WipeSecret(t.data(), t.size());
    if (!ok) WipeSecret(out, outLength);
    return ok;
}

}  // namespace sealing
