#pragma once
#include <string>
#include <string_view>

// Salted PBKDF2-HMAC-SHA256 verifiers for stored passwords:
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>". A verifier holds no
// separator byte of the text forms (0x81-0x89, "|", "~").
namespace selmark {

// A verifier of password with a fresh random salt; empty when the random
// source or the hash failed.
std::string MakePasswordVerifier(std::string_view password);
// Whether field has the shape of a verifier.
bool IsPasswordVerifier(std::string_view field);
// Whether password matches verifier; compared in constant time. False for a
// malformed verifier.
bool CheckPasswordVerifier(std::string_view verifier, std::string_view password);

}  // namespace selmark
