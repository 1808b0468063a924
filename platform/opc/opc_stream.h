// File: platform/opc/opc_stream.h
//
// The flat memory blocks of the OPC 1.0 data streams, as an IDataObject delivers them to an
// IAdviseSink in a global-memory STGMEDIUM. All numbers are little-endian and all offsets are
// bytes from the start of the block, so every structure here has fixed-width fields and a
// fixed size that the static_asserts below hold.
//
// "OPCSTMFORMATDATATIME" and "OPCSTMFORMATDATA":
//   OPCGROUPHEADER (20 bytes), then dwItemCount item headers: OPCITEMHEADER1 (20 bytes, with
//   timestamp) or OPCITEMHEADER2 (12 bytes). Each item header's dwValueOffset points at a
//   16-byte VARIANT image; a VT_BSTR image is followed by a 4-byte character count n and, when
//   n is not 0, n UTF-16 characters and a null character (2n + 2 bytes); an image of one of
//   the stream array types (IsStreamArrayType) is followed by a StreamArrayDescriptor, for two
//   dimensions one more SAFEARRAYBOUND, and the element data.
// "OPCSTMFORMATWRITECOMPLETE":
//   OPCGROUPHEADERWRITE (16 bytes), then dwItemCount OPCITEMHEADERWRITE records (8 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/com/variant_types.h"
#include "platform/opc/opc_types.h"

namespace torvik::opc {

using com::HRESULT;

struct OPCGROUPHEADER {
    DWORD dwSize = 0;  // total bytes of the block
    DWORD dwItemCount = 0;
    OPCHANDLE hClientGroup = 0;
    DWORD dwTransactionID = 0;  // 0 for an ordinary data change
    HRESULT hrStatus = 0;
};

// Item header of "OPCSTMFORMATDATATIME".
struct OPCITEMHEADER1 {
    OPCHANDLE hClient = 0;
    DWORD dwValueOffset = 0;
    WORD wQuality = 0;
    WORD wReserved = 0;
    FILETIME ftTimeStampItem;
};

// Item header of "OPCSTMFORMATDATA".
struct OPCITEMHEADER2 {
    OPCHANDLE hClient = 0;
    DWORD dwValueOffset = 0;
    WORD wQuality = 0;
    WORD wReserved = 0;
};

struct OPCGROUPHEADERWRITE {
    DWORD dwItemCount = 0;
    OPCHANDLE hClientGroup = 0;
    DWORD dwTransactionID = 0;
    HRESULT hrStatus = 0;
};

struct OPCITEMHEADERWRITE {
    OPCHANDLE hClient = 0;
    HRESULT dwError = 0;
};

// The array descriptor image that follows an array VARIANT in a data stream: the descriptor
// of a 32-bit process, whose data pointer is meaningless to the reader.
struct StreamArrayDescriptor {
    WORD cDims = 0;
    WORD fFeatures = 0;
    DWORD cbElements = 0;
    DWORD cLocks = 0;
    DWORD pvData = 0;
    com::SAFEARRAYBOUND rgsabound[1];  // for two dimensions one more bound follows the descriptor
};

// Bytes of the VARIANT image at an item's value offset.
inline constexpr std::size_t kStreamVariantBytes = 16;
// Bytes of the character count after a VT_BSTR image.
inline constexpr std::size_t kStreamStringCountBytes = 4;
// Stream texts are UTF-16 whatever the width of wchar_t.
using StreamChar = char16_t;

// Whether `vt` is one of the array types a stream carries element by element:
// VT_ARRAY with VT_I2, VT_I4, VT_R4, VT_R8, VT_I1, VT_UI1, VT_UI2 or VT_UI4.
constexpr bool IsStreamArrayType(VARTYPE vt) {
    if ((vt & com::VT_ARRAY) == 0 || (vt & ~(com::VT_ARRAY | com::VT_TYPEMASK)) != 0)
        return false;
    const VARTYPE element = vt & com::VT_TYPEMASK;
    return (element >= com::VT_I2 && element <= com::VT_R8) ||
           (element >= com::VT_I1 && element <= com::VT_UI4);
}

static_assert(sizeof(OPCGROUPHEADER) == 20);
static_assert(sizeof(OPCITEMHEADER1) == 20);
static_assert(offsetof(OPCITEMHEADER1, ftTimeStampItem) == 12);
static_assert(sizeof(OPCITEMHEADER2) == 12);
static_assert(sizeof(OPCGROUPHEADERWRITE) == 16);
static_assert(sizeof(OPCITEMHEADERWRITE) == 8);
static_assert(sizeof(StreamArrayDescriptor) == 24);
static_assert(sizeof(com::SAFEARRAYBOUND) == 8);
static_assert(sizeof(com::VARIANT) == kStreamVariantBytes);
static_assert(sizeof(StreamChar) == 2);

}  // namespace torvik::opc
