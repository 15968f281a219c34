#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat::registry {

// The top-level keys. Each is a folder of the store under
// plat::fs::RegistryFolder(), named like the key ("HKEY_LOCAL_MACHINE").
enum class Root { ClassesRoot, CurrentUser, LocalMachine, Users };

enum class Result {
    Ok,
    NotFound,      // the key or value does not exist
    WrongType,     // the value exists with another type
    AccessDenied,  // the store refused the operation (permissions)
    BadName,       // an empty, too long or otherwise unusable key name
    Failed,        // an input/output failure or a damaged values file
};
const char* ResultText(Result result);

// The folder that holds a root key.
std::string RootFolder(Root root);
// "HKEY_LOCAL_MACHINE" and so on.
const char* RootName(Root root);

// A key of the store: an open handle that names the key's folder. Paths are key
// names joined by '\'; every name is matched ignoring ASCII case and stored in
// the case it was created with. Values are strings or 32-bit numbers; the
// value named "" is the key's default value, and value names too are matched
// ignoring case.
//
// Every change is written under the store's lock (an flock shared by every
// process that uses the store) by replacing the key's values file atomically,
// so a reader sees a value either before or after a change, never half of it.
class Key {
public:
    Key() = default;

    static Result Open(Root root, std::string_view path, Key* key);
    // Opens the key, creating it and its missing parents.
    static Result Create(Root root, std::string_view path, Key* key);

    Result OpenSubkey(std::string_view path, Key* key) const;
    Result CreateSubkey(std::string_view path, Key* key) const;
    // Deletes the key at path below this one with everything below it. The
    // tree disappears at once for every reader (it is moved out of the store
    // before its files are removed).
    Result DeleteSubtree(std::string_view path) const;

    Result GetString(std::string_view name, std::string* value) const;
    Result GetDword(std::string_view name, uint32_t* value) const;
    Result SetString(std::string_view name, std::string_view value) const;
    Result SetDword(std::string_view name, uint32_t value) const;
    Result DeleteValue(std::string_view name) const;

    // Names of the direct subkeys, sorted ignoring case.
    Result ListSubkeys(std::vector<std::string>* names) const;
    // Names of the values in the order they were first written.
    Result ListValueNames(std::vector<std::string>* names) const;

    bool IsOpen() const { return !folder_.empty(); }
    // The folder that stores the key (for change notification).
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
};

// Convenience forms on a path below a root.
bool KeyExists(Root root, std::string_view path);
Result DeleteTree(Root root, std::string_view path);

}  // namespace plat::registry
