#pragma once
#include <string>

// The keys that sign object-store requests. They come from the environment
// (AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, AWS_SESSION_TOKEN) or from a
// credentials file readable by its owner only ($AWS_SHARED_CREDENTIALS_FILE,
// else ~/.aws/credentials; the profile $AWS_PROFILE, else "default"), never
// from the program or its settings. They are wiped when the object goes and
// are never written to an output or a log.
class ObjectStoreCredentials {
public:
    ObjectStoreCredentials() = default;
    ~ObjectStoreCredentials();
    ObjectStoreCredentials(const ObjectStoreCredentials&) = delete;
    ObjectStoreCredentials& operator=(const ObjectStoreCredentials&) = delete;
    ObjectStoreCredentials(ObjectStoreCredentials&& other) noexcept;
    ObjectStoreCredentials& operator=(ObjectStoreCredentials&& other) noexcept;

    // Fills in the keys from the environment, else the credentials file.
    // False with *error set (naming the file, never a key) when neither
    // gives both keys, or the file is readable by others than its owner.
    bool Load(std::string* error);
    // The credentials file in the INI form of the object store's tools.
    bool LoadFile(const std::string& path, const std::string& profile, std::string* error);

    bool Complete() const { return !accessKeyId_.empty() && !secretAccessKey_.empty(); }
    const std::string& AccessKeyId() const { return accessKeyId_; }
    const std::string& SecretAccessKey() const { return secretAccessKey_; }
    const std::string& SessionToken() const { return sessionToken_; }
    void Set(std::string accessKeyId, std::string secretAccessKey, std::string sessionToken = {});
    void Wipe();

private:
    std::string accessKeyId_;
    std::string secretAccessKey_;
    std::string sessionToken_;
};
