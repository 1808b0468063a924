/*
 * Backs a property page that steps through a list of OPC items and shows one at a time as editable
 * fields. Show copies an item into m_fields, Store writes the fields back, and Next and Previous
 * store before they move. For an item the server already knows, ToggleActive and ChangeDataType
 * ask the server at once and alter the item only after it agreed. For one not yet added, a new
 * data type waits in the fields until Store, which then tries the add.
 */
#include "opcclient/dialogs/item_properties.h"

#include "app/data_types.h"
#include "app/values.h"
#include "opcclient/dialogs/server_properties.h"
#include "opcclient/group_connection.h"
#include "opcclient/runtime.h"
#include "platform/com/task_memory.h"
#include "platform/system/string_table.h"
#include "platform/text/format.h"

namespace torvik::opcclient::dialogs {

using namespace com;

namespace {

// Longest property value text shown.
constexpr std::size_t kMaxPropertyValueLength = 259;

// What the bounded call fills. It lives in RunBounded's shared state, so a read that ends after
// the time-out still has somewhere to write.
struct PropertyAnswer {
    std::vector<ItemPropertyRow> rows;
};

// Joins three server calls by index: ids[i], values[i] and itemIds[i] belong to one property. The
// item id is taken by value because the interface wants a writable buffer, which data() of this
// copy provides.
[[nodiscard]] HRESULT ReadProperties(opc::IOPCItemProperties& properties, std::wstring itemId,
                                     PropertyAnswer& out) {
    DWORD count = 0;
    DWORD* ids = nullptr;
    LPWSTR* descriptions = nullptr;
    VARTYPE* types = nullptr;
    TORVIK_RETURN_IF_FAILED(
        properties.QueryAvailableProperties(itemId.data(), &count, &ids, &descriptions, &types));
    VARIANT* values = nullptr;
    HRESULT* valueErrors = nullptr;
    LPWSTR* itemIds = nullptr;
    HRESULT* idErrors = nullptr;
    const HRESULT valuesRead =
        properties.GetItemProperties(itemId.data(), count, ids, &values, &valueErrors);
    // The E_FAIL only marks the lookup as not made; the return statement reports valuesRead in
    // that case.
    const HRESULT idsRead =
        SUCCEEDED(valuesRead)
            ? properties.LookupItemIDs(itemId.data(), count, ids, &itemIds, &idErrors)
            : E_FAIL;
    // Runs even when a later call failed, because the descriptions from the first call must be
    // freed one by one. Rows are added only when both values and item ids were read, so there are
    // no half-filled rows.
    for (DWORD i = 0; i < count; ++i) {
        if (SUCCEEDED(valuesRead) && SUCCEEDED(idsRead)) {
            ItemPropertyRow row;
            row.id = std::to_wstring(ids[i]);
            row.description = descriptions[i] != nullptr ? descriptions[i] : L"";
            row.value = FAILED(valueErrors[i]) ? L"???"
                                               : app::DialogValueText(values[i], itemId, true,
                                                                      kMaxPropertyValueLength);
            row.itemId = FAILED(idErrors[i]) || itemIds[i] == nullptr ? L"N/A" : itemIds[i];
            out.rows.push_back(std::move(row));
        }
        CoTaskMemFree(descriptions[i]);
        // The array is null when the values were never delivered. VariantClear releases what a
        // value owns, such as a string, which freeing the array alone would leak.
        if (values != nullptr)
            (void)VariantClear(&values[i]);
        if (itemIds != nullptr)
            CoTaskMemFree(itemIds[i]);
    }
    // The arrays go after their elements. CoTaskMemFree accepts null, so those a failed call never
    // filled need no test.
    CoTaskMemFree(ids);
    CoTaskMemFree(descriptions);
    CoTaskMemFree(types);
    CoTaskMemFree(values);
    CoTaskMemFree(valueErrors);
    CoTaskMemFree(itemIds);
    CoTaskMemFree(idErrors);
    return FAILED(valuesRead) ? valuesRead : idsRead;
}

}  // namespace

ItemPropertiesModel::ItemPropertiesModel(app::CVGroup& group, std::vector<app::CVItem*> items,
                                         const ClientServices& clientServices,
                                         DialogCallServices callServices,
                                         system::IMessageLoop* loop)
    : m_group(group),
      m_items(std::move(items)),
      m_clientServices(clientServices),
      m_callServices(std::move(callServices)),
      m_loop(loop),
      m_itemMgt(GroupRuntimeOf(group).itemMgt),
      m_properties(ServerRuntimeOf(*group.Server()).itemProperties) {
    if (!m_items.empty())
        Show(0);
}

// Replaces all the fields, so edits that were not stored before the move are lost.
void ItemPropertiesModel::Show(std::size_t index) {
    m_index = index;
    const app::CVItem& item = Current();
    m_fields = ItemPropertyFields{item.AccessPath(), item.Description(), item.ItemID(),
                                  item.Active() != 0, item.DataType()};
}

// An item not yet added may take any listed type. Once added, it is offered only types that are
// arrays or scalars as its present one is, and not VT_EMPTY: an item of VT_ARRAY | VT_R8 sees
// array types only.
std::vector<VARTYPE> ItemPropertiesModel::DataTypeChoices() const {
    std::vector<VARTYPE> types;
    const app::CVItem& item = Current();
    for (const app::DataTypeEntry& entry : app::DataTypes()) {
        const bool isArray = (entry.type & VT_ARRAY) != 0;
        if (!item.Added() ||
            (entry.type != VT_EMPTY && isArray == ((item.DataType() & VT_ARRAY) != 0)))
            types.push_back(entry.type);
    }
    return types;
}

// An empty list can mean no interface, a failed or timed-out call, or an item without properties;
// the caller cannot tell which.
std::vector<ItemPropertyRow> ItemPropertiesModel::Properties() {
    if (!m_properties)
        return {};
    PropertyAnswer answer;
    const HRESULT hr = RunBounded<PropertyAnswer>(
        m_callServices,
        [properties = m_properties, itemId = Current().ItemID()](PropertyAnswer& out) {
            return ReadProperties(*properties, itemId, out);
        },
        &answer);
    if (FAILED(hr))
        return {};
    return std::move(answer.rows);
}

bool ItemPropertiesModel::ToggleActive() {
    app::CVItem& item = Current();
    // The wanted state is the opposite of the item's own, not of the field's. Each failing path
    // sets the field back to the item's state, so the page does not show a change that was not
    // accepted.
    const bool wanted = item.Active() == 0;
    if (!m_itemMgt || !item.Added()) {
        m_fields.active = item.Active() != 0;
        return false;
    }
    const HRESULT hr =
        RunBoundedCall(m_callServices, [itemMgt = m_itemMgt, handle = item.ServerHandle(), wanted] {
            opc::OPCHANDLE server = handle;
            HRESULT* errors = nullptr;
            HRESULT called = itemMgt->SetActiveState(1, &server, wanted ? TRUE : FALSE, &errors);
            // The call can succeed as a whole while the item is refused, so the item's own error
            // takes the place of the overall result.
            if (SUCCEEDED(called) && errors != nullptr)
                called = errors[0];
            CoTaskMemFree(errors);
            return called;
        });
    // E_UNEXPECTED is also what RunBoundedCall gives for an exception inside the call. Dropping
    // the interface spares the operator another full time-out at the next click.
    if (hr == kCallTimedOut || hr == E_UNEXPECTED)
        m_itemMgt.Reset();
    if (FAILED(hr)) {
        m_fields.active = item.Active() != 0;
        return false;
    }
    item.SetActive(wanted ? 1 : 0);
    m_fields.active = wanted;
    m_changed = true;
    return true;
}

std::optional<std::wstring> ItemPropertiesModel::ChangeDataType(VARTYPE type) {
    app::CVItem& item = Current();
    if (type == item.DataType())
        return std::nullopt;
    // Stays in place when the item is added but the interface is absent or was dropped, so that
    // case ends in the refusal text below.
    HRESULT hr = E_NOINTERFACE;
    if (m_itemMgt && item.Added()) {
        hr = RunBoundedCall(
            m_callServices, [itemMgt = m_itemMgt, handle = item.ServerHandle(), type] {
                opc::OPCHANDLE server = handle;
                VARTYPE requested = type;
                HRESULT* errors = nullptr;
                HRESULT called = itemMgt->SetDatatypes(1, &server, &requested, &errors);
                // S_FALSE says that not every item was accepted; with a single item, errors[0]
                // then holds the actual reason.
                if (called == S_FALSE && errors != nullptr)
                    called = errors[0];
                CoTaskMemFree(errors);
                return called;
            });
        if (hr == kCallTimedOut || hr == E_UNEXPECTED)
            m_itemMgt.Reset();
    } else if (!item.Added()) {
        // The server does not know the item yet: the type goes with the next add.
        m_fields.dataType = type;
        return std::nullopt;
    }
    // Stricter than FAILED: a success code other than S_OK, such as S_FALSE without an error
    // array, also counts as refused and leaves the item's type as it was.
    if (hr != S_OK) {
        m_fields.dataType = item.DataType();
        return text::Format(system::LoadString(10071), app::DataTypeName(type));
    }
    item.SetDataType(type);
    m_fields.dataType = type;
    m_changed = true;
    return std::nullopt;
}

void ItemPropertiesModel::Store() {
    app::CVItem& item = Current();
    if (item.Description() != m_fields.description)
        m_changed = true;
    item.SetDescription(m_fields.description);
    // For an item the server knows, only the description is taken from the page; access path and
    // item id are not written back.
    if (item.Added())
        return;
    item.SetAccessPath(m_fields.accessPath);
    item.SetItemID(m_fields.itemId);
    item.SetActive(m_fields.active ? 1 : 0);
    item.SetDataType(m_fields.dataType);
    m_changed = true;
    // A silent server is not asked: the add would hang the operator's window. The item keeps
    // its new settings and is added with the group's next re-add.
    if (m_itemMgt && IsServerAlive(*m_group.Server(), m_callServices)) {
        app::CVItem* const one[] = {&item};
        GroupConnection(m_group, m_clientServices).AddItems(one);
    }
    // Reached only for an item that was not added on entry, whether or not the add was tried or
    // worked. The message carries the item's identity, not a pointer to it.
    if (m_loop != nullptr)
        m_loop->PostMessage(WM_ITEM_CHANGED, 0, static_cast<system::LPARAM>(item.Identity()));
}

bool ItemPropertiesModel::Next() {
    // Written as an addition because size() - 1 would wrap round for an empty list. At the last
    // item nothing is stored.
    if (m_index + 1 >= m_items.size())
        return false;
    Store();
    Show(m_index + 1);
    return true;
}

bool ItemPropertiesModel::Previous() {
    // Tested before the subtraction below, which would otherwise pass Show an index far out of
    // range.
    if (m_index == 0)
        return false;
    Store();
    Show(m_index - 1);
    return true;
}

}  // namespace torvik::opcclient::dialogs
