/*
 * Keeps recorder users and their rights in memory and carries them to and from one text file. A
 * profile turns itself into text and back, and the collection joins those texts with "|" and cuts
 * them apart again, so neither a name nor a clear password holding "|" gets into the list through
 * AddUserProfile. SetPassword is the one place a clear password becomes a verifier; the
 * constructor and the text reader both go through it. The collection owns raw pointers: an added
 * profile is deleted by the removal methods, the destructor, or a new load, which empties the list
 * first.
 */
#include "common/UserProfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "CommonLibrary/FileAndFolderHelper.h"
#include "CommonLibrary/SecretWipe.h"
#include "CommonLibrary/TextRecord.h"
#include "common/PasswordVerifier.h"
#include "platform/fs/fs.h"

namespace {

constexpr char kProfileEnd = '|';

// Makes path a regular file only its owner can read and write, creating it
// empty when it is missing. A symbolic link is not followed, and a FIFO or a
// folder at the path is refused without blocking. False when that fails.
bool MakeOwnerOnlyFile(const std::string& path) {
    // The mode here counts only when open creates the file, so an existing file gets its 0600 from
    // the fchmod below. Without O_TRUNC the old content stays until a save replaces it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return false;
    struct stat st {};
    // Tested and changed through the descriptor, so both steps act on the file that was opened,
    // even if the path is switched meanwhile. S_ISREG also turns down a FIFO that opened because
    // it had a reader.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

CTQUserProfile::CTQUserProfile(std::string username_, std::string password_, bool canControlRecorder,
                               bool canAddAnnotations, bool canEditAnnotations, bool administrator)
    : username(std::move(username_)),
      _bCanControlRecorder(canControlRecorder),
      _bCanAddAnnotations(canAddAnnotations),
      _bCanEditAnnotations(canEditAnnotations),
      _bAdministrator(administrator) {
    SetPassword(std::move(password_));
}

CTQUserProfile::CTQUserProfile(const std::string& text, bool bOmitFields) { BuildFromSerialized(text, bOmitFields); }

void CTQUserProfile::Copy(const CTQUserProfile* other) {
    if (other != nullptr && other != this) *this = *other;
}

void CTQUserProfile::SetPassword(std::string clear) {
    // Noted before hashing, since the verifier no longer shows which characters the password had.
    // AddUserProfile reads it later.
    passwordHadSeparator_ = clear.find(kProfileEnd) != std::string::npos;
    password = selmark::MakePasswordVerifier(clear);
    WipeSecret(clear);
}

bool CTQUserProfile::CheckPassword(std::string clear) const {
    // The result is held so that this copy of the password can be wiped before returning.
    const bool match = selmark::CheckPasswordVerifier(password, clear);
    WipeSecret(clear);
    return match;
}

std::string CTQUserProfile::Serialize(bool bOmitFields) const {
    if (bOmitFields) return {};
    textrecord::FieldWriter w(textrecord::kFieldSeparator);
    // Field order is fixed: 0 the name, 1 the verifier, 2 to 5 the rights. BuildFromSerialized
    // reads by these positions, so change both together.
    w.Text(username).Raw(password);
    for (bool right : {_bCanControlRecorder, _bCanAddAnnotations, _bCanEditAnnotations, _bAdministrator})
        w.Flag(right);
    return w.Terminated();
}

void CTQUserProfile::BuildFromSerialized(const std::string& text, bool bOmitFields) {
    if (bOmitFields) return;
    textrecord::FieldReader r(text, textrecord::kFieldSeparator);
    if (r.Has(0)) username = r.Text(0);
    if (r.Has(1)) {
        // A stored verifier is taken as it stands; hashing it again would make the user's real
        // password fail.
        if (selmark::IsPasswordVerifier(r.Raw(1))) {
            password = r.Raw(1);
        } else {
            // An older text's clear password: kept only as its verifier.
            std::string clear = r.Text(1);
            SetPassword(std::move(clear));
        }
    }
    // Same order as in Serialize: rights[0] is field 2 and rights[3] is field 5.
    bool* rights[] = {&_bCanControlRecorder, &_bCanAddAnnotations, &_bCanEditAnnotations, &_bAdministrator};
    for (size_t i = 0; i < 4; ++i)
        if (r.Has(2 + i)) *rights[i] = r.Raw(2 + i) == "1";
}

CTQUserProfileCollection::CTQUserProfileCollection(const std::string& text) { FromSerialized(text); }

CTQUserProfileCollection::~CTQUserProfileCollection() { RemoveAllProfiles(); }

bool CTQUserProfileCollection::AddUserProfile(CTQUserProfile* profile) {
    if (profile == nullptr) return false;
    if (profile->username.find(kProfileEnd) != std::string::npos || profile->PasswordHadSeparator()) return false;
    if (GetUser(profile->username) != nullptr) return false;
    profiles_.push_back(profile);
    return true;
}

CTQUserProfile* CTQUserProfileCollection::GetUser(const std::string& name) {
    if (name.empty()) return nullptr;
    for (CTQUserProfile* p : profiles_)
        if (p->username == name) return p;
    return nullptr;
}

CTQUserProfile* CTQUserProfileCollection::GetUser(int index) {
    // Must come first: a negative index would pass the size test below and turn into a huge
    // size_t.
    textrecord::RefuseNegativeIndex(index, "CTQUserProfileCollection::GetUser");
    return index < GetUserProfileCount() ? profiles_[static_cast<size_t>(index)] : nullptr;
}

void CTQUserProfileCollection::RemoveUserProfile(int index) {
    textrecord::RefuseNegativeIndex(index, "CTQUserProfileCollection::RemoveUserProfile");
    if (index >= GetUserProfileCount()) return;
    delete profiles_[static_cast<size_t>(index)];
    profiles_.erase(profiles_.begin() + index);
}

void CTQUserProfileCollection::RemoveUserProfile(CTQUserProfile* profile) {
    // Compares addresses, not names, so null or an unlisted profile is left alone.
    auto it = std::find(profiles_.begin(), profiles_.end(), profile);
    if (it == profiles_.end()) return;
    delete *it;
    profiles_.erase(it);
}

void CTQUserProfileCollection::RemoveAllProfiles() {
    for (CTQUserProfile* p : profiles_) delete p;
    profiles_.clear();
}

std::string CTQUserProfileCollection::Serialize() const {
    std::string out;
    for (const CTQUserProfile* p : profiles_) out += p->Serialize(false) + kProfileEnd;
    return out;
}

void CTQUserProfileCollection::FromSerialized(const std::string& text) {
    RemoveAllProfiles();
    for (const std::string& piece : textrecord::Split(text, textrecord::kBar)) {
        auto profile = std::make_unique<CTQUserProfile>(piece, false);
        // A dropped profile is freed by its unique_ptr. Unlike LoadUserProfiles, a named piece
        // after the last "|" is kept.
        if (profile->username.empty() || GetUser(profile->username) != nullptr) continue;
        profiles_.push_back(profile.release());
    }
}

bool CTQUserProfileCollection::LoadUserProfiles(const std::string& path, bool bOmitFields) {
    RemoveAllProfiles();
    std::string text;
    if (plat::fs::Exists(path) && !plat::fs::IsRegularFile(path)) return false;  // a folder or a FIFO
    if (!plat::fs::ReadFile(path, &text, plat::fs::kMaxSettingsFileBytes)) {
        // A file that exists but could not be read is left untouched; only a missing one is
        // created.
        if (plat::fs::Exists(path)) return false;
        CFileAndFolderHelper::BuildPathToFile(path);
        MakeOwnerOnlyFile(path);
        return false;
    }
    if (text.empty()) return false;
    std::vector<std::string> pieces = textrecord::Split(text, textrecord::kBar);
    pieces.pop_back();  // what follows the last "|"
    for (const std::string& piece : pieces) {
        auto profile = std::make_unique<CTQUserProfile>(piece, bOmitFields);
        // With bOmitFields set the names are empty, GetUser finds none of them, and the list gets
        // one blank profile per piece.
        if (GetUser(profile->username) != nullptr) continue;
        profiles_.push_back(profile.release());
    }
    return true;
}

bool CTQUserProfileCollection::SaveUserProfiles(const std::string& path, bool bOmitFields) const {
    std::string text;
    for (const CTQUserProfile* p : profiles_) text += p->Serialize(bOmitFields) + kProfileEnd;
    // Tried first without building folders, then once more after building them. A link, FIFO or
    // folder at the path fails both times, and nothing is written.
    if (!MakeOwnerOnlyFile(path)) {
        CFileAndFolderHelper::BuildPathToFile(path);
        if (!MakeOwnerOnlyFile(path)) return false;
    }
    return plat::fs::ReplaceFileAtomically(path, text);
}
