// File: opcclient/dialogs/item_validation.h
//
// Validating one item definition through a group's IOPCItemMgt (ValidateItems: nothing is
// added), bounded by the dialog time-out, and the texts the item dialogs show for a failure.
//
//   ItemValidation v = ValidateItem(itemMgt, services, {.itemId = L"Ramp.Float"});
//   if (v.error == S_OK) type = v.canonicalType;
//
// Threads: the user-interface thread.
#pragma once

#include <string>

#include "opcclient/dialogs/bounded_call.h"
#include "platform/com/unknown.h"
#include "platform/opc/opc.h"

namespace torvik::opcclient::dialogs {

struct ItemDefinition {
    std::wstring accessPath;  // empty: none
    std::wstring itemId;
    bool active = true;
    com::VARTYPE requestedType = com::VT_EMPTY;
};

struct ItemValidation {
    // S_OK when the server accepts the item; else the item's own error, or the call's result
    // (kCallTimedOut for a server that did not answer in time).
    com::HRESULT error = com::E_FAIL;
    com::VARTYPE canonicalType = com::VT_EMPTY;
};

ItemValidation ValidateItem(const com::ComPtr<opc::IOPCItemMgt>& itemMgt,
                            const DialogCallServices& services, const ItemDefinition& item);

// An error code as the item dialogs write it: "0x%08X".
std::wstring ErrorCodeText(com::HRESULT error);
// String 10058 "Item validation for '%1' failed (%2)."; with `askAnyway` 10059, which asks
// whether to add the item anyway.
std::wstring ValidationFailedText(const std::wstring& itemId, com::HRESULT error, bool askAnyway);

}  // namespace torvik::opcclient::dialogs
