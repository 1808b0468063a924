// File: platform/com/variant_types.h
//
// The automation value types: VARTYPE codes, BSTR, SAFEARRAY and VARIANT, laid out as the
// component object model lays them out, so that the OPC interfaces and the 1.0 data streams
// (which copy VARIANTs and array data into shared memory blocks) keep their published
// shapes. The operations on them (allocation, copy, clear, conversion) are declared in
// bstr.h, safearray.h and variant.h.
#pragma once

#include <cstdint>

#include "platform/com/types.h"

namespace torvik::com {

class IUnknown;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VECTOR = 0x1000,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

// A length-prefixed wide string: the pointer is to the first character; the 32-bit byte
// length sits just before it and a terminating zero just after the last character.
// A null BSTR and an empty one both have length 0, but only the empty one is allocated.
using BSTR = OLECHAR*;

struct SAFEARRAYBOUND {
    ULONG cElements = 0;
    LONG lLbound = 0;
};

// Feature bits of SAFEARRAY::fFeatures.
inline constexpr USHORT FADF_AUTO = 0x0001;
inline constexpr USHORT FADF_STATIC = 0x0002;
inline constexpr USHORT FADF_EMBEDDED = 0x0004;
inline constexpr USHORT FADF_FIXEDSIZE = 0x0010;
inline constexpr USHORT FADF_BSTR = 0x0100;
inline constexpr USHORT FADF_UNKNOWN = 0x0200;
inline constexpr USHORT FADF_VARIANT = 0x0800;
inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080;

// Array descriptor. Elements are stored contiguously in pvData with the first index varying
// fastest. rgsabound holds cDims entries in reverse order of the dimensions: for a
// two-dimensional array rgsabound[1] is the fastest-varying dimension (the length of one
// contiguous run, a "row" in storage order) and rgsabound[0] the slowest (the number of runs).
// For one dimension rgsabound[0] is the only entry.
struct SAFEARRAY {
    USHORT cDims = 0;
    USHORT fFeatures = 0;
    ULONG cbElements = 0;
    ULONG cLocks = 0;
    void* pvData = nullptr;
    SAFEARRAYBOUND rgsabound[1];  // cDims entries; the descriptor is allocated with room for them
};

struct DECIMAL {
    USHORT wReserved = 0;
    BYTE scale = 0;
    BYTE sign = 0;
    ULONG Hi32 = 0;
    std::uint64_t Lo64 = 0;
};

struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    WORD wReserved1 = 0;
    WORD wReserved2 = 0;
    WORD wReserved3 = 0;
    union {
        std::int64_t llVal = 0;
        std::uint64_t ullVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        SAFEARRAY* parray;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        float* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        INT* pintVal;
        UINT* puintVal;
    };
};

using VARIANTARG = VARIANT;

}  // namespace torvik::com
