// The item operations of GroupConnection: adding, removing, re-adding and activating items.
#include <algorithm>

#include "app/event_log.h"
#include "opcclient/detail/client_handles.h"
#include "opcclient/detail/task_arrays.h"
#include "opcclient/group_connection.h"

namespace torvik::opcclient {
namespace {

using com::HRESULT;
using detail::HrText;
using detail::TaskArray;

// The 15xxx messages report a completed operation; the 16xxx ones report an item or request that
// failed, or an add that could not start.
constexpr unsigned kMessageItemsRemoved = 15005;
constexpr unsigned kMessageItemsAdded = 15006;
constexpr unsigned kMessageActiveStateSet = 15013;
constexpr unsigned kMessageItemsRemoveFailed = 16005;
constexpr unsigned kMessageItemAddFailed = 16006;
constexpr unsigned kMessageItemsNoConnection = 16007;
constexpr unsigned kMessageItemsNoInterface = 16010;
constexpr unsigned kMessageActiveStateFailed = 16016;

// The item definitions of an add, with their strings in task memory as the call expects.
class ItemDefinitions {
public:
    // Fills one definition per item in the order of the span, so AddItems can match results[i] and
    // errors[i] to items[i].
    explicit ItemDefinitions(ItemSpan items) {
        m_definitions.reserve(items.size());
        for (app::CVItem* item : items) {
            opc::OPCITEMDEF& definition = m_definitions.emplace_back();
            // An empty access path leaves the pointer null instead of pointing to an allocated
            // empty string; CoTaskMemFree in the destructor accepts null.
            if (!item->AccessPath().empty()) {
                definition.szAccessPath = Copy(item->AccessPath());
            }
            definition.szItemID = Copy(item->ItemID());
            definition.bActive = item->Active() != 0;
            // The server sends this handle back with the item's data, so it is the record's
            // identity and not an address.
            definition.hClient = item->Identity();
            // Without a value type of its own, the item is requested in its data type, where
            // AddItems stores the server's canonical type. For example, VT_EMPTY with a data type
            // of VT_R8 requests VT_R8.
            const com::VARTYPE valueType = item->ValueType();
            definition.vtRequestedDataType =
                valueType != com::VT_EMPTY ? valueType : item->DataType();
        }
    }
    ~ItemDefinitions() {
        for (opc::OPCITEMDEF& definition : m_definitions) {
            com::CoTaskMemFree(definition.szAccessPath);
            com::CoTaskMemFree(definition.szItemID);
        }
    }
    // A copy would hold the same string pointers, and both destructors would free them.
    ItemDefinitions(const ItemDefinitions&) = delete;
    ItemDefinitions& operator=(const ItemDefinitions&) = delete;

    opc::OPCITEMDEF* Data() { return m_definitions.data(); }

private:
    // Turns a failed allocation into an exception, so that AddItems ends before it calls the
    // server with an incomplete definition.
    static wchar_t* Copy(const std::wstring& text) {
        wchar_t* copy = com::CoTaskMemStrDup(text);
        if (copy == nullptr) {
            throw std::bad_alloc();
        }
        return copy;
    }

    std::vector<opc::OPCITEMDEF> m_definitions;
};

}  // namespace

// The connection and the interface are checked before the empty span, so a group that is not
// connected logs its reason even when there is nothing to add. Each item is then settled
// separately: accepted items take over the server's handle, type and access rights, and refused
// ones are reset and logged.
void GroupConnection::AddItems(ItemSpan items) try {
    if (!ServerConnected()) {
        app::LogEvent(kMessageItemsNoConnection, m_group.Name());
        return;
    }
    if (!m_runtime.itemMgt) {
        app::LogEvent(kMessageItemsNoInterface, m_group.Name());
        return;
    }
    if (items.empty()) {
        return;
    }
    ItemDefinitions definitions(items);
    TaskArray<opc::OPCITEMRESULT> results;
    TaskArray<HRESULT> errors;
    const HRESULT hr = m_runtime.itemMgt->AddItems(static_cast<com::DWORD>(items.size()),
                                                   definitions.Data(), results.Out(), errors.Out());
    int accepted = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        app::CVItem& item = *items[i];
        // The call can succeed as a whole while single items fail, so both levels are tested, and
        // the arrays too before they are indexed. Three items with the second refused give two
        // accepted, one failure message and one message for the two added.
        if (com::SUCCEEDED(hr) && errors && results && com::SUCCEEDED(errors[i])) {
            const opc::OPCITEMRESULT& result = results[i];
            item.SetServerHandle(result.hServer);
            item.SetDataType(result.vtCanonicalDataType);
            item.SetAccessRights(static_cast<std::int32_t>(result.dwAccessRights));
            item.SetAdded(true);
            ++accepted;
        } else {
            item.Reset();
            item.SetServerHandle(0);
            app::LogEvent(kMessageItemAddFailed, item.ItemID(), m_group.Name(),
                          HrText(detail::ItemCode(hr, errors, i)));
        }
        // The blob is a separate allocation inside each result, so it is freed here for refused
        // items as well as accepted ones.
        if (results) {
            com::CoTaskMemFree(results[i].pBlob);
        }
    }
    if (accepted > 0) {
        app::LogEvent(kMessageItemsAdded, accepted, m_group.Name());
    }
} catch (...) {
    // Out of memory for the request: the operation ends without a message.
}

// The pause lies between the server call and the reset of the records, so the items keep their
// state until the wait is over.
void GroupConnection::RemoveItems(ItemSpan items) {
    ItemRemoval removal = StartRemovingItems(items);
    WaitForRemoval(removal);
    FinishRemovingItems(removal);
}

// Calls the server but leaves the item records unchanged; FinishRemovingItems resets them. Without
// a connection or items the returned removal is empty, and the two later steps do nothing. The
// removal holds plain item pointers, so the records must outlive it.
ItemRemoval GroupConnection::StartRemovingItems(ItemSpan items) try {
    ItemRemoval removal;
    if (!ServerConnected() || items.empty()) {
        return removal;
    }
    removal.items.assign(items.begin(), items.end());
    // Without an item interface all flags stay false, and FinishRemovingItems still resets the
    // items and reports them as removed.
    removal.failed.assign(items.size(), false);
    if (m_runtime.itemMgt) {
        std::vector<opc::OPCHANDLE> handles = detail::ServerHandles(items);
        TaskArray<HRESULT> errors;
        const HRESULT hr = m_runtime.itemMgt->RemoveItems(static_cast<com::DWORD>(handles.size()),
                                                          handles.data(), errors.Out());
        for (std::size_t i = 0; i < items.size(); ++i) {
            removal.failed[i] = !detail::ItemSucceeded(hr, errors, i);
        }
        // One millisecond per item up to the limit: 40 items wait 40 ms unless kMaxRemovalWait is
        // shorter.
        removal.wait = std::min(std::chrono::milliseconds(items.size()), kMaxRemovalWait);
    }
    return removal;
} catch (...) {
    // Out of memory for the request: nothing is removed.
    return {};
}

void GroupConnection::WaitForRemoval(const ItemRemoval& removal) const {
    if (removal.wait.count() > 0) {
        m_services.sleep(removal.wait);
    }
}

void GroupConnection::FinishRemovingItems(const ItemRemoval& removal) {
    if (removal.items.empty()) {
        return;
    }
    int failures = 0;
    for (std::size_t i = 0; i < removal.items.size(); ++i) {
        app::CVItem& item = *removal.items[i];
        // An item that was not added is no failure when the server refuses its handle. Of five
        // items with two refused, one of them never added, the message reports one failure out of
        // five. The test comes before Reset, while the item still has its state from the add.
        if (item.Added() && removal.failed[i]) {
            ++failures;
        }
        item.Reset();
    }
    const int count = static_cast<int>(removal.items.size());
    if (failures == 0) {
        app::LogEvent(kMessageItemsRemoved, count, m_group.Name());
    } else {
        app::LogEvent(kMessageItemsRemoveFailed, failures, count, m_group.Name());
    }
}

void GroupConnection::RemoveAllItems() {
    ItemRemoval removal = StartRemovingAllItems();
    WaitForRemoval(removal);
    FinishRemovingItems(removal);
}

// Collects just the items marked as added; if there are none, StartRemovingItems gets an empty
// span and returns an empty removal.
ItemRemoval GroupConnection::StartRemovingAllItems() try {
    if (m_group.ItemCount() == 0 || !m_runtime.itemMgt) {
        return {};
    }
    std::vector<app::CVItem*> added;
    for (app::CVItem* item = m_group.FirstItem(); item != nullptr; item = item->Next()) {
        if (item->Added()) {
            added.push_back(item);
        }
    }
    // The vector ends with this call, which is fine because StartRemovingItems copies the pointers
    // into the removal.
    return StartRemovingItems(added);
} catch (...) {
    return {};
}

// Takes all items of the group, whether or not they are marked as added, and sends them in batches
// with a pause after each one.
void GroupConnection::ReAddItems() try {
    std::vector<app::CVItem*> items;
    items.reserve(static_cast<std::size_t>(m_group.ItemCount()));
    for (app::CVItem* item = m_group.FirstItem(); item != nullptr; item = item->Next()) {
        items.push_back(item);
    }
    // Current values come the way the group receives data: a 2.0 group reads each batch
    // through its callback; a 1.0 group cannot take a 2.0 read (a compliant server refuses
    // it without a callback connection), so its stream gets one refresh after the last batch.
    const bool callbacks = m_group.UpdateMethod() == app::kUpdateOpc20;
    const ItemSpan all(items);
    if (!ServerConnected() || !m_runtime.itemMgt) {
        // The group does not exist on its server: one attempt says why, with no pause.
        AddItems(all);
        return;
    }
    for (std::size_t first = 0; first < all.size(); first += kReAddBatchSize) {
        if (m_services.loop != nullptr && m_services.loop->QuitRequested()) {
            return;  // the program ends: the rest would be removed again at once
        }
        // The minimum keeps the last batch inside the span: twice the batch size plus one item
        // gives two full batches and one of a single item.
        const ItemSpan batch = all.subspan(first, std::min(kReAddBatchSize, all.size() - first));
        AddItems(batch);
        m_services.sleep(kReAddPause);
        if (callbacks) {
            ReadAsync20(batch);
        }
    }
    // The refresh delivers through the data advise, so it is skipped when there is none.
    if (!callbacks && m_runtime.dataConnection != 0 && !all.empty()) {
        RefreshAsync10(true);
    }
} catch (...) {
}

// True means that at least one record changed its state, not that the call succeeded: activating
// items that are already active returns false and logs no change.
bool GroupConnection::SetActiveState(ItemSpan items, bool active) try {
    if (!ServerConnected() || !m_runtime.itemMgt || items.empty()) {
        return false;
    }
    std::vector<opc::OPCHANDLE> handles = detail::ServerHandles(items);
    TaskArray<HRESULT> errors;
    const HRESULT hr = m_runtime.itemMgt->SetActiveState(static_cast<com::DWORD>(handles.size()),
                                                         handles.data(), active, errors.Out());
    const int state = active ? 1 : 0;
    int changed = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        app::CVItem& item = *items[i];
        if (detail::ItemSucceeded(hr, errors, i)) {
            // Compared before SetActive overwrites the old state. With three items to activate,
            // one already active and one refused, changed is 1.
            if (item.Active() != state) {
                ++changed;
            }
            item.SetActive(state);
        } else {
            app::LogEvent(kMessageActiveStateFailed, state, item.ItemID(), m_group.Name(),
                          HrText(detail::ItemCode(hr, errors, i)));
        }
    }
    if (changed > 0) {
        app::LogEvent(kMessageActiveStateSet, state, changed, m_group.Name());
    }
    return changed > 0;
} catch (...) {
    return false;
}

}  // namespace torvik::opcclient
