// File: platform/com/detail/change_type.h
//
// The scalar half of VariantChangeType: one value of a scalar type to another scalar type,
// by the rules in platform/com/variant.h. Arrays and references are resolved by the caller.
#pragma once

#include "platform/com/hresult.h"
#include "platform/com/variant_types.h"

namespace torvik::com::detail {

// Converts the scalar `src` (neither VT_ARRAY nor VT_BYREF, and not of type `vt`) into
// `dest`, which must be VT_EMPTY and is left so on failure.
[[nodiscard]] HRESULT ChangeScalarType(VARIANT* dest, const VARIANT& src, USHORT flags, VARTYPE vt);

}  // namespace torvik::com::detail
