/*
 * Turns a class identifier into a live object from a shared library. The registry gives the
 * library path, dlopen loads it, and the library's class factory makes the object. Handles stay in
 * one mutex-guarded table, which creation fills and FreeUnusedLibraries empties. Registration
 * calls load a library on their own and leave that table alone.
 */
#include "platform/com/activation.h"

#include <cstdio>
#include <dlfcn.h>
#include <map>
#include <mutex>

#include "platform/com/inproc_server.h"
#include "platform/registry/registry.h"
#include "platform/diag/diagnostics.h"

namespace plat::com {
namespace {

// Libraries loaded for objects, by path, kept until FreeUnusedLibraries finds
// them unused: an object's code must stay mapped while the object lives.
struct LoadedLibraries {
    std::mutex mutex;
    // Keyed by the path text as registered, so two spellings of one file are two entries. Guarded
    // by mutex.
    std::map<std::string, void*> handles;
};

LoadedLibraries& Loaded() {
    static LoadedLibraries* loaded = new LoadedLibraries;  // outlives every static destructor
    return *loaded;
}

// dlerror hands out its message once and then clears it, so call this straight after the failing
// dl call.
std::string DlError() {
    const char* text = ::dlerror();
    return text != nullptr ? text : "unknown error";
}

}  // namespace

// A key whose default value is missing or empty counts as not registered, just like a missing key.
HRESULT FindInProcServer(const Guid& clsid, std::string* libraryPath) {
    using plat::registry::Key;
    using plat::registry::Result;
    Key key;
    std::string path = "CLSID\\" + FormatGuid(clsid) + "\\InprocServer32";
    if (Key::Open(plat::registry::Root::ClassesRoot, path, &key) != Result::Ok) return REGDB_E_CLASSNOTREG;
    if (key.GetString("", libraryPath) != Result::Ok || libraryPath->empty()) return REGDB_E_CLASSNOTREG;
    return S_OK;
}

HRESULT CreateInProcInstance(const Guid& clsid, IUnknown* outer, const Guid& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    std::string path;
    HRESULT hr = FindInProcServer(clsid, &path);
    if (Failed(hr)) {
        plat::diag::Reportf("com: class %s is not registered", FormatGuid(clsid).c_str());
        return hr;
    }
    DllGetClassObjectFn getClassObject = nullptr;
    {
        LoadedLibraries& loaded = Loaded();
        std::lock_guard<std::mutex> lock(loaded.mutex);
        // A new path gets a null entry here. The failure branch must erase it again, or
        // FreeUnusedLibraries would hand a null handle to dlsym.
        void*& handle = loaded.handles[path];
        if (handle == nullptr) {
            // RTLD_NOW makes an unresolved symbol fail here rather than in a later call;
            // RTLD_LOCAL keeps the entry points that servers share by name apart.
            handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) {
                plat::diag::Reportf("com: cannot load %s: %s", path.c_str(), DlError().c_str());
                loaded.handles.erase(path);
                return CO_E_DLLNOTFOUND;
            }
        }
        getClassObject = reinterpret_cast<DllGetClassObjectFn>(::dlsym(handle, kDllGetClassObject));
    }
    // The lock is already released, so library code run from here on may itself create objects
    // without deadlocking.
    if (getClassObject == nullptr) {
        plat::diag::Reportf("com: %s has no %s", path.c_str(), kDllGetClassObject);
        return CO_E_ERRORINDLL;
    }
    IClassFactory* factory = nullptr;
    hr = getClassObject(&clsid, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (Failed(hr) || factory == nullptr) {
        plat::diag::Reportf("com: %s gives no class factory for %s (0x%08X)", path.c_str(),
                     FormatGuid(clsid).c_str(), static_cast<unsigned>(hr));
        // A success code with a null factory becomes E_FAIL, so the caller never sees success
        // without an object.
        return Failed(hr) ? hr : E_FAIL;
    }
    hr = factory->CreateInstance(outer, iid, object);
    factory->Release();
    if (Failed(hr)) {
        *object = nullptr;
        plat::diag::Reportf("com: cannot create %s (0x%08X)", FormatGuid(clsid).c_str(),
                     static_cast<unsigned>(hr));
    }
    return hr;
}

void FreeUnusedLibraries() {
    LoadedLibraries& loaded = Loaded();
    std::lock_guard<std::mutex> lock(loaded.mutex);
    for (auto it = loaded.handles.begin(); it != loaded.handles.end();) {
        auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(it->second, kDllCanUnloadNow));
        // A library that does not export DllCanUnloadNow is never unloaded. The call runs under
        // the lock, so it must not come back into this table.
        if (canUnload != nullptr && canUnload() == S_OK) {
            ::dlclose(it->second);
            it = loaded.handles.erase(it);
        } else {
            ++it;
        }
    }
}

HRESULT CallServerRegistration(const std::string& libraryPath, bool unregister, std::string* error) {
    // dlopen counts references, so the dlclose below leaves a library that CreateInProcInstance
    // holds mapped.
    void* handle = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        *error = DlError();
        return CO_E_DLLNOTFOUND;
    }
    const char* name = unregister ? kDllUnregisterServer : kDllRegisterServer;
    auto entry = reinterpret_cast<DllRegisterServerFn>(::dlsym(handle, name));
    if (entry == nullptr) {
        *error = std::string("no entry point ") + name;
        ::dlclose(handle);
        return CO_E_ERRORINDLL;
    }
    HRESULT hr = entry();
    ::dlclose(handle);
    return hr;
}

}  // namespace plat::com
