/*
 * Asks a group's server whether it would take one item and reduces the answer to one error code
 * plus the item's canonical type. The call runs through RunBounded on copies of the interface
 * pointer and the definition. The text helpers then turn that error code into the message a dialog
 * shows.
 */
#include "opcclient/dialogs/item_validation.h"

#include "platform/com/task_memory.h"
#include "platform/system/string_table.h"
#include "platform/text/format.h"

namespace torvik::opcclient::dialogs {

using namespace com;

ItemValidation ValidateItem(const ComPtr<opc::IOPCItemMgt>& itemMgt,
                            const DialogCallServices& services, const ItemDefinition& item) {
    if (!itemMgt)
        return {E_NOINTERFACE};
    ItemValidation validation;
    const HRESULT hr = RunBounded<ItemValidation>(
        services,
        [itemMgt, item](ItemValidation& out) {
            // Local copies, because the captures are const inside the lambda while OPCITEMDEF
            // takes writable string pointers. They must outlive the ValidateItems call.
            std::wstring accessPath = item.accessPath;
            std::wstring itemId = item.itemId;
            opc::OPCITEMDEF definition;
            definition.szAccessPath = accessPath.empty() ? nullptr : accessPath.data();
            definition.szItemID = itemId.data();
            definition.bActive = item.active ? TRUE : FALSE;
            definition.vtRequestedDataType = item.requestedType;
            opc::OPCITEMRESULT* results = nullptr;
            HRESULT* errors = nullptr;
            const HRESULT called = itemMgt->ValidateItems(1, &definition, FALSE, &results, &errors);
            out.error = called;
            // S_FALSE means the call worked but the item has an error, so the verdict comes from
            // errors[0]. A success without an error array counts as E_FAIL.
            if (called == S_OK || called == S_FALSE) {
                out.error = errors != nullptr ? errors[0] : E_FAIL;
                if (out.error == S_OK && results != nullptr)
                    out.canonicalType = results[0].vtCanonicalDataType;
            }
            // The blob is an allocation of its own whose pointer sits in the array, so it is freed
            // before the array.
            if (results != nullptr)
                CoTaskMemFree(results[0].pBlob);
            CoTaskMemFree(results);
            CoTaskMemFree(errors);
            return out.error;
        },
        &validation);
    if (hr == kCallTimedOut)
        validation.error = kCallTimedOut;
    return validation;
}

std::wstring ErrorCodeText(HRESULT error) {
    return text::Format(L"0x%08X", static_cast<std::uint32_t>(error));
}

std::wstring ValidationFailedText(const std::wstring& itemId, HRESULT error, bool askAnyway) {
    return text::Format(system::LoadString(askAnyway ? 10059 : 10058), itemId,
                        ErrorCodeText(error));
}

}  // namespace torvik::opcclient::dialogs
