#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Makes what KelVorakUserSealingKey reads: the master key document of a key,
// and a user key file wrapping it under a passphrase (fresh random salt and
// IV, AES-256-CBC with PKCS #7 padding under PBKDF2-HMAC-SHA256). The
// program tamberlo-sealkey and the tests use it.
namespace sealing {

inline constexpr int32_t kDefaultKeyIterations = 600'000;

// <HxMasterSealingKey> with Owner, CreationDate EpochTime, the key's hex and
// its SHA-256 hex; the caller wipes the text once it is wrapped.
std::string MasterKeyDocument(const uint8_t* key, size_t keyLength, const std::string& owner, int32_t creationTime);

struct UserKeyFileRequest {
    std::string userName;
    int32_t iterations = kDefaultKeyIterations;
    int32_t creationTime = 0;
};
// The user key file's XML text; false with a reason for an empty user name,
// an iteration count outside 1 to 10 million, or a failure of the library.
bool WrapMasterKeyDocument(const std::string& document, const std::string& passphrase,
                           const UserKeyFileRequest& request, std::string* fileText, std::string* error);

}  // namespace sealing
