/*
 * Stores a tree of named keys as folders, with the values of a key in one file inside its folder.
 * A Key holds nothing but a folder path: lookups walk from it name by name through Resolve, and
 * values are read from disk again on every call, so handles in different processes see the same
 * state. Reading values takes no lock. A value change goes through ChangeValues, which reads,
 * edits and replaces the file in one locked step; creating and deleting keys changes the folder
 * tree under the same StoreLock.
 */
#include "platform/registry/registry.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/registry/values_file.h"
#include "platform/diag/diagnostics.h"
#include "platform/fs/file_lock.h"

namespace plat::registry {
namespace {

using internal::Value;
using internal::ValueType;

constexpr const char* kValuesFile = "/.values";
constexpr size_t kMaxEncodedName = 255;

void Log(const char* what, const std::string& where, int error) {
    plat::diag::Reportf("registry: %s %s: %s", what, where.c_str(), std::strerror(error));
}

// A read-only file system counts as a refusal, and a path that runs through something other than a
// folder counts as a missing key. Every other error, 0 included, becomes Failed.
Result FromErrno(int error) {
    if (error == EACCES || error == EPERM || error == EROFS) return Result::AccessDenied;
    if (error == ENOENT || error == ENOTDIR) return Result::NotFound;
    return Result::Failed;
}

// Key names become folder names: '/' and '%' are escaped as %XX, and so is a
// leading '.', which keeps the store's own files (".values", ".lock") apart
// from every key.
std::string EncodeName(std::string_view name) {
    // '%' has to be escaped along with '/' so that decoding can be undone exactly: "a/b" becomes
    // "a%2Fb", and a key really named "%41" becomes "%2541", which decodes to "%41" again and not
    // to "A". A dot is escaped only in first place, so "v1.2" stays as it is.
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '/' || c == '%' || (i == 0 && c == '.')) {
            out += plat::Format("%%%02X", static_cast<unsigned char>(c));
        } else {
            out += c;
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reverses EncodeName: for "a%2Fb" the digits give 2 * 16 + 15 = 47, which is '/'. A '%' without
// two hex digits after it is copied unchanged, so a folder name that EncodeName did not produce
// still yields a name.
std::string DecodeName(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size()) {
            int hi = HexDigit(name[i + 1]);
            int lo = HexDigit(name[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += name[i];
    }
    return out;
}

// Empty parts are dropped, so "\a\\b\" gives "a" and "b", and "" gives no parts at all. Open
// relies on that to reach a root key with an empty path. The parts are views into path and must
// not outlive its text.
std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        size_t cut = path.find('\\');
        std::string_view part = path.substr(0, cut);
        if (!part.empty()) parts.push_back(part);
        if (cut == std::string_view::npos) break;
        path.remove_prefix(cut + 1);
    }
    return parts;
}

// The store's lock: every writer of every process holds it while it changes a
// values file or the key tree.
class StoreLock {
public:
    // Each instance opens the lock file for itself, and flock ties the lock to that open, so it
    // also keeps threads of one process apart. For the same reason a thread that already holds a
    // StoreLock must not make a second one: it would wait for itself forever. The constructor
    // cannot return an error, so callers have to test Held before they change anything.
    StoreLock() {
        std::string folder = plat::fs::RegistryFolder();
        if (folder.empty() || !plat::fs::CreatePrivateFolders(folder)) return;
        std::string path = folder + "/.lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            Log("cannot open lock", path, errno);
            return;
        }
        // A signal may interrupt the wait; only other errors give up.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                Log("cannot lock", path, errno);
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~StoreLock() {
        if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the flock
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Walks path below folder, creating missing keys when create is set (the
// caller then holds the store lock).
Result Resolve(const std::string& folder, std::string_view path, bool create, std::string* out) {
    std::string current = folder;
    // A handle whose own folder is gone fails here even when create is set, so a deleted key is
    // not brought back through an old handle.
    if (!plat::fs::IsDirectory(current)) return Result::NotFound;
    for (std::string_view part : SplitPath(path)) {
        std::string encoded = EncodeName(part);
        // The limit applies to the name after escaping, where one '/' takes three bytes: 100
        // slashes make 300 bytes and are refused.
        if (encoded.size() > kMaxEncodedName) return Result::BadName;
        auto found = plat::fs::FindChildIgnoringCase(current, encoded);
        if (found && plat::fs::IsDirectory(*found)) {
            current = *found;
            continue;
        }
        if (!create) return Result::NotFound;
        std::string next = current + "/" + encoded;
        if (::mkdir(next.c_str(), 0777) != 0 && errno != EEXIST) {
            // Saved first, because logging may itself change errno. Keys already made for earlier
            // parts of the path stay.
            int error = errno;
            Log("cannot create key", next, error);
            return FromErrno(error);
        }
        current = next;
    }
    *out = current;
    return Result::Ok;
}

// Reads the values of the key stored in folder. A key without a values file
// has no values; a missing folder means the key was deleted.
Result ReadValues(const std::string& folder, std::vector<Value>* values) {
    values->clear();
    std::string path = folder + kValuesFile;
    // Never waits on a FIFO or device in the file's place.
    int fd = plat::fs::OpenRegularFileForReading(path);
    if (fd < 0) {
        int error = errno;
        // A key gets its values file with its first written value, so a missing file is normal as
        // long as the folder is there.
        if (error == ENOENT) return plat::fs::IsDirectory(folder) ? Result::Ok : Result::NotFound;
        Log("cannot open", path, error);
        return FromErrno(error);
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        // An interrupted read has delivered nothing and is simply repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int error = errno;
            ::close(fd);
            Log("cannot read", path, error);
            return FromErrno(error);
        }
        if (got == 0) break;
        text.append(buffer, static_cast<size_t>(got));
        // No key holds that much: the file is no values file of ours.
        if (text.size() > plat::fs::kMaxSettingsFileBytes) {
            ::close(fd);
            plat::diag::Reportf("registry: values file %s is larger than 8 MiB; it is not read", path.c_str());
            return Result::Failed;
        }
    }
    ::close(fd);
    if (!internal::ParseValues(text, values)) {
        plat::diag::Reportf("registry: damaged values file %s", path.c_str());
        return Result::Failed;
    }
    return Result::Ok;
}

// Runs change on the key's values under the store lock and writes the result
// back atomically. A damaged values file is never written over: it is moved
// aside under a name of its own and the change fails.
template <typename Change>
Result ChangeValues(const std::string& folder, Change change) {
    StoreLock lock;
    if (!lock.Held()) return Result::Failed;
    std::vector<Value> values;
    // The read has to happen under the lock. If two writers both read {A} before either wrote, one
    // would store {A, B} and the other {A, C}, and the later replacement would drop a value.
    Result read = ReadValues(folder, &values);
    if (read == Result::Failed && plat::fs::Exists(folder + kValuesFile)) {
        std::string aside;
        if (plat::fs::SetAsideUnreadable(folder + kValuesFile, &aside)) {
            plat::diag::Reportf("registry: damaged values file kept as %s", aside.c_str());
        }
        return Result::Failed;
    }
    // NotFound and AccessDenied end here with nothing written, so writing through a handle to a
    // deleted key does not recreate it.
    if (read != Result::Ok) return read;
    // The callback edits only the copy in memory. When it returns anything but Ok, as DeleteValue
    // does for a missing name, the file on disk is not touched.
    Result changed = change(values);
    if (changed != Result::Ok) return changed;
    std::string text = internal::PrintValues(values);
    // Cleared so that a failure which sets no errno is reported as Failed and not as whatever an
    // earlier call left behind.
    errno = 0;
    if (!plat::fs::ReplaceFileAtomically(folder + kValuesFile, text, plat::fs::NewFileAccess::OwnerOnly)) {
        return errno != 0 ? FromErrno(errno) : Result::Failed;
    }
    return Result::Ok;
}

// Callback for nftw. With FTW_DEPTH a folder arrives as FTW_DP after its contents, when rmdir can
// succeed. With FTW_PHYS links are not followed, so a link is unlinked itself and its target is
// left alone.
int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
    int rc = (type == FTW_DP) ? ::rmdir(path) : ::unlink(path);
    if (rc != 0) Log("cannot remove", path, errno);
    return 0;  // remove as much as possible
}

// Folds only ASCII letters and compares other bytes as unsigned numbers. Names that differ only in
// case are ordered by their exact bytes, so two different names never compare as equal and the
// sorted order does not depend on the order of the folder listing.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; };
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int x = lower(static_cast<unsigned char>(a[i]));
        int y = lower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

}  // namespace

const char* ResultText(Result result) {
    switch (result) {
        case Result::Ok: return "ok";
        case Result::NotFound: return "not found";
        case Result::WrongType: return "wrong type";
        case Result::AccessDenied: return "access denied";
        case Result::BadName: return "bad name";
        case Result::Failed: return "failed";
    }
    return "failed";
}

// These texts are also the folder names on disk, through RootFolder. Changing one would make the
// keys already stored under it unreachable.
const char* RootName(Root root) {
    switch (root) {
        case Root::ClassesRoot: return "HKEY_CLASSES_ROOT";
        case Root::CurrentUser: return "HKEY_CURRENT_USER";
        case Root::LocalMachine: return "HKEY_LOCAL_MACHINE";
        case Root::Users: return "HKEY_USERS";
    }
    return "HKEY_LOCAL_MACHINE";
}

std::string RootFolder(Root root) {
    std::string folder = plat::fs::RegistryFolder();
    if (folder.empty()) return folder;
    return folder + "/" + RootName(root);
}

Result Key::Open(Root root, std::string_view path, Key* key) {
    std::string folder = RootFolder(root);
    if (folder.empty()) return Result::Failed;
    if (!plat::fs::IsDirectory(folder)) {
        // The top-level keys always exist.
        StoreLock lock;
        // Taking the lock comes first because its constructor also creates the store's folder, in
        // which the root's folder is then made.
        if (!lock.Held() || !plat::fs::CreateDirectories(folder)) return Result::Failed;
    }
    Key root_key;
    root_key.folder_ = folder;
    return root_key.OpenSubkey(path, key);
}

Result Key::Create(Root root, std::string_view path, Key* key) {
    Key root_key;
    Result opened = Open(root, "", &root_key);
    if (opened != Result::Ok) return opened;
    return root_key.CreateSubkey(path, key);
}

Result Key::OpenSubkey(std::string_view path, Key* key) const {
    if (!IsOpen()) return Result::NotFound;
    std::string folder;
    Result result = Resolve(folder_, path, false, &folder);
    // Assigned only on success and after the walk is finished, so key may be the handle the call
    // is made on, and it keeps its old folder on failure.
    if (result == Result::Ok) key->folder_ = folder;
    return result;
}

Result Key::CreateSubkey(std::string_view path, Key* key) const {
    if (!IsOpen()) return Result::NotFound;
    std::string folder;
    // A key that already exists is found without taking the lock.
    Result result = Resolve(folder_, path, false, &folder);
    if (result == Result::NotFound) {
        StoreLock lock;
        if (!lock.Held()) return Result::Failed;
        // The whole path is walked again, since another process may have created some of it,
        // perhaps in another case, before the lock was obtained. Reusing the first answer could
        // leave two folders for one name.
        result = Resolve(folder_, path, true, &folder);
    }
    if (result == Result::Ok) key->folder_ = folder;
    return result;
}

Result Key::DeleteSubtree(std::string_view path) const {
    if (!IsOpen()) return Result::NotFound;
    // An empty path would resolve to this key itself, which this call must not delete.
    if (SplitPath(path).empty()) return Result::BadName;
    static std::atomic<unsigned> counter{0};
    std::string trash;
    {
        // Held for the lookup and the rename only. The files are removed after the block, so other
        // writers do not wait while a large tree is taken apart.
        StoreLock lock;
        if (!lock.Held()) return Result::Failed;
        std::string target;
        Result result = Resolve(folder_, path, false, &target);
        if (result != Result::Ok) return result;
        // The new place lies in the store's folder but outside every root's folder, so no key path
        // leads to it. The process id keeps processes apart, and the counter keeps calls and
        // threads within one process apart.
        trash = plat::fs::RegistryFolder() +
                plat::Format("/.deleted-%d-%u", static_cast<int>(::getpid()), counter.fetch_add(1));
        if (::rename(target.c_str(), trash.c_str()) != 0) {
            int error = errno;
            Log("cannot delete key", target, error);
            return FromErrno(error);
        }
    }
    ::nftw(trash.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    // The rename has already deleted the key for readers, so files that could not be removed are
    // logged but do not change the result.
    return Result::Ok;
}

Result Key::GetString(std::string_view name, std::string* value) const {
    if (!IsOpen()) return Result::NotFound;
    std::vector<Value> values;
    Result result = ReadValues(folder_, &values);
    if (result != Result::Ok) return result;
    // The pointer leads into the local vector, so the result has to be copied out before
    // returning. On every failure the caller's value is left as it was.
    Value* found = internal::FindValue(values, name);
    if (found == nullptr) return Result::NotFound;
    if (found->type != ValueType::String) return Result::WrongType;
    *value = found->text;
    return Result::Ok;
}

Result Key::GetDword(std::string_view name, uint32_t* value) const {
    if (!IsOpen()) return Result::NotFound;
    std::vector<Value> values;
    Result result = ReadValues(folder_, &values);
    if (result != Result::Ok) return result;
    Value* found = internal::FindValue(values, name);
    if (found == nullptr) return Result::NotFound;
    if (found->type != ValueType::Dword) return Result::WrongType;
    *value = found->number;
    return Result::Ok;
}

Result Key::SetString(std::string_view name, std::string_view value) const {
    if (!IsOpen()) return Result::NotFound;
    return ChangeValues(folder_, [&](std::vector<Value>& values) {
        Value* found = internal::FindValue(values, name);
        if (found == nullptr) {
            values.push_back(Value{std::string(name), ValueType::String, {}, 0});
            // Taken after push_back, which may move the elements.
            found = &values.back();
        }
        // An existing entry is changed in place, so it keeps its position and the spelling of its
        // name while its type may change. The field of the other type is reset, so nothing of the
        // old value remains.
        found->type = ValueType::String;
        found->text = std::string(value);
        found->number = 0;
        return Result::Ok;
    });
}

Result Key::SetDword(std::string_view name, uint32_t value) const {
    if (!IsOpen()) return Result::NotFound;
    return ChangeValues(folder_, [&](std::vector<Value>& values) {
        Value* found = internal::FindValue(values, name);
        if (found == nullptr) {
            values.push_back(Value{std::string(name), ValueType::Dword, {}, 0});
            found = &values.back();
        }
        found->type = ValueType::Dword;
        found->text.clear();
        found->number = value;
        return Result::Ok;
    });
}

Result Key::DeleteValue(std::string_view name) const {
    if (!IsOpen()) return Result::NotFound;
    return ChangeValues(folder_, [&](std::vector<Value>& values) {
        Value* found = internal::FindValue(values, name);
        if (found == nullptr) return Result::NotFound;
        // Turns the found pointer into an index and then into an iterator for erase. The remaining
        // values keep their order.
        values.erase(values.begin() + (found - values.data()));
        return Result::Ok;
    });
}

Result Key::ListSubkeys(std::vector<std::string>* names) const {
    names->clear();
    if (!IsOpen()) return Result::NotFound;
    std::vector<plat::fs::DirEntry> entries;
    if (!plat::fs::ListDirectory(folder_, &entries)) {
        // Tells a deleted key from a folder that is there but cannot be listed.
        return plat::fs::Exists(folder_) ? Result::Failed : Result::NotFound;
    }
    for (const auto& entry : entries) {
        // A leading '.' marks the store's own entries. A key named ".hidden" is stored as
        // "%2Ehidden", so it passes this test and is listed.
        if (entry.isDirectory && !entry.name.empty() && entry.name[0] != '.') {
            names->push_back(DecodeName(entry.name));
        }
    }
    // Sorted after decoding, so that the order follows the real names and not their escaped forms.
    std::sort(names->begin(), names->end(), LessIgnoringCase);
    return Result::Ok;
}

Result Key::ListValueNames(std::vector<std::string>* names) const {
    names->clear();
    if (!IsOpen()) return Result::NotFound;
    std::vector<Value> values;
    Result result = ReadValues(folder_, &values);
    if (result != Result::Ok) return result;
    for (const Value& value : values) names->push_back(value.name);
    return Result::Ok;
}

// False for every failure, not just for a missing key. Like any Open, it creates the root's folder
// when that does not exist yet.
bool KeyExists(Root root, std::string_view path) {
    Key key;
    return Key::Open(root, path, &key) == Result::Ok;
}

Result DeleteTree(Root root, std::string_view path) {
    Key root_key;
    // The empty path opens the root itself. An empty path passed to DeleteTree is then refused by
    // DeleteSubtree, so a root key cannot be deleted this way.
    Result opened = Key::Open(root, "", &root_key);
    if (opened != Result::Ok) return opened;
    return root_key.DeleteSubtree(path);
}

}  // namespace plat::registry
