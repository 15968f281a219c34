#pragma once
// The entry points that an in-process server library exports by name (as
// extern "C" functions with default visibility), and their types for a host
// that finds them with dlsym.
#include <string>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace plat::com {

using DllGetClassObjectFn = HRESULT (*)(const Guid* clsid, const Guid* iid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();
// DllRegisterServer and DllUnregisterServer: S_OK (0) when done.
using DllRegisterServerFn = HRESULT (*)();

inline constexpr const char* kDllGetClassObject = "DllGetClassObject";
inline constexpr const char* kDllCanUnloadNow = "DllCanUnloadNow";
inline constexpr const char* kDllRegisterServer = "DllRegisterServer";
inline constexpr const char* kDllUnregisterServer = "DllUnregisterServer";

// The full path of the loaded library (or program) that holds address; "" when
// it cannot be told. A library finds its own file with the address of one of
// its functions.
std::string ModulePathOf(const void* address);

}  // namespace plat::com
