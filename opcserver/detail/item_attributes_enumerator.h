// File: opcserver/detail/item_attributes_enumerator.h
//
// IEnumOPCItemAttributes over a snapshot of a group's items, as IOPCItemMgt::CreateEnumerator
// hands it out. Clones share the snapshot and keep their own position.
#pragma once

#include <vector>

#include "opcserver/detail/group_item.h"
#include "platform/com/unknown.h"
#include "platform/opc/opc_group_interfaces.h"

namespace torvik::opcserver::detail {

com::ComPtr<opc::IEnumOPCItemAttributes> MakeItemAttributesEnumerator(std::vector<GroupItem> items);

}  // namespace torvik::opcserver::detail
