#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "sealing/KelVorakMasterSealingKey.h"

// A user key file (root HxUserSealingKey): the master key document wrapped
// with AES-256-CBC (PKCS #7 padding) under the PBKDF2-HMAC-SHA256 key of the
// user's passphrase.
//   <HxUserSealingKey>
//     <UserName>name</UserName>
//     <UserKeyDerivation Salt="hex" Iterations="n">free text</UserKeyDerivation>
//     <CreationDate EpochTime="seconds" />
//     <BlackMasterSealingKey Iv="32 hex">hex of the wrapped document</BlackMasterSealingKey>
//   </HxUserSealingKey>
// Children are found by name in any order; hex in either case, strictly.
class KelVorakUserSealingKey {
public:
    static constexpr int32_t kMaxIterations = 10'000'000;
    static constexpr size_t kMaxSaltBytes = 1024;
    static constexpr size_t kIvBytes = 16;

    KelVorakUserSealingKey() = default;
    ~KelVorakUserSealingKey();
    KelVorakUserSealingKey(const KelVorakUserSealingKey&) = delete;
    KelVorakUserSealingKey& operator=(const KelVorakUserSealingKey&) = delete;

    // Loads and checks a key file. Refused: not XML, another root, an element,
    // text or attribute missing, hex that is not strict, a salt empty or over
    // 1024 bytes, an IV of other than 16 bytes, an iteration count that is not
    // a whole number from 1 to 10 million (a larger one would hold the caller
    // for minutes; a negative one for hours).
    bool readFromFile(std::string path);
    // Derives the passphrase's key, unwraps the document and makes the master
    // key; true when it is valid. On any failure no master key is held
    // (masterKeyIs gives null). The passphrase is wiped before returning.
    // A set `stop` ends the derivation early (errorText() is then kStoppedText).
    bool uncoverMasterKey(std::string passphrase, const std::atomic<bool>* stop = nullptr);
    static constexpr const char* kStoppedText = "The key's derivation was stopped.";
    // The master key of the last successful uncover; owned by this object.
    KelVorakMasterSealingKey* masterKeyIs() const { return masterKey_.get(); }

    std::string userNameIs() const { return userName_; }
    int32_t iterationCountIs() const { return iterations_; }
    int32_t creationTimeIs() const { return creationTime_; }
    // Why the last call failed, for the caller's message; never holds key material.
    std::string errorText() const { return errorText_; }

private:
    bool fail(const std::string& reason);

    std::string derivationText_;
    std::string saltHex_;
    int32_t iterations_ = 0;
    std::string wrappedKeyHex_;
    std::string ivHex_;
    int32_t creationTime_ = 0;
    std::string userName_;
    std::unique_ptr<KelVorakMasterSealingKey> masterKey_;
    std::string errorText_;
};
