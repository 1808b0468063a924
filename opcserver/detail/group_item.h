// File: opcserver/detail/group_item.h
//
// One item of a group as the server keeps it, and the data type rules of item management.
#pragma once

#include <cstdint>
#include <string>

#include "opcserver/address_space.h"
#include "platform/opc/opc_types.h"

namespace torvik::opcserver::detail {

struct GroupItem {
    opc::OPCHANDLE serverHandle = 0;
    opc::OPCHANDLE clientHandle = 0;
    std::wstring itemId;
    std::wstring accessPath;
    bool active = false;
    // Counts the item's activations, so that a data change pass sends an item that was
    // switched off and on again between two passes.
    std::uint32_t activation = 0;
    VARTYPE requestedType = com::VT_EMPTY;  // what the client asked for; VT_EMPTY: canonical
    ItemDescription description;

    // The type values are handed to the client in; VT_EMPTY for an item without a type of its
    // own that the client takes as it comes.
    VARTYPE DeliveredType() const {
        return requestedType == com::VT_EMPTY ? description.canonicalType : requestedType;
    }
};

// Whether values of `canonical` can be handed out as `requested`: VT_EMPTY (the canonical
// type) or a fixed-size automation scalar or text, as an array exactly when the canonical
// type is one (either when the canonical type is VT_EMPTY: the item has no type yet). Values
// that then fail to convert give the item's OPC_E_BADTYPE on each read.
bool IsDeliverableType(VARTYPE requested, VARTYPE canonical);

}  // namespace torvik::opcserver::detail
