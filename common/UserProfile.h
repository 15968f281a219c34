#pragma once
#include <string>
#include <vector>

// A user of the recording system with four rights, and the list of users
// kept in a profile file.
//
// Text form of a profile: username, password field and the four rights, each
// followed by 0x81; a right is true exactly when its field is "1". The
// password field never holds a password: it holds a salted PBKDF2-HMAC-SHA256
// verifier ("pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"). A text whose
// password field is not a verifier (an older file's clear password) is turned
// into one as it is read, so the next save writes no password.
//
// With bOmitFields set a profile is written as the empty text and a read
// leaves it unchanged.
class CTQUserProfile {
public:
    // The password is taken in clear, turned into a verifier and wiped.
    CTQUserProfile(std::string username, std::string password, bool canControlRecorder, bool canAddAnnotations,
                   bool canEditAnnotations, bool administrator);
    CTQUserProfile(const std::string& text, bool bOmitFields);
    CTQUserProfile() = default;
    CTQUserProfile(const CTQUserProfile&) = default;
    CTQUserProfile& operator=(const CTQUserProfile&) = default;

    void Copy(const CTQUserProfile* other);
    std::string Serialize(bool bOmitFields) const;
    // The keep rule: each member whose piece is present is set.
    void BuildFromSerialized(const std::string& text, bool bOmitFields);

    // Replaces the verifier with one for this password; the text is wiped.
    void SetPassword(std::string password);
    // Whether the password matches the verifier (compared in constant time);
    // the text is wiped. False for a profile without a verifier.
    bool CheckPassword(std::string password) const;
    // Whether the last password given in clear held a "|", which the profile
    // file uses between profiles.
    bool PasswordHadSeparator() const { return passwordHadSeparator_; }

    std::string username;
    // The verifier, never the password itself.
    std::string password;
    bool _bCanControlRecorder = false;
    bool _bCanAddAnnotations = false;
    bool _bCanEditAnnotations = false;
    bool _bAdministrator = false;

private:
    bool passwordHadSeparator_ = false;
};

// The users, in order, owned by the list. The profile file holds each
// profile's text followed by "|", nothing else; it is written 0600 and
// replaced atomically. A negative index raises std::invalid_argument.
class CTQUserProfileCollection {
public:
    CTQUserProfileCollection() = default;
    explicit CTQUserProfileCollection(const std::string& text);
    ~CTQUserProfileCollection();
    CTQUserProfileCollection(const CTQUserProfileCollection&) = delete;
    CTQUserProfileCollection& operator=(const CTQUserProfileCollection&) = delete;

    // False, and profile still the caller's, when a profile of that user name
    // is held or the name or the password given in clear holds "|";
    // otherwise the list takes the object.
    bool AddUserProfile(CTQUserProfile* profile);
    // Null for an empty name; the first profile of exactly that name.
    CTQUserProfile* GetUser(const std::string& username);
    // Null at or past the end.
    CTQUserProfile* GetUser(int index);
    long GetUserProfileCount() const { return static_cast<long>(profiles_.size()); }
    // Nothing at or past the end.
    void RemoveUserProfile(int index);
    // Removes and deletes this very object when the list holds it.
    void RemoveUserProfile(CTQUserProfile* profile);
    void RemoveAllProfiles();

    // Every profile's text followed by "|".
    std::string Serialize() const;
    // Replaces the list: one profile per "|" piece; one with an empty name or
    // a name already read is dropped.
    void FromSerialized(const std::string& text);

    // Empties the list, then reads the file. A missing file is created empty
    // (0600, with its folders) and gives false; an empty or unreadable file
    // gives false. Text after the last "|" is ignored; a repeated name keeps
    // the first profile.
    bool LoadUserProfiles(const std::string& path, bool bOmitFields);
    // Writes the file (0600, replaced atomically, folders created); false when
    // it could not be written whole.
    bool SaveUserProfiles(const std::string& path, bool bOmitFields) const;

private:
    std::vector<CTQUserProfile*> profiles_;
};
