/*
 * Keeps the library's counts of live objects and server locks, and implements the reference
 * counting behind aggregation and the class factory. The factory runs its table entry's create
 * function, then queries the new object for the requested interface under a temporary reference,
 * so the caller owns the object only when that query succeeds.
 */
#include "asiodriver/com_base.h"

#include <new>

namespace tessaly {
namespace {

std::atomic<int32_t> g_activeObjects{0};
std::atomic<int32_t> g_serverLocks{0};

}  // namespace

using namespace plat::com;

int32_t ActiveObjectCount() { return g_activeObjects.load(); }
int32_t ServerLockCount() { return g_serverLocks.load(); }

// A given outer is stored without AddRef, so the object holds no reference on its aggregator.
CUnknown::CUnknown(const char* name, IUnknown* outer)
    : name_(name), owner_(outer != nullptr ? outer : &inner_) {
    ++g_activeObjects;
}

CUnknown::~CUnknown() { --g_activeObjects; }

HRESULT CUnknown::NonDelegatingQueryInterface(const Guid& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown) {
        *object = AsUnknown();
        NonDelegatingAddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

uint32_t CUnknown::NonDelegatingAddRef() {
    int32_t count = ++references_;
    return static_cast<uint32_t>(count < 1 ? 1 : count);
}

uint32_t CUnknown::NonDelegatingRelease() {
    int32_t count = --references_;
    if (count == 0) {
        // A destructor that takes and drops a reference must not delete twice.
        references_ = 1;
        delete this;
        return 0;
    }
    return static_cast<uint32_t>(count < 1 ? 1 : count);
}

HRESULT CClassFactory::QueryInterface(const Guid& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

uint32_t CClassFactory::AddRef() { return static_cast<uint32_t>(++references_); }

uint32_t CClassFactory::Release() {
    int32_t count = --references_;
    if (count == 0) delete this;
    return static_cast<uint32_t>(count < 0 ? 0 : count);
}

HRESULT CClassFactory::CreateInstance(IUnknown* outer, const Guid& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // An aggregating object may only ask for the inner object's unknown.
    if (outer != nullptr && iid != IID_IUnknown) return E_NOINTERFACE;
    HRESULT result = S_OK;
    CUnknown* created = entry_->create(outer, &result);
    if (created == nullptr) return E_OUTOFMEMORY;
    if (Failed(result)) {
        // This method has taken no reference yet, so it deletes directly; releasing a fresh count
        // of 0 would give -1 and skip the delete.
        delete created;
        return result;
    }
    // Keeps the object counted during the query. When the query adds its reference the count runs
    // 1, 2, 1 and the caller keeps the last one; when it fails the count runs 1, 0 and the release
    // deletes the object.
    created->NonDelegatingAddRef();
    result = created->NonDelegatingQueryInterface(iid, object);
    created->NonDelegatingRelease();
    return result;
}

HRESULT CClassFactory::LockServer(int32_t lock) {
    if (lock != 0) {
        ++g_serverLocks;
    } else {
        --g_serverLocks;
    }
    return S_OK;
}

}  // namespace tessaly
