#pragma once
#include <cstdint>

#include "platform/com/guid.h"

namespace tessaly {

// Result codes of registration besides 0.
enum : int32_t {
    kRegisterNotLoadedUnderName = -101,  // this library's file is not named moduleName
    kRegisterNoModulePath = -102,
    kRegisterNoClassText = -103,
    kRegisterClassTextNotConvertible = -104,
};

// The file name under which the driver library registers: the Linux name of
// the system's "Tessaly.dll".
inline constexpr const char* kModuleName = "libTessaly.so";

// Registers the library that holds this code as the in-process server of
// clsid (HKEY_CLASSES_ROOT\CLSID\{clsid}) and as the ASIO driver driverName
// (HKEY_LOCAL_MACHINE\SOFTWARE\ASIO\<driverName> with "CLSID", "Description"
// and a default for each missing setting). 0, a code above, or -1 when the
// store refused a key.
int32_t RegisterDriver(const plat::com::Guid& clsid, const char* moduleName, const char* driverName,
                       const char* description, const char* threadingModel);
// Deletes both trees (SOFTWARE\ASIO itself stays).
int32_t UnregisterDriver(const plat::com::Guid& clsid, const char* moduleName, const char* driverName);

}  // namespace tessaly
