/*
 * Implements the group's life, its settings and its item list. A client call first passes the
 * core's admission check, then has its arguments tested, and works on m_state and m_items under
 * m_mutex. Item definitions are resolved against the address space before that lock is taken, and
 * edits by item handle share one loop that fills the per-item errors. Create starts the worker,
 * which holds a reference to the group, so Stop has to run before the group can be destroyed. The
 * name and the public flag are guarded by the core's lock and are reached through the core.
 */
#include "opcserver/opc_group.h"

#include <utility>

#include "opcserver/detail/exception_guard.h"
#include "opcserver/detail/item_attributes_enumerator.h"
#include "opcserver/detail/server_core.h"
#include "opcserver/detail/task_array.h"
#include "platform/com/task_memory.h"

namespace torvik::opcserver {

using namespace com;
using namespace opc;
using detail::GroupItem;
using detail::TaskArray;

namespace {

// A NaN fails both comparisons and is refused like a value out of range; 0 and 100 themselves are
// accepted.
bool IsValidDeadband(float percent) {
    return percent >= 0.0f && percent <= 100.0f;
}

}  // namespace

ComPtr<OpcGroup> OpcGroup::Create(std::shared_ptr<detail::ServerCore> core, GroupState state) {
    // Read before the state is moved into the constructor.
    const DWORD rate = state.updateRate;
    // A ComPtr has to own the group before the worker starts, because the worker's callback
    // captures a reference of its own.
    auto group = ComPtr<OpcGroup>::Attach(new OpcGroup(std::move(core), std::move(state)));
    // The worker keeps the group alive until Stop: the table stops every group it lets go.
    group->m_worker.Start([group] { group->SendDataChanges(); }, rate);
    return group;
}

// m_name is declared before m_state, so it takes the name out of the state first and m_state then
// takes the rest. The server handle is read before either move.
OpcGroup::OpcGroup(std::shared_ptr<detail::ServerCore> core, GroupState state)
    : m_core(std::move(core)),
      m_serverHandle(state.serverHandle),
      m_dataCallbackPoint(*this, IOPCDataCallback::kIid),
      m_name(std::move(state.name)),
      m_state(std::move(state)) {
    AddConnectionPoint(m_dataCallbackPoint);
}

OpcGroup::~OpcGroup() = default;

HRESULT OpcGroup::QueryInterface(REFIID iid, void** object) {
    return detail::QueryOfferedInterface<IOPCGroupStateMgt, IOPCPublicGroupStateMgt, IOPCItemMgt,
                                         IOPCSyncIO, IOPCAsyncIO2, IOPCAsyncIO, IDataObject,
                                         IConnectionPointContainer>(*m_core, this, iid, object);
}

// Release returns the count left once the pair has cancelled out. With the table and the worker
// alone that is 2 and the answer is false; one client pointer makes it 3 and the answer true.
// Other threads may change the count right afterwards, so the answer is a snapshot.
bool OpcGroup::HasOutsideReferences() {
    constexpr ULONG kInternalReferences = 2;  // the group table's and the worker's
    AddRef();
    return Release() > kInternalReferences;
}

void OpcGroup::Stop() {
    {
        // The flag and the cleared lists change under one lock, so a call that checks m_stopped
        // fails instead of finding a group that merely looks empty.
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_items.clear();
        m_pendingTransactions.clear();
    }
    // Called without m_mutex: the worker's tasks take that lock, so waiting for them while holding
    // it would deadlock.
    m_worker.Stop();
    m_dataCallbackPoint.DisconnectAll();
    m_dataAdvise.Clear();
}

HRESULT OpcGroup::FailIfStoppedOrPublic() const {
    // Asked before m_mutex is taken, because the public flag is under the table lock, which comes
    // first in the lock order. A group that is both stopped and public reports E_FAIL.
    const bool isPublic = m_core->IsGroupPublic(*this);
    std::lock_guard lock(m_mutex);
    if (m_stopped)
        return E_FAIL;
    return isPublic ? OPC_E_PUBLIC : S_OK;
}

// --- IOPCGroupStateMgt -------------------------------------------------------------------

HRESULT OpcGroup::GetState(DWORD* pUpdateRate, BOOL* pActive, LPWSTR* ppName, LONG* pTimeBias,
                           float* pPercentDeadband, DWORD* pLCID, OPCHANDLE* phClientGroup,
                           OPCHANDLE* phServerGroup) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCGroupStateMgt::GetState"));
    if (pUpdateRate == nullptr || pActive == nullptr || ppName == nullptr || pTimeBias == nullptr ||
        pPercentDeadband == nullptr || pLCID == nullptr || phClientGroup == nullptr ||
        phServerGroup == nullptr)
        return E_INVALIDARG;
    // The name comes from the core, so it is fetched before m_mutex is taken. Copying it before
    // the outputs are written also means that E_OUTOFMEMORY leaves them untouched. The client
    // frees the string with CoTaskMemFree.
    LPWSTR name = CoTaskMemStrDup(m_core->GroupName(*this));
    if (name == nullptr)
        return E_OUTOFMEMORY;
    std::lock_guard lock(m_mutex);
    *pUpdateRate = m_state.updateRate;
    *pActive = m_state.active ? TRUE : FALSE;
    *ppName = name;
    *pTimeBias = m_state.timeBias;
    *pPercentDeadband = m_state.deadband;
    *pLCID = m_state.lcid;
    *phClientGroup = m_state.clientHandle;
    *phServerGroup = m_serverHandle;
    return S_OK;
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

HRESULT OpcGroup::SetState(DWORD* pRequestedUpdateRate, DWORD* pRevisedUpdateRate, BOOL* pActive,
                           LONG* pTimeBias, float* pPercentDeadband, DWORD* pLCID,
                           OPCHANDLE* phClientGroup) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCGroupStateMgt::SetState"));
    if (pRevisedUpdateRate == nullptr)
        return E_INVALIDARG;
    // Checked before anything is stored, so a bad dead band leaves the other settings as they
    // were. A null pointer for a setting means that it keeps its value.
    if (pPercentDeadband != nullptr && !IsValidDeadband(*pPercentDeadband))
        return E_INVALIDARG;
    std::lock_guard lock(m_mutex);
    if (m_stopped)
        return E_FAIL;
    HRESULT result = S_OK;
    if (pRequestedUpdateRate != nullptr) {
        // The core may adjust the rate. If it turned a request for 30 into 100, the group would
        // run at 100, report 100 as the revised rate and return OPC_S_UNSUPPORTEDRATE, which is a
        // success code.
        m_state.updateRate = m_core->ReviseUpdateRate(*pRequestedUpdateRate);
        if (m_state.updateRate != *pRequestedUpdateRate)
            result = OPC_S_UNSUPPORTEDRATE;
        m_worker.SetPeriod(m_state.updateRate);
    }
    *pRevisedUpdateRate = m_state.updateRate;
    if (pActive != nullptr) {
        const bool active = *pActive != FALSE;
        // Set on the change from inactive to active, not when an active group is activated again.
        // The first operand keeps a request the worker has not served yet.
        m_resendAll = m_resendAll || (active && !m_state.active);
        m_state.active = active;
    }
    if (pTimeBias != nullptr)
        m_state.timeBias = *pTimeBias;
    if (pPercentDeadband != nullptr)
        m_state.deadband = *pPercentDeadband;
    if (pLCID != nullptr)
        m_state.lcid = *pLCID;
    if (phClientGroup != nullptr)
        m_state.clientHandle = *phClientGroup;
    return result;
}

HRESULT OpcGroup::SetName(LPCWSTR szName) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCGroupStateMgt::SetName"));
    if (szName == nullptr || *szName == L'\0')
        return E_INVALIDARG;
    TORVIK_RETURN_IF_FAILED(FailIfStoppedOrPublic());
    // The rename is the core's work, since m_name is guarded by the table lock and not by m_mutex.
    return m_core->RenameGroup(*this, szName);
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

HRESULT OpcGroup::CloneGroup(LPCWSTR szName, REFIID riid, IUnknown** ppUnk) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCGroupStateMgt::CloneGroup"));
    if (ppUnk == nullptr)
        return E_INVALIDARG;
    *ppUnk = nullptr;
    GroupState state;
    std::map<OPCHANDLE, GroupItem> items;
    OPCHANDLE nextItemHandle = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return E_FAIL;
        // Copied out so that AddGroup, which works on the group table, runs without this group's
        // lock.
        state = m_state;
        items = m_items;
        nextItemHandle = m_nextItemHandle;
    }
    state.name = szName != nullptr ? szName : L"";
    state.active = false;  // a clone starts inactive
    ComPtr<OpcGroup> clone;
    TORVIK_RETURN_IF_FAILED(m_core->AddGroup(std::move(state), &clone));
    {
        // The items arrive after the clone's worker has started. Until then the clone is inactive,
        // and a data change pass over an inactive group sends nothing.
        std::lock_guard lock(clone->m_mutex);
        clone->m_items = std::move(items);
        // The copied items keep their handles, so the numbering has to go on from the same place.
        // With items 1, 2 and 4 and a next handle of 5, the clone's first new item becomes 5 and
        // collides with none of them.
        clone->m_nextItemHandle = nextItemHandle;
    }
    const HRESULT hr = clone->QueryInterface(riid, reinterpret_cast<void**>(ppUnk));
    // The client gets no pointer to the clone in this case, so it is taken out of the table again.
    if (FAILED(hr))
        (void)m_core->RemoveGroup(clone->ServerHandle(), true, false);
    return hr;
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

// --- IOPCPublicGroupStateMgt -------------------------------------------------------------

HRESULT OpcGroup::GetState(BOOL* pPublic) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCPublicGroupStateMgt::GetState"));
    if (pPublic == nullptr)
        return E_INVALIDARG;
    *pPublic = m_core->IsGroupPublic(*this) ? TRUE : FALSE;
    return S_OK;
}

HRESULT OpcGroup::MoveToPublic() {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCPublicGroupStateMgt::MoveToPublic"));
    TORVIK_RETURN_IF_FAILED(FailIfStoppedOrPublic());
    return m_core->MoveGroupToPublic(*this);
}

// --- IOPCItemMgt -------------------------------------------------------------------------

HRESULT OpcGroup::ResolveItem(const OPCITEMDEF& def, GroupItem* item, OPCITEMRESULT* result) const {
    if (def.szItemID == nullptr || *def.szItemID == L'\0')
        return OPC_E_INVALIDITEMID;
    item->itemId = def.szItemID;
    item->accessPath = def.szAccessPath != nullptr ? def.szAccessPath : L"";
    TORVIK_RETURN_IF_FAILED(
        m_core->Space().FindItem(item->itemId, item->accessPath, &item->description));
    // The check needs the canonical type, which FindItem has just filled in. On a failure here or
    // above, `item` may be partly filled, and callers go by the returned code.
    if (!detail::IsDeliverableType(def.vtRequestedDataType, item->description.canonicalType))
        return OPC_E_BADTYPE;
    item->active = def.bActive != FALSE;
    item->clientHandle = def.hClient;
    item->requestedType = def.vtRequestedDataType;
    result->vtCanonicalDataType = item->description.canonicalType;
    result->dwAccessRights = item->description.accessRights;
    return S_OK;
}

HRESULT OpcGroup::ResolveItems(DWORD count, OPCITEMDEF* defs, std::vector<GroupItem>* items,
                               OPCITEMRESULT** results, HRESULT** errors) const {
    if (count == 0 || defs == nullptr || results == nullptr || errors == nullptr)
        return E_INVALIDARG;
    *results = nullptr;
    *errors = nullptr;
    // The client's pointers stay null until both arrays are complete, so a failure or an exception
    // on the way leaves it nothing to free.
    TaskArray<OPCITEMRESULT> resultArray(count);
    TaskArray<HRESULT> errorArray(count);
    if (!resultArray || !errorArray)
        return E_OUTOFMEMORY;
    items->assign(count, GroupItem{});
    bool allGood = true;
    for (DWORD i = 0; i < count; ++i) {
        // One bad definition does not stop the rest. Slot i of the items, results and errors
        // belongs to definition i even when it failed, and one code other than S_OK turns the
        // call's result into S_FALSE.
        errorArray[i] = ResolveItem(defs[i], &(*items)[i], &resultArray[i]);
        allGood = allGood && errorArray[i] == S_OK;
    }
    *results = resultArray.Detach();
    *errors = errorArray.Detach();
    return allGood ? S_OK : S_FALSE;
}

HRESULT OpcGroup::AddItems(DWORD dwCount, OPCITEMDEF* pItemArray, OPCITEMRESULT** ppAddResults,
                           HRESULT** ppErrors) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCItemMgt::AddItems"));
    TORVIK_RETURN_IF_FAILED(FailIfStoppedOrPublic());
    std::vector<GroupItem> items;
    // Done before m_mutex is taken because it calls the address space, which must not happen under
    // the group lock.
    const HRESULT hr = ResolveItems(dwCount, pItemArray, &items, ppAddResults, ppErrors);
    if (FAILED(hr))
        return hr;
    std::lock_guard lock(m_mutex);
    for (DWORD i = 0; i < dwCount; ++i) {
        // Failed definitions use up no handle. With a next handle of 7 and the second of three
        // definitions refused, the first item gets 7, the third gets 8, and the call returns
        // S_FALSE.
        if (FAILED((*ppErrors)[i]))
            continue;
        GroupItem& item = items[i];
        item.serverHandle = m_nextItemHandle++;
        (*ppAddResults)[i].hServer = item.serverHandle;
        m_items.emplace(item.serverHandle, std::move(item));
    }
    return hr;
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

HRESULT OpcGroup::ValidateItems(DWORD dwCount, OPCITEMDEF* pItemArray, BOOL bBlobUpdate,
                                OPCITEMRESULT** ppValidationResults, HRESULT** ppErrors) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCItemMgt::ValidateItems"));
    (void)bBlobUpdate;  // the core keeps no blobs, so there is none to return
    {
        // Just the stopped flag is tested: validation changes nothing, so a public group allows it
        // too.
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return E_FAIL;
    }
    std::vector<GroupItem> items;
    return ResolveItems(dwCount, pItemArray, &items, ppValidationResults, ppErrors);
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

// `change` gets the request index, for use with the caller's parallel arrays, and the iterator of
// the item found. It runs with m_mutex held and so must not lock it again. The iterator is not
// used after the call, which lets `change` erase the item.
template <class Change>
HRESULT OpcGroup::ChangeItems(DWORD count, const OPCHANDLE* handles, HRESULT** errors,
                              Change change) {
    if (count == 0 || handles == nullptr || errors == nullptr)
        return E_INVALIDARG;
    *errors = nullptr;
    TaskArray<HRESULT> errorArray(count);
    if (!errorArray)
        return E_OUTOFMEMORY;
    bool allGood = true;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return E_FAIL;
        for (DWORD i = 0; i < count; ++i) {
            const auto found = m_items.find(handles[i]);
            errorArray[i] = found == m_items.end() ? OPC_E_INVALIDHANDLE : change(i, found);
            allGood = allGood && errorArray[i] == S_OK;
        }
    }
    *errors = errorArray.Detach();
    return allGood ? S_OK : S_FALSE;
}

HRESULT OpcGroup::RemoveItems(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCItemMgt::RemoveItems"));
    TORVIK_RETURN_IF_FAILED(FailIfStoppedOrPublic());
    return ChangeItems(dwCount, phServer, ppErrors, [this](DWORD, auto found) {
        // A handle named twice succeeds once: for 3, 3 the errors are S_OK and
        // OPC_E_INVALIDHANDLE, and the call returns S_FALSE.
        m_items.erase(found);
        return S_OK;
    });
}

HRESULT OpcGroup::SetActiveState(DWORD dwCount, OPCHANDLE* phServer, BOOL bActive,
                                 HRESULT** ppErrors) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCItemMgt::SetActiveState"));
    return ChangeItems(dwCount, phServer, ppErrors, [bActive](DWORD, auto found) {
        GroupItem& item = found->second;
        // The counter lets the worker notice an item that was switched off and on between two
        // passes. Its last sent entry still holds the old number, say 0 against 1 now, so the item
        // is sent again even if its value is the same.
        if (bActive != FALSE && !item.active)
            ++item.activation;
        item.active = bActive != FALSE;
        return S_OK;
    });
}

HRESULT OpcGroup::SetClientHandles(DWORD dwCount, OPCHANDLE* phServer, OPCHANDLE* phClient,
                                   HRESULT** ppErrors) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCItemMgt::SetClientHandles"));
    if (phClient == nullptr)
        return E_INVALIDARG;
    return ChangeItems(dwCount, phServer, ppErrors, [phClient](DWORD i, auto found) {
        found->second.clientHandle = phClient[i];
        return S_OK;
    });
}

HRESULT OpcGroup::SetDatatypes(DWORD dwCount, OPCHANDLE* phServer, VARTYPE* pRequestedDatatypes,
                               HRESULT** ppErrors) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCItemMgt::SetDatatypes"));
    if (pRequestedDatatypes == nullptr)
        return E_INVALIDARG;
    return ChangeItems(dwCount, phServer, ppErrors, [pRequestedDatatypes](DWORD i, auto found) {
        GroupItem& item = found->second;
        // A refused type affects this item alone, which keeps the type it had.
        if (!detail::IsDeliverableType(pRequestedDatatypes[i], item.description.canonicalType))
            return OPC_E_BADTYPE;
        item.requestedType = pRequestedDatatypes[i];
        return S_OK;
    });
}

HRESULT OpcGroup::CreateEnumerator(REFIID riid, IUnknown** ppUnk) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCItemMgt::CreateEnumerator"));
    if (ppUnk == nullptr)
        return E_INVALIDARG;
    *ppUnk = nullptr;
    if (riid != IID_IEnumOPCItemAttributes && riid != IID_IUnknown)
        return E_NOINTERFACE;
    std::vector<GroupItem> items;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return E_FAIL;
        // The enumerator works on copies, so later changes to the group do not show in it.
        for (const auto& [handle, item] : m_items)
            items.push_back(item);
    }
    // With no items the client gets S_FALSE and a null pointer.
    if (items.empty())
        return S_FALSE;
    ComPtr<IEnumOPCItemAttributes> enumerator =
        detail::MakeItemAttributesEnumerator(std::move(items));
    // Takes the client's reference; the local one is released on return.
    return enumerator->QueryInterface(riid, reinterpret_cast<void**>(ppUnk));
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

}  // namespace torvik::opcserver
