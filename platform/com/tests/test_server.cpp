// An in-process server with one class, a counter, registered under its own
// path like any driver library.
#include <atomic>
#include <new>

#include "platform/com/inproc_server.h"
#include "platform/com/tests/test_server.h"
#include "platform/registry/registry.h"

using namespace plat::com;
using namespace plat::com::testserver;

namespace {

// Number of live Counter objects; DllCanUnloadNow answers from it, so the constructor and
// destructor must stay paired.
std::atomic<int> g_objects{0};

// The one class served. It starts with no references, so whoever creates it must take one before
// calling anything that may release it.
class Counter final : public ICounter {
public:
    Counter() { ++g_objects; }
    HRESULT QueryInterface(const Guid& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ICounter) {
            *object = static_cast<ICounter*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        // The result of the atomic decrement is kept in a local: only one thread can see zero, and
        // refs_ is gone after the delete.
        uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    int32_t Increment() override { return ++count_; }

private:
    // Private, so that outside code cannot delete a counter and Release stays the way to destroy
    // it.
    ~Counter() { --g_objects; }
    std::atomic<uint32_t> refs_{0};
    int32_t count_ = 0;
};

class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(const Guid& iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    // Makes a counter and returns the requested interface; aggregation is refused.
    HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) override {
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* counter = new (std::nothrow) Counter;
        if (counter == nullptr) return E_OUTOFMEMORY;
        // A temporary reference covers the query. On success the count goes 1, 2, 1 and the caller
        // owns the last one; if the interface is refused it goes 1, 0 and Release deletes the
        // counter.
        counter->AddRef();
        HRESULT hr = counter->QueryInterface(iid, object);
        counter->Release();
        return hr;
    }
    HRESULT LockServer(int32_t) override { return S_OK; }

private:
    ~Factory() = default;
    std::atomic<uint32_t> refs_{0};
};

std::string ClassKey() { return "CLSID\\" + FormatGuid(CLSID_Counter); }

}  // namespace

// Makes a new factory per call, with the same temporary reference as CreateInstance: a refused
// interface frees the factory, a granted one leaves the caller a single reference.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const Guid* clsid, const Guid* iid,
                                                                              void** object) {
    if (*clsid != CLSID_Counter) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new Factory;
    factory->AddRef();
    HRESULT hr = factory->QueryInterface(*iid, object);
    factory->Release();
    return hr;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return g_objects.load() == 0 ? S_OK : S_FALSE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    using namespace plat::registry;
    Key key;
    if (Key::Create(Root::ClassesRoot, ClassKey() + "\\InprocServer32", &key) != Result::Ok) return E_FAIL;
    // The function's own address leads to the file it was loaded from, so the registered path
    // follows the library wherever it lies.
    return key.SetString("", ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer))) == Result::Ok ? S_OK
                                                                                                            : E_FAIL;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    using namespace plat::registry;
    // Removes the class key together with the InprocServer32 key beneath it.
    return DeleteTree(Root::ClassesRoot, ClassKey()) == Result::Ok ? S_OK : E_FAIL;
}
