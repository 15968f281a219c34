/*
 * Finds an access key pair and optional session token, and keeps buffers holding them wiped once
 * they are done with. Load prefers the environment and otherwise hands a path and profile to
 * LoadFile, which reads the whole file into memory, lets the INI parser feed matching values to a
 * callback, and stores the result through Set. Set is the one place that fills the three fields,
 * and Wipe is what empties them, on destruction, on a move and before new keys go in.
 */
#include "utilities/carrowin/ObjectStoreCredentials.h"

#include <fcntl.h>
#include <ini.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "CommonLibrary/SecretWipe.h"
#include "platform/fs/fs.h"

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

struct ProfileReader {
    std::string profile;
    ObjectStoreCredentials* out = nullptr;
    std::string id, secret, token;
};

// Called by the INI parser for each name and value. The section must match the profile exactly
// while names match in any case. It returns 1 even for entries it skips, because inih takes 0 as
// an error.
int TakeValue(void* user, const char* section, const char* name, const char* value) {
    auto* reader = static_cast<ProfileReader*>(user);
    if (reader->profile != section) return 1;
    std::string* field = nullptr;
    if (strcasecmp(name, "aws_access_key_id") == 0) field = &reader->id;
    if (strcasecmp(name, "aws_secret_access_key") == 0) field = &reader->secret;
    if (strcasecmp(name, "aws_session_token") == 0) field = &reader->token;
    if (field) {
        // Wiped before the new value goes in, since assign may move to a larger buffer and leave
        // the old one in freed memory. When a name is repeated, the last value wins.
        WipeSecret(*field);
        field->assign(value);
    }
    return 1;
}

// Reads a regular file that only its owner (this user) may read; the
// descriptor is checked, so the file checked is the file read.
bool ReadPrivateFile(const std::string& path, std::vector<char>* bytes, std::string* error) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the
    // open of a FIFO from waiting for a writer before the regular-file check can turn it down.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        *error = "cannot open the credentials file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        *error = "the credentials file " + path + " is not a regular file";
        ok = false;
    } else if (ok && st.st_uid != geteuid()) {
        *error = "the credentials file " + path + " belongs to another user";
        ok = false;
    } else if (ok && (st.st_mode & 077) != 0) {
        *error = "the credentials file " + path + " may be read by others than its owner (it must be mode 0600)";
        ok = false;
    } else if (ok && st.st_size > (1 << 20)) {
        *error = "the credentials file " + path + " is too large";
        ok = false;
    }
    if (ok) {
        // One byte more than the file, so the text always ends in the zero that ini_parse_string
        // needs, even when the file is empty.
        bytes->assign(static_cast<size_t>(st.st_size) + 1, '\0');
        size_t done = 0;
        while (done < static_cast<size_t>(st.st_size)) {
            const ssize_t n = read(fd, bytes->data() + done, static_cast<size_t>(st.st_size) - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        (*bytes)[done] = '\0';
    }
    close(fd);
    return ok;
}

}  // namespace

ObjectStoreCredentials::~ObjectStoreCredentials() { Wipe(); }

ObjectStoreCredentials::ObjectStoreCredentials(ObjectStoreCredentials&& other) noexcept {
    *this = std::move(other);
}

// The keys are copied by Set and then wiped in the source, so a moved-from object is empty and
// Complete() answers false for it.
ObjectStoreCredentials& ObjectStoreCredentials::operator=(ObjectStoreCredentials&& other) noexcept {
    if (this != &other) {
        Wipe();
        Set(other.accessKeyId_, other.secretAccessKey_, other.sessionToken_);
        other.Wipe();
    }
    return *this;
}

// The parameters are taken by value, so the caller's strings are copied before Wipe runs; these
// copies are themselves wiped at the end.
void ObjectStoreCredentials::Set(std::string accessKeyId, std::string secretAccessKey, std::string sessionToken) {
    Wipe();
    accessKeyId_.assign(accessKeyId);
    secretAccessKey_.assign(secretAccessKey);
    sessionToken_.assign(sessionToken);
    WipeSecret(accessKeyId);
    WipeSecret(secretAccessKey);
    WipeSecret(sessionToken);
}

void ObjectStoreCredentials::Wipe() {
    WipeSecret(accessKeyId_);
    WipeSecret(secretAccessKey_);
    WipeSecret(sessionToken_);
    accessKeyId_.clear();
    secretAccessKey_.clear();
    sessionToken_.clear();
}

bool ObjectStoreCredentials::Load(std::string* error) {
    const char* id = std::getenv("AWS_ACCESS_KEY_ID");
    const char* secret = std::getenv("AWS_SECRET_ACCESS_KEY");
    // Both keys must be set and non-empty, so an ID from the environment is not paired with a
    // secret from the file. The session token may be absent.
    if (id && *id && secret && *secret) {
        Set(id, secret, Env("AWS_SESSION_TOKEN"));
        return true;
    }
    std::string path = Env("AWS_SHARED_CREDENTIALS_FILE");
    if (path.empty()) {
        const std::string home = plat::fs::HomeFolder();
        if (home.empty()) {
            *error = "no object-store credentials: none in the environment and no home folder";
            return false;
        }
        path = home + "/.aws/credentials";
    }
    std::string profile = Env("AWS_PROFILE");
    if (profile.empty()) profile = "default";
    return LoadFile(path, profile, error);
}

bool ObjectStoreCredentials::LoadFile(const std::string& path, const std::string& profile, std::string* error) {
    std::vector<char> bytes;
    if (!ReadPrivateFile(path, &bytes, error)) return false;
    ProfileReader reader;
    reader.profile = profile;
    reader.out = this;
    ini_parse_string(bytes.data(), TakeValue, &reader);
    // The raw text holds the keys of every profile in the file, so it is wiped as soon as parsing
    // ends, before the result is looked at.
    WipeSecret(bytes);
    Set(reader.id, reader.secret, reader.token);
    WipeSecret(reader.id);
    WipeSecret(reader.secret);
    WipeSecret(reader.token);
    if (!Complete()) {
        *error = "the credentials file " + path + " has no access key pair in profile [" + profile + "]";
        Wipe();
        return false;
    }
    return true;
}
