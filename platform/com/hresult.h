/*
 * Defines the result type, the codes used here and the two sign tests that callers use instead of
 * comparing with S_OK.
 */
#pragma once
#include <cstdint>

namespace plat::com {

// Result codes of the component object model: negative values are failures.
using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
// A success despite its name: Succeeded(S_FALSE) is true, so a yes-or-no answer must be compared
// with S_OK.
inline constexpr HRESULT S_FALSE = 1;
// The set top bit makes the 32-bit value negative: 0x80004001 becomes -2147467263, which Failed
// recognises.
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9u);

inline constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
inline constexpr bool Failed(HRESULT hr) { return hr < 0; }

}  // namespace plat::com
