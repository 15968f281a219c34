/*
 * Loads a passphrase-protected key file and, in a second step, unwraps the master key it carries.
 * Reading needs no passphrase: it checks the structure and sizes and keeps salt, IV and wrapped
 * key as the hex text found in the file. Uncovering decodes that text again, derives an AES key
 * from the passphrase, decrypts the wrapped document and builds the master key object from it. A
 * read therefore has to come before an uncover, and both report failure through the same error
 * text.
 */
#include "sealing/KelVorakUserSealingKey.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <tinyxml.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "CommonLibrary/SecretWipe.h"
#include "CommonLibrary/serialization/XmlNesting.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "sealing/PassphraseKeyDerivation.h"
#include "sealing/SealingHex.h"

namespace {

// Looks at the first child only, so an empty element, or one that opens with a comment or child
// element, gives null like a missing one. The pointer belongs to the XML document; callers copy it
// while that is alive.
const char* TextOf(const TiXmlElement* element) {
    const TiXmlNode* first = element ? element->FirstChild() : nullptr;
    return first && first->ToText() ? first->Value() : nullptr;
}

// A missing element, a missing attribute and an empty value all give an empty string, so one
// empty() test covers the three.
std::string AttributeOf(const TiXmlElement* element, const char* name) {
    const char* value = element ? element->Attribute(name) : nullptr;
    return value ? value : "";
}

}  // namespace

KelVorakUserSealingKey::~KelVorakUserSealingKey() = default;

bool KelVorakUserSealingKey::fail(const std::string& reason) {
    errorText_ = reason;
    return false;
}

bool KelVorakUserSealingKey::readFromFile(std::string path) {
    errorText_.clear();
    std::string text;
    if (!plat::fs::ReadFile(path, &text, KelVorakMasterSealingKey::kMaxKeyFileBytes)) {
        if (errno == EFBIG)
            return fail(plat::Format("The key file \"%s\" is larger than 64 KiB: no key file is.", path.c_str()));
        return fail(plat::Format("The key file \"%s\" cannot be read (%s).", path.c_str(),
                                 plat::fs::OpenErrorText(errno)));
    }
    TiXmlDocument document;
    if (const std::string why = xmlnesting::Parse(document, text); !why.empty())
        return fail("The file is not a user key file: " + why + ".");
    const TiXmlElement* root = document.RootElement();
    if (!root || std::strcmp(root->Value(), "HxUserSealingKey") != 0)
        return fail("The file is not a user key file (HxUserSealingKey).");
    const TiXmlElement* user = root->FirstChildElement("UserName");
    const TiXmlElement* derivation = root->FirstChildElement("UserKeyDerivation");
    const TiXmlElement* created = root->FirstChildElement("CreationDate");
    const TiXmlElement* wrapped = root->FirstChildElement("BlackMasterSealingKey");
    // CreationDate needs only to be present, since its value sits in an attribute and the element
    // has no text.
    if (!TextOf(user) || !TextOf(derivation) || !created || !TextOf(wrapped))
        return fail("The key file lacks its user name, key derivation, creation date or wrapped key.");
    userName_ = TextOf(user);
    derivationText_ = TextOf(derivation);
    wrappedKeyHex_ = TextOf(wrapped);
    const std::string epoch = AttributeOf(created, "EpochTime");
    saltHex_ = AttributeOf(derivation, "Salt");
    const std::string iterations = AttributeOf(derivation, "Iterations");
    ivHex_ = AttributeOf(wrapped, "Iv");
    if (epoch.empty() || saltHex_.empty() || iterations.empty() || ivHex_.empty())
        return fail("The key file lacks its creation time, salt, iteration count or IV.");
    creationTime_ = plat::Atol(epoch);
    int32_t count = 0;
    // Parsed into a local, so iterations_ only ever takes a count in range; 0 and 10000001 are
    // both refused.
    if (!plat::ParseInt32(iterations, &count) || count < 1 || count > kMaxIterations)
        return fail(plat::Format("The key file's iteration count \"%s\" is not from 1 to %d.", iterations.c_str(),
                                 kMaxIterations));
    iterations_ = count;
    std::string salt, iv, wrappedKey;
    // The decoded bytes serve only the checks below; the members keep the hex, which
    // uncoverMasterKey decodes anew.
    if (!sealing::DecodeHex(saltHex_, &salt) || !sealing::DecodeHex(ivHex_, &iv) ||
        !sealing::DecodeHex(wrappedKeyHex_, &wrappedKey))
        return fail("The key file's salt, IV or wrapped key is not hex.");
    if (salt.size() > kMaxSaltBytes) return fail("The key file's salt is longer than 1024 bytes.");
    if (iv.size() != kIvBytes) return fail("The key file's IV is not 16 bytes long.");
    // PKCS padding adds 1 to 16 bytes, so a 100-byte document wraps to 112 bytes and a 32-byte one
    // to 48, never to an empty or uneven length.
    if (wrappedKey.empty() || wrappedKey.size() % CryptoPP::AES::BLOCKSIZE != 0)
        return fail("The key file's wrapped key is not a whole number of AES blocks.");
    return true;
}

bool KelVorakUserSealingKey::uncoverMasterKey(std::string passphrase, const std::atomic<bool>* stop) {
    // Dropped first, so a failed attempt leaves no earlier key in place; pointers handed out by
    // masterKeyIs() end here.
    masterKey_.reset();
    errorText_.clear();
    std::string salt, iv, wrappedKey;
    std::array<uint8_t, 32> derived{};
    std::string document;
    // iterations_ is 0 until a read has accepted a count, so a fresh object fails here.
    bool ok = iterations_ >= 1 && iterations_ <= kMaxIterations && sealing::DecodeHex(saltHex_, &salt) &&
              sealing::DecodeHex(ivHex_, &iv) && iv.size() == kIvBytes && salt.size() <= kMaxSaltBytes &&
              sealing::DecodeHex(wrappedKeyHex_, &wrappedKey);
    if (!ok) {
        errorText_ = "No key file has been read.";
    } else {
        if (!sealing::DerivePassphraseKey(reinterpret_cast<const uint8_t*>(passphrase.data()), passphrase.size(),
                                          reinterpret_cast<const uint8_t*>(salt.data()), salt.size(),
                                          static_cast<uint32_t>(iterations_), derived.data(), derived.size(), stop)) {
            ok = false;
            errorText_ = stop && stop->load() ? kStoppedText : "The passphrase's key cannot be derived.";
        }
        if (ok) {
            try {
                CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption cbc;
                cbc.SetKeyWithIV(derived.data(), derived.size(), reinterpret_cast<const CryptoPP::byte*>(iv.data()),
                                 iv.size());
                // Room for the whole plain text, so the sink never moves (and leaves behind) a part of it.
                document.reserve(wrappedKey.size());
                // With pumpAll true the whole decryption runs inside this constructor, so bad
                // padding throws here. The source owns the filter and the filter the sink; cbc is
                // only referenced and must outlive them.
                CryptoPP::StringSource unwrap(
                    reinterpret_cast<const CryptoPP::byte*>(wrappedKey.data()), wrappedKey.size(), true,
                    new CryptoPP::StreamTransformationFilter(cbc, new CryptoPP::StringSink(document),
                                                             CryptoPP::StreamTransformationFilter::PKCS_PADDING));
            } catch (const CryptoPP::Exception&) {
                ok = false;
                errorText_ = "The passphrase does not unlock this key file.";
            }
        }
    }
    if (ok) {
        // Good padding alone does not prove the passphrase: a wrong key gives a last byte of 1,
        // which passes as padding, about once in 256 tries. The document itself must be valid too.
        masterKey_ = std::make_unique<KelVorakMasterSealingKey>(document, "String");
        if (!masterKey_->isValid()) {
            errorText_ = "The passphrase does not unlock this key file: " + masterKey_->errorText();
            masterKey_.reset();
            ok = false;
        }
    }
    // The failures handled above set ok instead of returning, so they also pass through these
    // wipes of the passphrase copy, the plain document and the derived key.
    WipeSecret(passphrase);
    WipeSecret(document);
    WipeSecret(wrappedKey);
    WipeSecret(salt);
    WipeSecret(derived.data(), derived.size());
    return ok;
}
