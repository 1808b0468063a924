// File: opcserver/detail/item_properties.h
//
// The item properties the core answers for every item from what the address space tells:
// 1 canonical type, 2 value, 3 quality, 4 timestamp, 5 access rights, 6 scan rate (the
// server's fastest rate), 7 EU type, and for analog items 8 EU info, 102 high EU and 103 low
// EU. None of them is an item of its own, so LookupItemIDs finds no ids.
#pragma once

#include <string>
#include <vector>

#include "opcserver/address_space.h"
#include "platform/com/variant.h"

namespace torvik::opcserver::detail {

struct PropertyInfo {
    DWORD id = 0;
    const wchar_t* description = L"";
    VARTYPE type = com::VT_EMPTY;
};

// The properties of an item with this description.
std::vector<PropertyInfo> AvailableProperties(const ItemDescription& item);

// The value of property `id`; OPC_E_INVALID_PID for one the item does not have, or the read's
// error for the value, quality and timestamp.
HRESULT PropertyValue(IAddressSpace& space, const ItemDescription& item, DWORD scanRate, DWORD id,
                      com::Variant* value);

// The automation date of a UTC FILETIME (days since 1899-12-30).
com::DATE FileTimeToDate(const FILETIME& time);

}  // namespace torvik::opcserver::detail
