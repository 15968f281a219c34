#pragma once
// The small component base of the driver object: a non-delegating IUnknown
// for aggregation, a class factory over a table of creatable classes, and the
// library's object and lock counts.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/com/unknown.h"

namespace tessaly {

using plat::com::Guid;
using plat::com::HRESULT;
using plat::com::IUnknown;

// The base of an object that may be aggregated. Its non-delegating IUnknown
// (handed out as the inner object's unknown, and the owner when the object
// stands alone) answers for the object itself; the object's interfaces
// forward their IUnknown slots to the owner. Every live CUnknown counts as an
// active object of the library.
class CUnknown {
public:
    // outer: the aggregating object, or null when not aggregated.
    CUnknown(const char* name, IUnknown* outer);
    virtual HRESULT NonDelegatingQueryInterface(const Guid& iid, void** object);
    virtual uint32_t NonDelegatingAddRef();
    virtual uint32_t NonDelegatingRelease();
    virtual ~CUnknown();
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    // What the object's own IUnknown slots forward to.
    IUnknown* Owner() const { return owner_; }
    // The non-delegating unknown.
    IUnknown* AsUnknown() { return &inner_; }

private:
    class Inner final : public IUnknown {
    public:
        explicit Inner(CUnknown* object) : object_(object) {}
        HRESULT QueryInterface(const Guid& iid, void** object) override {
            return object_->NonDelegatingQueryInterface(iid, object);
        }
        uint32_t AddRef() override { return object_->NonDelegatingAddRef(); }
        uint32_t Release() override { return object_->NonDelegatingRelease(); }

    private:
        CUnknown* object_;
    };

    std::string name_;
    Inner inner_{this};
    IUnknown* owner_;
    std::atomic<int32_t> references_{0};
};

// A creatable class: its identifier and a function that makes an object and
// returns its non-delegating unknown (null when out of memory) and a result.
struct FactoryTemplate {
    const char* name;
    const Guid* clsid;
    CUnknown* (*create)(IUnknown* outer, HRESULT* result);
};

class CClassFactory final : public plat::com::IClassFactory {
public:
    explicit CClassFactory(const FactoryTemplate* entry) : entry_(entry) {}

    HRESULT QueryInterface(const Guid& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) override;
    HRESULT LockServer(int32_t lock) override;

private:
    ~CClassFactory() = default;
    std::atomic<int32_t> references_{0};
    const FactoryTemplate* entry_;
};

// Live objects and server locks of the library.
int32_t ActiveObjectCount();
int32_t ServerLockCount();

}  // namespace tessaly
