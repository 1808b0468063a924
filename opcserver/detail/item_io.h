// File: opcserver/detail/item_io.h
//
// Reading and writing one item through the address space, with the OPC rules every read
// and write path of a group shares (synchronous, asynchronous 1.0 and 2.0, data changes):
// rights, conversion to the type the client asked for, and the per-item error codes.
#pragma once

#include <cstdint>

#include "opcserver/address_space.h"
#include "platform/com/variant.h"
#include "platform/opc/opc_types.h"

namespace torvik::opcserver::detail {

// What a read or write needs to know of one item, taken from the group under its lock so
// that the address space is called without it.
struct ItemRef {
    HRESULT error = com::S_OK;  // OPC_E_INVALIDHANDLE etc.: the item is not read or written
    opc::OPCHANDLE serverHandle = 0;
    opc::OPCHANDLE clientHandle = 0;
    VARTYPE deliveredType = com::VT_EMPTY;  // VT_EMPTY: each value in its own type
    bool active = false;
    std::uint32_t activation = 0;
    ItemDescription description;
};

struct ReadResult {
    HRESULT error = com::S_OK;
    com::Variant value;  // in the delivered type; empty when the read failed
    WORD quality = 0;
    FILETIME timestamp;
};

// Reads one resolved item: OPC_E_BADRIGHTS when it is not readable, the address space's
// error, or OPC_E_BADTYPE when the value does not convert to the delivered type (quality bad
// then).
ReadResult ReadItem(IAddressSpace& space, const ItemRef& item, opc::OPCDATASOURCE source);

// Writes one resolved item: OPC_E_BADRIGHTS when not writeable, OPC_E_BADTYPE when the value
// does not convert to the canonical type, OPC_E_RANGE when it overflows, else the address
// space's result. Items whose canonical type is VT_EMPTY get the value unconverted.
HRESULT WriteItem(IAddressSpace& space, const ItemRef& item, const VARIANT& value);

}  // namespace torvik::opcserver::detail
