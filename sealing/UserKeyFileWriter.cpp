/*
 * Turns a raw key into XML text and then encrypts that text under a passphrase into a second XML
 * text. The two public functions share no state: the caller carries the result of the first into
 * the second. The second text holds the salt, IV and iteration count in the open, because a reader
 * needs them with the passphrase to derive the same AES key. Copies of the key made on the way are
 * wiped after their last use, which fixes the order of several steps. Nothing is written to disk
 * here.
 */
#include "sealing/UserKeyFileWriter.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>
#include <tinyxml.h>

#include <array>

#include "CommonLibrary/SecretWipe.h"
#include "platform/fmt/c_format.h"
#include "sealing/KelVorakUserSealingKey.h"
#include "sealing/PassphraseKeyDerivation.h"
#include "sealing/SealingHex.h"

namespace sealing {

namespace {

// The parent owns the child, so the returned pointer is good only while the parent lives. An empty
// text adds no text node, which leaves CreationDate with its attribute alone.
TiXmlElement* AddChild(TiXmlElement* parent, const char* name, const std::string& text) {
    auto* child = new TiXmlElement(name);
    if (!text.empty()) child->LinkEndChild(new TiXmlText(text));
    parent->LinkEndChild(child);
    return child;
}

void WipeTextOf(TiXmlElement* element) {
    TiXmlNode* text = element->FirstChild();
    // ValueStr gives a const reference to the node's own string; the cast lets the wipe reach that
    // buffer instead of a copy.
    if (text && text->ToText()) WipeSecret(const_cast<std::string&>(text->ValueStr()));
}

}  // namespace

std::string MasterKeyDocument(const uint8_t* key, size_t keyLength, const std::string& owner, int32_t creationTime) {
    std::array<uint8_t, CryptoPP::SHA256::DIGESTSIZE> digest{};
    // The hash is taken over the raw key bytes, not over their hex digits.
    CryptoPP::SHA256().CalculateDigest(digest.data(), key, keyLength);
    std::string keyHex = EncodeHex(key, keyLength);
    TiXmlElement root("HxMasterSealingKey");
    AddChild(&root, "Owner", owner);
    AddChild(&root, "CreationDate", "")->SetAttribute("EpochTime", plat::Format("%d", creationTime));
    TiXmlElement* red = AddChild(&root, "RedMasterSealingKey", keyHex);
    AddChild(&root, "RedMasterSealingKeyHash", EncodeHex(digest.data(), digest.size()))
        ->SetAttribute("HashType", "SHA256");
    TiXmlPrinter printer;
    // Stream printing leaves out indentation and line breaks, so the document is one line.
    printer.SetStreamPrinting();
    root.Accept(&printer);
    // The tree must be printed before this, as the wipe destroys the digits that Accept reads.
    WipeTextOf(red);
    WipeSecret(keyHex);
    // The printer's buffer holds the key's digits too: wiped once copied.
    std::string& printed = const_cast<std::string&>(printer.Str());
    // The copy has to come before the wipe, or the caller would get the wiped text.
    std::string document = printed;
    WipeSecret(printed);
    return document;
}

bool WrapMasterKeyDocument(const std::string& document, const std::string& passphrase,
                           const UserKeyFileRequest& request, std::string* fileText, std::string* error) {
    if (request.userName.empty()) {
        *error = "A user name is needed.";
        return false;
    }
    // Both ends are allowed: 1 and kMaxIterations pass, 0 and kMaxIterations + 1 are refused.
    if (request.iterations < 1 || request.iterations > KelVorakUserSealingKey::kMaxIterations) {
        *error = plat::Format("The iteration count must be from 1 to %d.", KelVorakUserSealingKey::kMaxIterations);
        return false;
    }
    std::array<uint8_t, 32> salt{};
    std::array<uint8_t, KelVorakUserSealingKey::kIvBytes> iv{};
    std::array<uint8_t, 32> derived{};
    std::string wrapped;
    bool ok = true;
    try {
        CryptoPP::AutoSeededRandomPool pool;
        pool.GenerateBlock(salt.data(), salt.size());
        pool.GenerateBlock(iv.data(), iv.size());
        // A failed derivation is thrown as a library exception so that it takes the same way out
        // as the others, past the wipe of the derived key.
        if (!DerivePassphraseKey(reinterpret_cast<const uint8_t*>(passphrase.data()), passphrase.size(), salt.data(),
                                 salt.size(), static_cast<uint32_t>(request.iterations), derived.data(),
                                 derived.size()))
            throw CryptoPP::Exception(CryptoPP::Exception::OTHER_ERROR, "the passphrase's key cannot be derived");
        CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption cbc;
        cbc.SetKeyWithIV(derived.data(), derived.size(), iv.data(), iv.size());
        // With true, the source pumps the whole document through within its constructor, so
        // wrapped is complete on this line; the source also owns the filter and the sink. Padding
        // adds 1 to 16 bytes: a document of 32 bytes becomes 48.
        CryptoPP::StringSource wrap(document, true,
                                    new CryptoPP::StreamTransformationFilter(cbc, new CryptoPP::StringSink(wrapped),
                                                                             CryptoPP::StreamTransformationFilter::PKCS_PADDING));
    } catch (const CryptoPP::Exception& e) {
        *error = plat::Format("The key cannot be wrapped: %s", e.what());
        ok = false;
    }
    // This stands before the return so that the derived key is wiped on failure as well.
    WipeSecret(derived.data(), derived.size());
    if (!ok) return false;

    TiXmlDocument file;
    auto* root = new TiXmlElement("HxUserSealingKey");
    file.LinkEndChild(root);
    AddChild(root, "UserName", request.userName);
    AddChild(root, "UserKeyDerivation", "PBKDF2-HMAC-SHA256")->SetAttribute("Salt", EncodeHex(salt.data(), salt.size()));
    root->FirstChildElement("UserKeyDerivation")->SetAttribute("Iterations", plat::Format("%d", request.iterations));
    AddChild(root, "CreationDate", "")->SetAttribute("EpochTime", plat::Format("%d", request.creationTime));
    AddChild(root, "BlackMasterSealingKey", EncodeHex(wrapped))->SetAttribute("Iv", EncodeHex(iv.data(), iv.size()));
    TiXmlPrinter printer;
    file.Accept(&printer);
    *fileText = printer.Str();
    return true;
}

}  // namespace sealing
