#pragma once
#include <array>
#include <cstdint>
#include <string>

// The clear master key, uncovered from a user key file: parsed from its
// document (root HxMasterSealingKey with Owner, CreationDate EpochTime,
// RedMasterSealingKey and RedMasterSealingKeyHash HashType="SHA256") and
// valid only when the key has 16, 24 or 32 bytes, the hash exactly 32 and the
// SHA-256 of the key equals it. The document's text is wiped once parsed and
// the key bytes when the object goes; nothing of it is ever logged.
class KelVorakMasterSealingKey {
public:
    static constexpr size_t kMaxKeyBytes = 32;
    // A key file (and a master key document read from a file) is a few
    // kilobytes; a file larger than this is refused before it is read.
    static constexpr uint64_t kMaxKeyFileBytes = 64 * 1024;

    // sourceType "File": source is the path of a file holding the document;
    // any other type: source is the document itself.
    KelVorakMasterSealingKey(std::string source, std::string sourceType);
    ~KelVorakMasterSealingKey();
    KelVorakMasterSealingKey(const KelVorakMasterSealingKey&) = delete;
    KelVorakMasterSealingKey& operator=(const KelVorakMasterSealingKey&) = delete;

    bool isValid() const { return valid_; }
    // The key bytes, owned by this object; keyLengthIs of them are the key.
    const uint8_t* keyIs() const { return key_.data(); }
    uint32_t keyLengthIs() const { return keyLength_; }
    std::string ownerIs() const { return owner_; }
    int32_t creationTimeIs() const { return creationTime_; }
    // Why the key is not valid ("" when it is); never holds key material.
    std::string errorText() const { return errorText_; }

    // Parses a document into the fields (the hash is not checked here).
    bool parseXml(const std::string& document);

private:
    bool fail(const char* reason);
    void wipeKey();

    bool valid_ = false;
    std::string owner_;
    std::string hashType_;
    int32_t creationTime_ = 0;
    std::array<uint8_t, kMaxKeyBytes> key_{};
    uint32_t keyLength_ = 0;
    std::array<uint8_t, kMaxKeyBytes> hash_{};
    uint32_t hashLength_ = 0;
    std::string errorText_;
};
