// File: opcclient/write_values.h
//
// How a value typed by the operator becomes the value written to an item: the text is read
// as the type of the item's current value, or as its DataType while it has no value. Scalars
// go through ValueFromText, arrays through ArrayFromText with the current value as template
// (app/values.h).
//
//   std::optional<com::Variant> v = MapWriteText(item, L"[ 9 ] [ , 8 ]");
//
// Free-threaded: the item's value is read under its value lock.
#pragma once

#include <optional>
#include <string_view>

#include "app/item.h"
#include "platform/com/variant.h"

namespace torvik::opcclient {

// The value to write for `text`; nullopt when the item's type cannot be mapped (VT_EMPTY and
// every type the conversions do not handle).
std::optional<com::Variant> MapWriteText(const app::CVItem& item, std::wstring_view text);

}  // namespace torvik::opcclient
