#pragma once
#include <string>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace plat::com {

// The library registered for a class: the default value of
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 in the registry store.
// REGDB_E_CLASSNOTREG when the class is not registered.
HRESULT FindInProcServer(const Guid& clsid, std::string* libraryPath);

// Creates an object of a registered class in this process: loads its library
// (once; it stays loaded while FreeUnusedLibraries finds it in use), asks its
// class factory for a new object and returns the interface iid of it in
// *object (null on failure). Failures are logged on stderr.
HRESULT CreateInProcInstance(const Guid& clsid, IUnknown* outer, const Guid& iid, void** object);

// Unloads the libraries loaded by CreateInProcInstance whose DllCanUnloadNow
// answers S_OK.
void FreeUnusedLibraries();

// What the system's register-server command does: loads the library, calls
// its DllRegisterServer (or DllUnregisterServer) and unloads it. The library's
// answer is returned; CO_E_DLLNOTFOUND or CO_E_ERRORINDLL, with the reason in
// *error, when the library or the entry point cannot be found.
HRESULT CallServerRegistration(const std::string& libraryPath, bool unregister, std::string* error);

}  // namespace plat::com
