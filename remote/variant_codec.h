// File: remote/variant_codec.h
//
// Automation values on the wire: VARIANT (scalars, BSTR, SAFEARRAY of one or more
// dimensions, VARIANT arrays), wide text and GUIDs, in the forms of remote/wire.capnp.
// Decoding checks what Cap'n Proto's own limits (message size, nesting) do not: the element
// count of an array against its bounds, the number of dimensions, nested VARIANT arrays and
// the types that may cross a process boundary.
//
//   wire::Variant::Builder out = ...;
//   HRESULT hr = EncodeVariant(value, out);          // DISP_E_BADVARTYPE: not marshallable
//   Variant copy;
//   hr = DecodeVariant(out.asReader(), &copy);       // E_INVALIDARG: malformed
//
// Free-threaded.
#pragma once

#include <optional>
#include <string>

#include "platform/com/guid.h"
#include "platform/com/variant_types.h"
#include "remote/wire.capnp.h"

namespace torvik::remote {

using com::HRESULT;

// Dimensions an array may have on the wire (OPC values have one or two).
inline constexpr unsigned kMaxArrayDimensions = 8;
// VARIANT arrays nested inside VARIANT arrays.
inline constexpr int kMaxVariantDepth = 4;
// Elements in one array: a guard against bounds whose product wraps or exceeds memory; the
// message size limit of the connection is the real bound.
inline constexpr std::size_t kMaxArrayElements = 64u * 1024u * 1024u;

// Encodes a VARIANT by value (a VT_BYREF one as what it references). DISP_E_BADVARTYPE for
// object references, decimals and types that are not VARIANT types.
[[nodiscard]] HRESULT EncodeVariant(const com::VARIANT& value, wire::Variant::Builder out);

// Fills `out` (uncleared) with the decoded value; on failure it is VT_EMPTY. E_INVALIDARG for
// a malformed value, DISP_E_BADVARTYPE for a type that may not cross, E_OUTOFMEMORY. A message
// that Cap'n Proto itself finds broken throws its kj::Exception, with nothing left allocated.
[[nodiscard]] HRESULT DecodeVariant(wire::Variant::Reader in, com::VARIANT* out);

// Wide text as UTF-8, and back (malformed bytes become U+FFFD).
std::string Utf8Of(std::wstring_view text);
std::wstring WideOf(capnp::Text::Reader text);

// GUIDs as their 16 bytes in field order (little-endian numbers).
kj::Array<kj::byte> GuidBytes(const com::GUID& guid);
// Nothing when the data is not 16 bytes long.
std::optional<com::GUID> GuidFromBytes(capnp::Data::Reader data);

}  // namespace torvik::remote
