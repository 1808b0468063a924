// File: opcserver/detail/value_change.h
//
// When a new value of an item counts as a data change: another quality, another type, another
// value, or for an analog item under a percent dead band a move of more than that share of
// its engineering range.
#pragma once

#include "opcserver/address_space.h"

namespace torvik::opcserver::detail {

// Whether two values are equal: same type and same contents (texts by characters, arrays of
// fixed-size elements by bounds and bytes). Arrays of texts or VARIANTs never count as equal.
bool SameValue(const VARIANT& a, const VARIANT& b);

// Whether `now` is a change against `before` for `item` in a group with `deadbandPercent`.
bool IsDataChange(const ItemDescription& item, float deadbandPercent, const VARIANT& before,
                  WORD qualityBefore, const VARIANT& now, WORD qualityNow);

}  // namespace torvik::opcserver::detail
