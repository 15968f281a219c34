// The library's exported entry points.
#include <cstdio>
#include <new>

#include "asiodriver/asio_sample.h"
#include "asiodriver/registration.h"
#include "asiodriver/driver_settings.h"

using namespace plat::com;

namespace tessaly {
namespace {

const FactoryTemplate kTemplates[] = {{kDriverName, &CLSID_Tessaly, &AsioSample::CreateInstance}};

// The system shows these failures in a message box; here they go to the
// standard error of the registering program.
void ShowFailure(const char* format, int32_t code) {
    std::fprintf(stderr, "Tessaly Driver: ");
    // The format must consume exactly one int, as the single %d in both callers' texts does.
    std::fprintf(stderr, format, static_cast<int>(code));
    std::fprintf(stderr, "\n");
}

}  // namespace
}  // namespace tessaly

#define TESSALY_EXPORT extern "C" __attribute__((visibility("default")))

// The interface is checked before the class, so an unsupported iid gives E_NOINTERFACE even for an
// unknown clsid. Once object itself is known to be non-null it is cleared, and every later failure
// leaves it null.
TESSALY_EXPORT HRESULT DllGetClassObject(const Guid* clsid, const Guid* iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid == nullptr || clsid == nullptr) return E_INVALIDARG;
    if (*iid != IID_IUnknown && *iid != IID_IClassFactory) return E_NOINTERFACE;
    for (const auto& entry : tessaly::kTemplates) {
        if (*entry.clsid != *clsid) continue;
        // The factory keeps the entry's address, which stays valid because kTemplates has static
        // storage.
        auto* factory = new (std::nothrow) tessaly::CClassFactory(&entry);
        if (factory == nullptr) return E_OUTOFMEMORY;
        // A new factory starts at a count of 0; this makes it 1, the reference the caller must
        // release.
        factory->AddRef();
        *object = static_cast<IClassFactory*>(factory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

TESSALY_EXPORT HRESULT DllCanUnloadNow() {
    // Either count alone keeps the library loaded: one server lock with no objects still gives
    // S_FALSE.
    return (tessaly::ServerLockCount() > 0 || tessaly::ActiveObjectCount() > 0) ? S_FALSE : S_OK;
}

TESSALY_EXPORT HRESULT DllRegisterServer() {
    int32_t rc = tessaly::RegisterDriver(tessaly::CLSID_Tessaly, tessaly::kModuleName, tessaly::kDriverName,
                                         "Tessaly Driver", "Apartment");
    if (rc != 0) {
        // The specific code appears only in this message; the caller gets -1 for each kind of
        // failure.
        tessaly::ShowFailure("Register Server failed ! (%d)", rc);
        return -1;
    }
    return 0;
}

TESSALY_EXPORT HRESULT DllUnregisterServer() {
    int32_t rc = tessaly::UnregisterDriver(tessaly::CLSID_Tessaly, tessaly::kModuleName, tessaly::kDriverName);
    if (rc != 0) {
        tessaly::ShowFailure("Unregister Server failed ! (%d)", rc);
        return -1;
    }
    return 0;
}
