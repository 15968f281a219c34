#pragma once
// The interface of the activation tests' server library.
#include "platform/com/unknown.h"

namespace plat::com::testserver {

inline constexpr Guid CLSID_Counter = {0x1D2E3F40, 0x5A6B, 0x4C7D, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};
inline constexpr Guid IID_ICounter = {0x1D2E3F41, 0x5A6B, 0x4C7D, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};

class ICounter : public IUnknown {
public:
    virtual int32_t Increment() = 0;

protected:
    ~ICounter() = default;
};

}  // namespace plat::com::testserver
