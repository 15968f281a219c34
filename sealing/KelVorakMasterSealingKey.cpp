/*
 * Loads a master key from an XML document, given as text or as a file path, and keeps it only if
 * it matches the SHA-256 hash stored beside it. The constructor gets the text, parseXml checks its
 * structure and decodes key and hash, and the constructor then compares the digest. Failures go
 * through fail, which wipes the key, so a refused object holds no key bytes. The buffers that
 * carried the key as text or decoded bytes are wiped along the way.
 */
#include "sealing/KelVorakMasterSealingKey.h"

#include <cryptopp/sha.h>
#include <tinyxml.h>

#include <cerrno>
#include <cstring>

#include "CommonLibrary/SecretWipe.h"
#include "CommonLibrary/serialization/XmlNesting.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "sealing/SealingHex.h"

namespace {

const TiXmlElement* Child(const TiXmlElement* root, const char* name) { return root->FirstChildElement(name); }

// The pointer leads into the document and lasts only as long as it does. A missing element, an
// empty one and one that starts with something other than text all give null.
const char* TextOf(const TiXmlElement* element) {
    const TiXmlNode* first = element ? element->FirstChild() : nullptr;
    return first && first->ToText() ? first->Value() : nullptr;
}

// TinyXML keeps a text node's value in a string of its own; the key's hex
// digits are overwritten there before the document is freed.
void WipeTextOf(const TiXmlElement* element) {
    TiXmlNode* first = element ? const_cast<TiXmlNode*>(element->FirstChild()) : nullptr;
    if (first && first->ToText()) WipeSecret(const_cast<std::string&>(first->ValueStr()));
}

}  // namespace

KelVorakMasterSealingKey::KelVorakMasterSealingKey(std::string source, std::string sourceType) {
    std::string document;
    if (sourceType == "File") {
        if (!plat::fs::ReadFile(source, &document, kMaxKeyFileBytes)) {
            fail(errno == EFBIG ? "The master key file is larger than 64 KiB: no key file is."
                                : "The master key file cannot be read.");
            return;
        }
    } else {
        // Swapped and not copied, so the key text is not held twice.
        document.swap(source);
    }
    valid_ = parseXml(document);
    // Wiped before the result is looked at, so a refused document is cleared as well.
    WipeSecret(document);
    WipeSecret(source);
    if (!valid_) return;
    if (hashType_ != "SHA256") {
        fail("The master key's hash type is not SHA256.");
        return;
    }
    std::array<uint8_t, CryptoPP::SHA256::DIGESTSIZE> digest{};
    try {
        CryptoPP::SHA256().CalculateDigest(digest.data(), key_.data(), keyLength_);
    } catch (const CryptoPP::Exception&) {
        fail("The master key cannot be hashed.");
        return;
    }
    // The hash length is exactly the digest's (parseXml refuses any other).
    if (std::memcmp(digest.data(), hash_.data(), digest.size()) != 0) fail("The master key does not match its hash.");
}

KelVorakMasterSealingKey::~KelVorakMasterSealingKey() { wipeKey(); }

void KelVorakMasterSealingKey::wipeKey() {
    // The whole array is wiped, not just keyLength_ bytes, and the length 0 then stands for no
    // key.
    WipeSecret(key_.data(), key_.size());
    keyLength_ = 0;
}

bool KelVorakMasterSealingKey::fail(const char* reason) {
    valid_ = false;
    wipeKey();
    errorText_ = reason;
    return false;
}

bool KelVorakMasterSealingKey::parseXml(const std::string& document) {
    valid_ = false;
    wipeKey();
    hashLength_ = 0;
    errorText_.clear();
    TiXmlDocument xml;
    if (const std::string why = xmlnesting::Parse(xml, document); !why.empty()) {
        const std::string reason = "The master key document is not an HxMasterSealingKey document: " + why + ".";
        return fail(reason.c_str());
    }
    const TiXmlElement* root = xml.RootElement();
    if (!root || std::strcmp(root->Value(), "HxMasterSealingKey") != 0)
        return fail("The master key document is not an HxMasterSealingKey document.");
    const TiXmlElement* owner = Child(root, "Owner");
    const TiXmlElement* created = Child(root, "CreationDate");
    const TiXmlElement* key = Child(root, "RedMasterSealingKey");
    const TiXmlElement* hash = Child(root, "RedMasterSealingKeyHash");
    // Declared after xml and so destroyed before it: the key's text is overwritten while its node
    // still exists, on each return from here on. A null key is allowed.
    struct WipeOnExit {
        const TiXmlElement* key;
        ~WipeOnExit() { WipeTextOf(key); }
    } wipeOnExit{key};
    // CreationDate needs no text, because its time is in an attribute.
    if (!TextOf(owner) || !created || !TextOf(key) || !TextOf(hash))
        return fail("The master key document lacks an element.");
    owner_ = TextOf(owner);
    const char* type = hash->Attribute("HashType");
    // A missing type becomes an empty string, which the constructor refuses as not SHA256.
    hashType_ = type ? type : "";
    const char* epoch = created->Attribute("EpochTime");
    if (!epoch || !*epoch) return fail("The master key document has no creation time.");
    creationTime_ = plat::Atol(epoch);

    std::string keyBytes;
    std::string hashBytes;
    const bool decoded = sealing::DecodeHex(TextOf(key), &keyBytes) && sealing::DecodeHex(TextOf(hash), &hashBytes);
    const size_t keySize = keyBytes.size();
    // 64 hex digits decode to 32 bytes and are taken; 40 digits give 20 bytes, and keyLength_
    // stays 0 for the check below.
    if (decoded && (keySize == 16 || keySize == 24 || keySize == 32)) {
        std::memcpy(key_.data(), keyBytes.data(), keySize);
        keyLength_ = static_cast<uint32_t>(keySize);
    }
    if (decoded && hashBytes.size() == hash_.size()) {
        std::memcpy(hash_.data(), hashBytes.data(), hashBytes.size());
        hashLength_ = static_cast<uint32_t>(hashBytes.size());
    }
    // The decoded copy is wiped ahead of the checks, since each of them may return.
    WipeSecret(keyBytes);
    if (!decoded) return fail("The master key or its hash is not hex.");
    if (keyLength_ == 0) return fail("The master key is not 16, 24 or 32 bytes long.");
    if (hashLength_ != hash_.size()) return fail("The master key's hash is not 32 bytes long.");
    return true;
}
