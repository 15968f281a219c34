#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sealing {

// PBKDF2 with HMAC-SHA256 (the key of a user key file), computed here rather
// than by the library's one-call derivation so that it can be stopped: a key
// file may ask for ten million rounds, which takes seconds, and a user who
// cancels or closes the window must not wait for them. `stop`, when given, is
// looked at every few thousand rounds. Returns false when it was stopped or
// the library failed; `out` then holds nothing of the key (it is wiped).
bool DerivePassphraseKey(const uint8_t* passphrase, size_t passphraseLength, const uint8_t* salt, size_t saltLength,
                         uint32_t iterations, uint8_t* out, size_t outLength,
                         const std::atomic<bool>* stop = nullptr);

}  // namespace sealing
