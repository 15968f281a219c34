/*
 * Registers and unregisters the driver in the registry. Both operations first find the path of the
 * library that contains this code and stop before touching any key if its file name is not the
 * expected one. Registration then writes the class entry if needed, the driver entry, and lastly
 * defaults for settings that cannot be read; unregistration removes the class and driver trees.
 * The small createReg helpers each open their key afresh and turn registry results into 0 or -1.
 */
#include "asiodriver/registration.h"

#include <string>

#include "asiodriver/debug_out.h"
#include "platform/com/inproc_server.h"
#include "platform/registry/registry.h"

namespace tessaly {
namespace {

using plat::registry::Key;
using plat::registry::Result;
using plat::registry::Root;

// Folds only the ASCII letters A to Z, independent of locale; other bytes must match exactly. The
// length check comes first so that the loop can index both strings with one counter.
bool NameEqualsIgnoringCase(const std::string& a, const char* b) {
    std::string other(b);
    if (a.size() != other.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(other[i])) return false;
    }
    return true;
}

// Steps shared by registration and unregistration: this library's own path,
// which must end in moduleName.
int32_t FindModulePath(const char* moduleName, std::string* path) {
    *path = plat::com::ModulePathOf(reinterpret_cast<const void*>(&FindModulePath));
    if (path->empty()) return kRegisterNoModulePath;
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is taken as the
    // file name. Otherwise "/opt/lib/x.so" yields "x.so".
    std::string fileName = path->substr(path->rfind('/') + 1);
    if (!NameEqualsIgnoringCase(fileName, moduleName)) return kRegisterNotLoadedUnderName;
    return 0;
}

// The key path\name exists or was created: 0, else -1.
int32_t createRegPath(Root root, const std::string& path, const std::string& name) {
    // The parent must already exist, since it is opened and not created. Callers therefore build a
    // path one level at a time, from the top down.
    Key parent;
    Result result = Key::Open(root, path, &parent);
    if (result != Result::Ok) {
        DebugOut(kTraceFailure, "createRegPath() RegOpenKeyEx failed EC %d\r\n", static_cast<int>(result));
        return -1;
    }
    Key child;
    return parent.CreateSubkey(name, &child) == Result::Ok ? 0 : -1;
}

// Sets a value on an existing key only; the key has to be made with createRegPath beforehand.
int32_t createRegStringValue(Root root, const std::string& path, const char* valueName, const std::string& text) {
    Key key;
    Result result = Key::Open(root, path, &key);
    if (result != Result::Ok) {
        DebugOut(kTraceFailure, "createRegStringValue() RegOpenKeyEx failed EC %d\r\n", static_cast<int>(result));
        return -1;
    }
    return key.SetString(valueName, text) == Result::Ok ? 0 : -1;
}

int32_t createRegDwordValue(Root root, const std::string& path, const char* valueName, uint32_t value) {
    Key key;
    Result result = Key::Open(root, path, &key);
    if (result != Result::Ok) {
        DebugOut(kTraceFailure, "createRegDwordValue() RegOpenKeyEx failed EC %d\r\n", static_cast<int>(result));
        return -1;
    }
    return key.SetDword(valueName, value) == Result::Ok ? 0 : -1;
}

}  // namespace

// Returns 0 on success, the code from FindModulePath when the library check fails, or -1 when a
// required key or value cannot be written. There is no rollback: keys written before a failure
// stay in place.
int32_t RegisterDriver(const plat::com::Guid& clsid, const char* moduleName, const char* driverName,
                       const char* description, const char* threadingModel) {
    std::string modulePath;
    int32_t found = FindModulePath(moduleName, &modulePath);
    if (found != 0) return found;
    const std::string classText = plat::com::FormatGuid(clsid);
    const std::string classPath = "CLSID\\" + classText;

    // The class part stays as it is when it already names this library. Paths
    // are compared exactly: file names differ by case on this system.
    Key server;
    std::string registeredPath;
    // A missing key, an unreadable path and a different path all make this false, so each of them
    // leads to the class part being written again.
    bool current = Key::Open(Root::ClassesRoot, classPath + "\\InprocServer32", &server) == Result::Ok &&
                   server.GetString("", &registeredPath) == Result::Ok && registeredPath == modulePath;
    // When the path already matches, the class part's description and threading model are not
    // refreshed, even if the arguments differ from what is stored.
    if (!current) {
        if (createRegPath(Root::ClassesRoot, "", "CLSID") != 0) return -1;
        if (createRegPath(Root::ClassesRoot, "CLSID", classText) != 0) return -1;
        if (createRegStringValue(Root::ClassesRoot, classPath, "", description) != 0) return -1;
        if (createRegPath(Root::ClassesRoot, classPath, "InprocServer32") != 0) return -1;
        if (createRegStringValue(Root::ClassesRoot, classPath + "\\InprocServer32", "", modulePath) != 0) return -1;
        if (createRegStringValue(Root::ClassesRoot, classPath + "\\InprocServer32", "ThreadingModel",
                                 threadingModel) != 0) {
            return -1;
        }
    }

    const std::string driverPath = std::string("SOFTWARE\\ASIO\\") + driverName;
    // The driver part is written on every registration, whether or not the class part was current.
    // It links the driver name to the class through the CLSID value.
    if (createRegPath(Root::LocalMachine, "", "SOFTWARE") != 0) return -1;
    if (createRegPath(Root::LocalMachine, "SOFTWARE", "ASIO") != 0) return -1;
    if (createRegPath(Root::LocalMachine, "SOFTWARE\\ASIO", driverName) != 0) return -1;
    if (createRegStringValue(Root::LocalMachine, driverPath, "CLSID", classText) != 0) return -1;
    if (createRegStringValue(Root::LocalMachine, driverPath, "Description", description) != 0) return -1;

    // Settings get their defaults only where they cannot be read.
    Key key;
    // This handle serves to test which settings can be read; the defaults are written through
    // handles the helpers open themselves.
    if (Key::Open(Root::LocalMachine, driverPath, &key) != Result::Ok) return -1;
    struct DwordDefault {
        const char* name;
        uint32_t value;
    };
    for (const DwordDefault& setting :
         {DwordDefault{"Diagnostic Level", 3}, DwordDefault{"Buffer Count", 20}, DwordDefault{"Sample Block Size", 576}}) {
        uint32_t value = 0;
        if (key.GetDword(setting.name, &value) != Result::Ok) {
            // The result is ignored, so a default that cannot be stored does not fail the
            // registration. A readable value is kept: a Buffer Count of 40 survives registering
            // again and is not reset to 20.
            createRegDwordValue(Root::LocalMachine, driverPath, setting.name, setting.value);
        }
    }
    std::string text;
    if (key.GetString("Priority Class", &text) != Result::Ok) {
        createRegStringValue(Root::LocalMachine, driverPath, "Priority Class", "NORMAL");
    }
    if (key.GetString("Wave Device01", &text) != Result::Ok) {
        createRegStringValue(Root::LocalMachine, driverPath, "Wave Device01", "");
    }
    return 0;
}

// The module path serves only as a check here: a library loaded under another file name returns
// the error and deletes nothing.
int32_t UnregisterDriver(const plat::com::Guid& clsid, const char* moduleName, const char* driverName) {
    std::string modulePath;
    int32_t found = FindModulePath(moduleName, &modulePath);
    if (found != 0) return found;
    const std::string classPath = "CLSID\\" + plat::com::FormatGuid(clsid);
    // Testing for the key first means an absent one is neither logged nor treated as a failure, so
    // unregistering twice still returns 0.
    if (plat::registry::KeyExists(Root::ClassesRoot, classPath)) {
        Result result = plat::registry::DeleteTree(Root::ClassesRoot, classPath);
        if (result != Result::Ok) {
            // A failed delete is only logged; the driver part below is still attempted and the
            // function still returns 0.
            DebugOut(kTraceFailure, "deleteRegPath() RegOpenKeyEx failed EC %d\r\n", static_cast<int>(result));
        }
    }
    const std::string driverPath = std::string("SOFTWARE\\ASIO\\") + driverName;
    if (plat::registry::KeyExists(Root::LocalMachine, driverPath)) {
        // The user's settings live under this key and go with it, so a later registration starts
        // from the defaults again.
        Result result = plat::registry::DeleteTree(Root::LocalMachine, driverPath);
        if (result != Result::Ok) {
            DebugOut(kTraceFailure, "deleteRegPath() RegOpenKeyEx failed EC %d\r\n", static_cast<int>(result));
        }
    }
    return 0;
}

}  // namespace tessaly
