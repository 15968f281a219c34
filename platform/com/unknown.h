#pragma once
#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace plat::com {

inline constexpr Guid IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The base of every interface. The virtual functions are declared in slot
// order and there is no virtual destructor, so the table of an object holds
// exactly these slots first, as hosts and libraries built apart expect. An
// object is destroyed by its last Release, never by delete through an
// interface.
class IUnknown {
public:
    virtual HRESULT QueryInterface(const Guid& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
public:
    // outer: the aggregating object, or null.
    virtual HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) = 0;
    // A nonzero lock keeps the library loaded; each lock is undone by one call with 0.
    virtual HRESULT LockServer(int32_t lock) = 0;

protected:
    ~IClassFactory() = default;
};

}  // namespace plat::com
