#pragma once
#include <cstdint>
#include <string>

class KelVorakEncryptedMediaFile;

namespace sealing {

// Checks a sealed file that record has just written, from the disk, before
// anything relies on it: its size is the plain length plus the trailer, its
// header reads back and names what the record holds, the ciphertext's
// SHA-256 is the header's, and its first block decrypts with the key to the
// plain input's first bytes. On success the size and SHA-256 of the whole
// sealed file (what a move of it must deliver). False with a reason.
bool VerifySealedFile(const KelVorakEncryptedMediaFile& record, const uint8_t* key, uint32_t keyLength,
                      uint64_t* size, std::string* sha256, std::string* reason);

}  // namespace sealing
