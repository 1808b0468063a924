// File: platform/com/safearray.h
//
// SAFEARRAY: an array descriptor plus one contiguous block of fixed-size elements, the first
// index varying fastest. The bounds are given to SafeArrayCreate in dimension order (the
// first dimension first) and stored reversed in the descriptor, so for two dimensions the
// descriptor's rgsabound[1] is the first dimension (the length of one contiguous run) and
// rgsabound[0] the second (the number of runs). Index vectors (rgIndices) and dimension
// numbers (nDim, 1-based) follow the dimension order of creation.
//
// Every descriptor made here carries its element VARTYPE (FADF_HAVEVARTYPE) in the four bytes
// just before the descriptor, inside a hidden 16-byte prefix of the same allocation, so a
// descriptor must come from SafeArrayCreate, SafeArrayCreateVector, SafeArrayCopy or
// SafeArrayAllocDescriptorEx to be destroyed here. Elements start zeroed. BSTR, VARIANT and
// interface-pointer elements are owned by the array: destruction frees and releases them.
//
//   SAFEARRAYBOUND bounds[2] = {{3, 0}, {2, 0}};          // 3 per run, 2 runs
//   SAFEARRAY* array = SafeArrayCreate(VT_I2, 2, bounds);
//   LONG index[2] = {2, 1};                               // last element
//   SHORT value = 7;
//   HRESULT hr = SafeArrayPutElement(array, index, &value);
//
// The functions are free-threaded for different arrays; an array is used by one thread at a
// time (the lock count is a guard against destroying data in use, not a mutex).
#pragma once

#include <cstddef>

#include "platform/com/hresult.h"
#include "platform/com/types.h"
#include "platform/com/variant_types.h"

namespace torvik::com {

inline constexpr USHORT FADF_DISPATCH = 0x0400;

// Most lock levels an array counts; one more lock fails.
inline constexpr ULONG kMaxSafeArrayLocks = 65535;

// Size in bytes of one element of `vt` (VT_BSTR, VT_UNKNOWN, VT_DISPATCH: a pointer); 0 for
// a type that cannot be an array element.
ULONG SafeArrayElementSize(VARTYPE vt);

// A new array of `vt` with `cDims` dimensions (1 or more) whose bounds `rgsabound` lists in
// dimension order; null for an invalid type, no dimensions or when out of memory.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound);

// A new one-dimensional array of `cElements` elements starting at index `lLbound`.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);

// The two halves of SafeArrayCreate, for code that fills a descriptor itself (the data
// streams): a zeroed descriptor with room for `cDims` bounds and the element type recorded,
// then the zeroed element block for the bounds and element size set in it.
[[nodiscard]] HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut);
[[nodiscard]] HRESULT SafeArrayAllocData(SAFEARRAY* psa);

// Frees the elements (BSTRs, VARIANTs, interface references) and the element block, then
// the descriptor. DISP_E_ARRAYISLOCKED while locked; a null array is S_OK.
[[nodiscard]] HRESULT SafeArrayDestroy(SAFEARRAY* psa);

// Frees the elements and the element block only (pvData becomes null).
[[nodiscard]] HRESULT SafeArrayDestroyData(SAFEARRAY* psa);

// Frees the descriptor only; the element block must have been destroyed before.
[[nodiscard]] HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa);

// A deep copy: new BSTRs and VARIANTs, interface references AddRef'ed. A null source gives
// a null copy and S_OK.
[[nodiscard]] HRESULT SafeArrayCopy(const SAFEARRAY* psa, SAFEARRAY** ppsaOut);

UINT SafeArrayGetDim(const SAFEARRAY* psa);
UINT SafeArrayGetElemsize(const SAFEARRAY* psa);

// Bounds of dimension `nDim` (1-based, in dimension order); DISP_E_BADINDEX for a dimension
// the array does not have.
[[nodiscard]] HRESULT SafeArrayGetLBound(const SAFEARRAY* psa, UINT nDim, LONG* plLbound);
[[nodiscard]] HRESULT SafeArrayGetUBound(const SAFEARRAY* psa, UINT nDim, LONG* plUbound);

// The element type: the recorded one, else what the feature bits say (BSTR, VARIANT,
// IUnknown, IDispatch); E_INVALIDARG when neither tells.
[[nodiscard]] HRESULT SafeArrayGetVartype(const SAFEARRAY* psa, VARTYPE* pvt);

// Lock counting: a locked array cannot be destroyed. E_UNEXPECTED on too many locks or an
// unlock without a lock.
[[nodiscard]] HRESULT SafeArrayLock(SAFEARRAY* psa);
[[nodiscard]] HRESULT SafeArrayUnlock(SAFEARRAY* psa);

// Locks the array and returns its element block; SafeArrayUnaccessData unlocks it.
[[nodiscard]] HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
[[nodiscard]] HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);

// The address of the element at `rgIndices` (one index per dimension, in dimension order);
// DISP_E_BADINDEX when an index is outside its bounds.
[[nodiscard]] HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* rgIndices, void** ppv);

// Copies the element at `rgIndices` into `pv`: a new BSTR (pv is BSTR*), a VariantCopy
// (pv is VARIANT*), an AddRef'ed pointer (pv is IUnknown**), else the element's bytes. What
// `pv` held before is overwritten, not freed.
[[nodiscard]] HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv);

// Stores a copy of the value into the element at `rgIndices`, freeing the old element. For
// BSTR arrays `pv` is the BSTR itself, for interface arrays the IUnknown pointer itself, for
// VARIANT arrays a VARIANT*, else a pointer to the value.
[[nodiscard]] HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, const void* pv);

// Elements in the whole array (the product of all dimension lengths).
std::size_t SafeArrayElementCount(const SAFEARRAY* psa);

}  // namespace torvik::com
