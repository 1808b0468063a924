// The reads and writes of OpcGroup.
#include <algorithm>
#include <utility>

#include "opcserver/detail/exception_guard.h"
#include "opcserver/detail/server_core.h"
#include "opcserver/detail/stream_formats.h"
#include "opcserver/detail/stream_writer.h"
#include "opcserver/detail/task_array.h"
#include "opcserver/detail/value_change.h"
#include "opcserver/opc_group.h"
#include "platform/opc/opc_constants.h"

namespace torvik::opcserver {

using namespace com;
using namespace opc;
using detail::ItemRef;
using detail::TaskArray;

namespace {

// The client can pass any number as the enumeration, so both known sources are tested by name.
bool IsValidSource(OPCDATASOURCE source) {
    return source == OPC_DS_CACHE || source == OPC_DS_DEVICE;
}

// Called with m_mutex held. The copy can be used after the lock is gone, and it fixes the client
// handle, delivered type and active flag as they were at that moment: a later SetDatatypes does
// not affect a transaction already queued.
ItemRef RefOf(const detail::GroupItem& item) {
    ItemRef ref;
    ref.serverHandle = item.serverHandle;
    ref.clientHandle = item.clientHandle;
    ref.deliveredType = item.DeliveredType();
    ref.active = item.active;
    ref.activation = item.activation;
    ref.description = item.description;
    return ref;
}

}  // namespace

HRESULT OpcGroup::ResolveHandles(DWORD count, const OPCHANDLE* handles, std::vector<ItemRef>* refs,
                                 bool* groupActive) const {
    // One slot for each handle, in request order, so that callers can match errors and values by
    // index. An unknown handle marks its own slot and does not fail the call.
    refs->assign(count, ItemRef{});
    std::lock_guard lock(m_mutex);
    // A stopped group fails as a whole, before `groupActive` is written.
    if (m_stopped)
        return E_FAIL;
    *groupActive = m_state.active;
    for (DWORD i = 0; i < count; ++i) {
        const auto found = m_items.find(handles[i]);
        if (found == m_items.end())
            (*refs)[i].error = OPC_E_INVALIDHANDLE;
        else
            (*refs)[i] = RefOf(found->second);
    }
    return S_OK;
}

HRESULT OpcGroup::Read(OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer,
                       OPCITEMSTATE** ppItemValues, HRESULT** ppErrors) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCSyncIO::Read"));
    if (dwCount == 0 || phServer == nullptr || ppItemValues == nullptr || ppErrors == nullptr ||
        !IsValidSource(dwSource))
        return E_INVALIDARG;
    *ppItemValues = nullptr;
    *ppErrors = nullptr;
    std::vector<ItemRef> refs;
    bool groupActive = false;
    // From here on the read works on copies, so the address space is called without the group
    // lock. An item removed meanwhile is still read.
    TORVIK_RETURN_IF_FAILED(ResolveHandles(dwCount, phServer, &refs, &groupActive));
    TaskArray<OPCITEMSTATE> states(dwCount);
    TaskArray<HRESULT> errors(dwCount);
    if (!states || !errors)
        return E_OUTOFMEMORY;
    bool allGood = true;
    for (DWORD i = 0; i < dwCount; ++i) {
        OPCITEMSTATE& state = states[i];
        state.hClient = refs[i].clientHandle;
        // Holds for items that are not read because their handle is unknown; a read replaces it
        // with its own quality.
        state.wQuality = OPC_QUALITY_BAD;
        errors[i] = refs[i].error;
        if (SUCCEEDED(errors[i])) {
            // Each item is read on the calling thread, and a failure does not keep the later ones
            // from being read.
            detail::ReadResult read = detail::ReadItem(m_core->Space(), refs[i], dwSource);
            errors[i] = read.error;
            state.wQuality = read.quality;
            state.ftTimeStamp = read.timestamp;
            // The cache of an inactive item or group is not kept up to date.
            if (dwSource == OPC_DS_CACHE && !(groupActive && refs[i].active))
                state.wQuality = OPC_QUALITY_OUT_OF_SERVICE;
            // Hands the value over to the client's array, which the client has to clear and free.
            read.value.Detach(&state.vDataValue);
        }
        // Compared with S_OK and not tested by SUCCEEDED, so a success code that carries a remark
        // also makes the call return S_FALSE.
        allGood = allGood && errors[i] == S_OK;
    }
    *ppItemValues = states.Detach();
    *ppErrors = errors.Detach();
    return allGood ? S_OK : S_FALSE;
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

HRESULT OpcGroup::Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues,
                        HRESULT** ppErrors) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCSyncIO::Write"));
    if (dwCount == 0 || phServer == nullptr || pItemValues == nullptr || ppErrors == nullptr)
        return E_INVALIDARG;
    *ppErrors = nullptr;
    std::vector<ItemRef> refs;
    bool groupActive = false;
    TORVIK_RETURN_IF_FAILED(ResolveHandles(dwCount, phServer, &refs, &groupActive));
    TaskArray<HRESULT> errors(dwCount);
    if (!errors)
        return E_OUTOFMEMORY;
    bool allGood = true;
    // Items are written in request order, and a failed write neither stops the later ones nor
    // undoes the earlier ones. The active flags do not matter here: groupActive is fetched because
    // ResolveHandles reports it, and is not used.
    for (DWORD i = 0; i < dwCount; ++i) {
        errors[i] = refs[i].error;
        if (SUCCEEDED(errors[i]))
            errors[i] = detail::WriteItem(m_core->Space(), refs[i], pItemValues[i]);
        allGood = allGood && errors[i] == S_OK;
    }
    *ppErrors = errors.Detach();
    return allGood ? S_OK : S_FALSE;
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

// --- asynchronous transactions ----------------------------------------------------------

std::vector<ItemRef> OpcGroup::ActiveItems() const {
    std::vector<ItemRef> items;
    std::lock_guard lock(m_mutex);
    if (m_stopped || !m_state.active)
        return items;
    // The map yields the items in ascending server handle.
    for (const auto& [handle, item] : m_items)
        if (item.active)
            items.push_back(RefOf(item));
    return items;
}

// Completions ask for this when they run, so a handle changed through SetState also shows in the
// answers to transactions queued before the change.
OPCHANDLE OpcGroup::ClientGroupHandle() const {
    std::lock_guard lock(m_mutex);
    return m_state.clientHandle;
}

// The returned pointers hold references, so a sink stays usable for the caller's loop even if the
// client disconnects it meanwhile.
std::vector<ComPtr<IOPCDataCallback>> OpcGroup::DataCallbacks() const {
    return m_dataCallbackPoint.SinksAs<IOPCDataCallback>();
}

// Runs on the client's thread, so handle and rights errors are reported by the call itself and the
// worker gets just the accepted items. The return value tells whether the check could be made at
// all; whether each item passed is in accepted->result. When it returns S_OK the error array is
// handed out, even if no item was accepted.
HRESULT OpcGroup::CheckAsyncItems(DWORD count, const OPCHANDLE* handles, DWORD rights,
                                  const VARIANT* values, HRESULT** errors, AsyncItems* accepted) {
    std::vector<ItemRef> refs;
    bool groupActive = false;
    TORVIK_RETURN_IF_FAILED(ResolveHandles(count, handles, &refs, &groupActive));
    TaskArray<HRESULT> errorArray(count);
    if (!errorArray)
        return E_OUTOFMEMORY;
    for (DWORD i = 0; i < count; ++i) {
        errorArray[i] = refs[i].error;
        // `rights` is a bit mask, OPC_READABLE or OPC_WRITEABLE; an item lacking that bit is
        // refused before anything is queued.
        if (SUCCEEDED(errorArray[i]) && (refs[i].description.accessRights & rights) == 0)
            errorArray[i] = OPC_E_BADRIGHTS;
        if (SUCCEEDED(errorArray[i])) {
            // Items and values grow together, so index k means the same item in both. If the
            // second of three items is read-only, a write accepts items 1 and 3 with values 1 and
            // 3, reports OPC_E_BADRIGHTS for the second, and has the result S_FALSE.
            accepted->items.push_back(refs[i]);
            if (values != nullptr)
                accepted->values.emplace_back(values[i]);
        }
    }
    accepted->result = accepted->items.size() == count ? S_OK : S_FALSE;
    *errors = errorArray.Detach();
    return S_OK;
}

// Registers the transaction and hands it to the worker, which may run it before this method
// returns. With a next cancel id of 5, a 2.0 read with transaction id 900 returns 5 and its
// callback carries 900; a 1.0 read after it gets 6 for both.
DWORD OpcGroup::PostTransaction(std::optional<DWORD> transactionId,
                                std::function<void(OpcGroup&, DWORD)> work) {
    DWORD cancelId = 0;
    {
        std::lock_guard lock(m_mutex);
        cancelId = m_nextCancelId++;
        if (!transactionId)
            transactionId = cancelId;
        // Entered before Post, because the worker may take the work at once and erase the entry.
        // The other way round, the entry could be added after the erase and stay behind.
        m_pendingTransactions[cancelId] = *transactionId;
    }
    // Keeps the group alive as long as the work is queued or running, and makes the transaction
    // count in HasOutsideReferences.
    ComPtr<OpcGroup> self(this);
    m_worker.Post(cancelId, [self, cancelId, id = *transactionId, work = std::move(work)] {
        {
            std::lock_guard lock(self->m_mutex);
            // Removed before the work starts, so a cancel that comes while the transaction runs no
            // longer finds it and fails.
            self->m_pendingTransactions.erase(cancelId);
        }
        // Runs without m_mutex, since the work calls the address space and the client.
        work(*self, id);
    });
    return cancelId;
}

std::optional<DataAdviseHolder::Connection> OpcGroup::StreamConnection(DWORD number,
                                                                       bool wantData) const {
    // Used twice for a 1.0 transaction: on the client's thread to refuse a wrong connection, and
    // on the worker to find the connection again when the answer is ready.
    std::optional<DataAdviseHolder::Connection> connection = m_dataAdvise.Find(number);
    if (!connection)
        return std::nullopt;
    const detail::StreamFormats& formats = detail::GetStreamFormats();
    const bool isData = formats.IsData(connection->format.cfFormat);
    const bool isWrite = connection->format.cfFormat == formats.writeComplete;
    // A connection of the other kind is treated as missing, so a read cannot be answered on a
    // write-complete connection, nor a write on a data connection.
    if (wantData ? !isData : !isWrite)
        return std::nullopt;
    return connection;
}

HRESULT OpcGroup::Read(DWORD dwCount, OPCHANDLE* phServer, DWORD dwTransactionID,
                       DWORD* pdwCancelID, HRESULT** ppErrors) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCAsyncIO2::Read"));
    if (dwCount == 0 || phServer == nullptr || pdwCancelID == nullptr || ppErrors == nullptr)
        return E_INVALIDARG;
    *ppErrors = nullptr;
    // Without a sink nobody would receive the result, so the call fails before any item is
    // checked.
    if (!m_dataCallbackPoint.HasConnections())
        return CONNECT_E_NOCONNECTION;
    AsyncItems accepted;
    // A failure here means that the whole request was refused, and *ppErrors is still null. Errors
    // of single items do not return at this point.
    TORVIK_RETURN_IF_FAILED(
        CheckAsyncItems(dwCount, phServer, OPC_READABLE, nullptr, ppErrors, &accepted));
    if (accepted.items.empty())
        return S_FALSE;  // nothing to read, so no callback
    *pdwCancelID = PostTransaction(dwTransactionID,
                                   [items = std::move(accepted.items)](OpcGroup& group, DWORD id) {
                                       group.CompleteRead(id, items);
                                   });
    // S_FALSE tells the client that some items were refused and will be absent from the callback;
    // their codes are in *ppErrors.
    return accepted.result;
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

HRESULT OpcGroup::Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues,
                        DWORD dwTransactionID, DWORD* pdwCancelID, HRESULT** ppErrors) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCAsyncIO2::Write"));
    if (dwCount == 0 || phServer == nullptr || pItemValues == nullptr || pdwCancelID == nullptr ||
        ppErrors == nullptr)
        return E_INVALIDARG;
    *ppErrors = nullptr;
    if (!m_dataCallbackPoint.HasConnections())
        return CONNECT_E_NOCONNECTION;
    AsyncItems accepted;
    // The values are paired with the accepted items here, and both lists move into the queued
    // work, so the client's value array is not used after the call.
    TORVIK_RETURN_IF_FAILED(
        CheckAsyncItems(dwCount, phServer, OPC_WRITEABLE, pItemValues, ppErrors, &accepted));
    // All items were refused: the error array says why, nothing is queued and no cancel id is
    // given.
    if (accepted.items.empty())
        return S_FALSE;
    *pdwCancelID =
        PostTransaction(dwTransactionID,
                        [items = std::move(accepted.items), values = std::move(accepted.values)](
                            OpcGroup& group, DWORD id) { group.CompleteWrite(id, items, values); });
    return accepted.result;
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

HRESULT OpcGroup::Refresh2(OPCDATASOURCE dwSource, DWORD dwTransactionID, DWORD* pdwCancelID) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCAsyncIO2::Refresh2"));
    if (pdwCancelID == nullptr || !IsValidSource(dwSource))
        return E_INVALIDARG;
    if (!m_dataCallbackPoint.HasConnections())
        return CONNECT_E_NOCONNECTION;
    // The item list is settled at the time of the call. Items activated later are not in this
    // refresh, and items deactivated later still are.
    std::vector<ItemRef> items = ActiveItems();
    if (items.empty())
        return E_FAIL;  // an inactive group or no active item
    *pdwCancelID = PostTransaction(dwTransactionID,
                                   [items = std::move(items), dwSource](OpcGroup& group, DWORD id) {
                                       group.CompleteRefresh(id, items, dwSource);
                                   });
    return S_OK;
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

// Three outcomes are possible: the id is unknown or its work has begun, which fails at the lookup;
// the worker has taken it but not yet erased the entry, which fails at m_worker.Cancel; or it is
// withdrawn from the queue and the client is told through OnCancelComplete.
HRESULT OpcGroup::Cancel2(DWORD dwCancelID) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCAsyncIO2::Cancel2"));
    DWORD transactionId = 0;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_pendingTransactions.find(dwCancelID);
        if (m_stopped || found == m_pendingTransactions.end())
            return E_FAIL;
        // Kept now, because the callback needs the client's transaction id after the entry has
        // been erased.
        transactionId = found->second;
    }
    if (!m_worker.Cancel(dwCancelID))
        return E_FAIL;  // already running
    {
        std::lock_guard lock(m_mutex);
        // The cancelled work will not run and so cannot erase its own entry.
        m_pendingTransactions.erase(dwCancelID);
    }
    ComPtr<OpcGroup> self(this);
    // Posted so that this callback too comes from the worker thread with no lock held. Cancel ids
    // start at 1, and the 0 used here is not entered in m_pendingTransactions, so a client cannot
    // cancel the notification by passing 0.
    m_worker.Post(0, [self, transactionId] {
        const OPCHANDLE clientGroup = self->ClientGroupHandle();
        // The client's answer to a notification changes nothing here.
        for (const auto& sink : self->DataCallbacks())
            (void)sink->OnCancelComplete(transactionId, clientGroup);
    });
    return S_OK;
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

HRESULT OpcGroup::SetEnable(BOOL bEnable) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCAsyncIO2::SetEnable"));
    std::lock_guard lock(m_mutex);
    if (m_stopped)
        return E_FAIL;
    // Enabling after a disabled time makes the next pass send every active item, since changes in
    // between did not reach the callbacks. Enabling twice in a row asks for nothing new.
    m_resendAll = m_resendAll || (bEnable != FALSE && !m_enabled);
    m_enabled = bEnable != FALSE;
    return S_OK;
}

HRESULT OpcGroup::GetEnable(BOOL* pbEnable) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCAsyncIO2::GetEnable"));
    if (pbEnable == nullptr)
        return E_INVALIDARG;
    std::lock_guard lock(m_mutex);
    if (m_stopped)
        return E_FAIL;
    *pbEnable = m_enabled ? TRUE : FALSE;
    return S_OK;
}

// --- asynchronous 1.0 --------------------------------------------------------------------

HRESULT OpcGroup::Read(DWORD dwConnection, OPCDATASOURCE dwSource, DWORD dwCount,
                       OPCHANDLE* phServer, DWORD* pTransactionID, HRESULT** ppErrors) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCAsyncIO::Read"));
    if (dwCount == 0 || phServer == nullptr || pTransactionID == nullptr || ppErrors == nullptr ||
        !IsValidSource(dwSource))
        return E_INVALIDARG;
    *ppErrors = nullptr;
    // `true` asks for a connection in one of the data formats. The queued work keeps just the
    // number and looks the connection up again when it runs.
    if (!StreamConnection(dwConnection, true))
        return CONNECT_E_NOCONNECTION;
    AsyncItems accepted;
    TORVIK_RETURN_IF_FAILED(
        CheckAsyncItems(dwCount, phServer, OPC_READABLE, nullptr, ppErrors, &accepted));
    if (accepted.items.empty())
        return S_FALSE;
    *pTransactionID = PostTransaction(
        std::nullopt,
        [dwConnection, dwSource, items = std::move(accepted.items)](OpcGroup& group, DWORD id) {
            // The id is the one PostTransaction chose, so the stream carries the same number that
            // the client gets in *pTransactionID.
            group.CompleteStreamRead(dwConnection, id, items, dwSource);
        });
    return accepted.result;
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

HRESULT OpcGroup::Write(DWORD dwConnection, DWORD dwCount, OPCHANDLE* phServer,
                        VARIANT* pItemValues, DWORD* pTransactionID, HRESULT** ppErrors) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCAsyncIO::Write"));
    if (dwCount == 0 || phServer == nullptr || pItemValues == nullptr ||
        pTransactionID == nullptr || ppErrors == nullptr)
        return E_INVALIDARG;
    *ppErrors = nullptr;
    // `false` asks for a write-complete connection, the format in which the result will be sent.
    if (!StreamConnection(dwConnection, false))
        return CONNECT_E_NOCONNECTION;
    AsyncItems accepted;
    TORVIK_RETURN_IF_FAILED(
        CheckAsyncItems(dwCount, phServer, OPC_WRITEABLE, pItemValues, ppErrors, &accepted));
    if (accepted.items.empty())
        return S_FALSE;
    *pTransactionID = PostTransaction(
        std::nullopt, [dwConnection, items = std::move(accepted.items),
                       values = std::move(accepted.values)](OpcGroup& group, DWORD id) {
            group.CompleteStreamWrite(dwConnection, id, items, values);
        });
    return accepted.result;
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

HRESULT OpcGroup::Refresh(DWORD dwConnection, OPCDATASOURCE dwSource, DWORD* pTransactionID) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCAsyncIO::Refresh"));
    if (pTransactionID == nullptr || !IsValidSource(dwSource))
        return E_INVALIDARG;
    if (!StreamConnection(dwConnection, true))
        return CONNECT_E_NOCONNECTION;
    // As in Refresh2, an inactive group and a group without active items both give an empty list
    // and fail.
    std::vector<ItemRef> items = ActiveItems();
    if (items.empty())
        return E_FAIL;
    *pTransactionID = PostTransaction(
        std::nullopt,
        [dwConnection, dwSource, items = std::move(items)](OpcGroup& group, DWORD id) {
            // A refresh is a stream read of all the active items, so it shares the completion of
            // Read.
            group.CompleteStreamRead(dwConnection, id, items, dwSource);
        });
    return S_OK;
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

HRESULT OpcGroup::Cancel(DWORD dwTransactionID) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCAsyncIO::Cancel"));
    {
        std::lock_guard lock(m_mutex);
        // A 1.0 transaction's id is its cancel id.
        if (m_stopped || m_pendingTransactions.count(dwTransactionID) == 0)
            return E_FAIL;
    }
    // Fails when the worker has already taken the transaction. Unlike Cancel2, a successful cancel
    // sends no notification: the return value is the whole answer.
    if (!m_worker.Cancel(dwTransactionID))
        return E_FAIL;
    std::lock_guard lock(m_mutex);
    // The withdrawn work does not run, so its entry is erased here.
    m_pendingTransactions.erase(dwTransactionID);
    return S_OK;
}

// --- IDataObject -------------------------------------------------------------------------

HRESULT OpcGroup::GetData(FORMATETC*, STGMEDIUM*) {
    // Data cannot be fetched through this interface, only subscribed to. The core is still asked
    // first, as in the methods below, so its answer takes precedence over E_NOTIMPL.
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IDataObject::GetData"));
    return E_NOTIMPL;
}
HRESULT OpcGroup::GetDataHere(FORMATETC*, STGMEDIUM*) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IDataObject::GetDataHere"));
    return E_NOTIMPL;
}
HRESULT OpcGroup::GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IDataObject::GetCanonicalFormatEtc"));
    return E_NOTIMPL;
}
HRESULT OpcGroup::SetData(FORMATETC*, STGMEDIUM*, BOOL) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IDataObject::SetData"));
    return E_NOTIMPL;
}
HRESULT OpcGroup::EnumFormatEtc(DWORD, IEnumFORMATETC**) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IDataObject::EnumFormatEtc"));
    return E_NOTIMPL;
}

HRESULT OpcGroup::QueryGetData(FORMATETC* format) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IDataObject::QueryGetData"));
    // Shares its test with DAdvise, so a format accepted here passes the format test there too.
    return CheckStreamFormat(format);
}

HRESULT OpcGroup::CheckStreamFormat(const FORMATETC* format) {
    if (format == nullptr)
        return E_INVALIDARG;
    const detail::StreamFormats& formats = detail::GetStreamFormats();
    if (!formats.IsData(format->cfFormat) && format->cfFormat != formats.writeComplete)
        return DV_E_FORMATETC;
    // tymed is a set of bits, and it is enough that global memory is among them: TYMED_HGLOBAL |
    // TYMED_ISTREAM passes, TYMED_ISTREAM alone gives DV_E_TYMED.
    return (format->tymed & TYMED_HGLOBAL) != 0 ? S_OK : DV_E_TYMED;
}

HRESULT OpcGroup::DAdvise(FORMATETC* format, DWORD advf, IAdviseSink* sink, DWORD* connection) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IDataObject::DAdvise"));
    if (format == nullptr || sink == nullptr || connection == nullptr)
        return E_INVALIDARG;
    TORVIK_RETURN_IF_FAILED(CheckStreamFormat(format));
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return E_FAIL;
    }
    // Changed in a copy, as the structure belongs to the client. A client that offered several
    // media is thus recorded with the one it will receive.
    FORMATETC kept = *format;
    kept.tymed = TYMED_HGLOBAL;  // the one medium the streams travel in
    return m_dataAdvise.Advise(&kept, advf, sink, connection);
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

HRESULT OpcGroup::DUnadvise(DWORD connection) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IDataObject::DUnadvise"));
    return m_dataAdvise.Unadvise(connection);
}

HRESULT OpcGroup::EnumDAdvise(IEnumSTATDATA** connections) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IDataObject::EnumDAdvise"));
    return m_dataAdvise.EnumAdvise(connections);
}

// --- worker thread -----------------------------------------------------------------------

detail::CallbackData OpcGroup::ReadForCallback(const std::vector<ItemRef>& items,
                                               OPCDATASOURCE source) const {
    // Each item adds one entry in the order of `items`, including those whose read failed, so the
    // count sent to the client matches the items accepted.
    detail::CallbackData data;
    for (const ItemRef& item : items)
        data.Add(item.clientHandle, detail::ReadItem(m_core->Space(), item, source));
    return data;
}

// `values` must be at least as long as `items`; CheckAsyncItems builds them in step. The result
// has one code for each item in the same order, and a failed write does not stop the rest.
std::vector<HRESULT> OpcGroup::WriteAll(const std::vector<ItemRef>& items,
                                        const std::vector<Variant>& values) const {
    std::vector<HRESULT> errors;
    for (std::size_t i = 0; i < items.size(); ++i)
        errors.push_back(detail::WriteItem(m_core->Space(), items[i], values[i]));
    return errors;
}

void OpcGroup::CompleteRead(DWORD transactionId, const std::vector<ItemRef>& items) {
    // IOPCAsyncIO2::Read has no source argument, and the values are taken from the device.
    detail::CallbackData data = ReadForCallback(items, OPC_DS_DEVICE);
    const OPCHANDLE clientGroup = ClientGroupHandle();
    // The sinks are those connected now, not those at the time of the request. The arrays passed
    // belong to `data` and last for the call, so a sink that wants to keep values has to copy
    // them.
    for (const auto& sink : DataCallbacks())
        (void)sink->OnReadComplete(transactionId, clientGroup, data.MasterQuality(),
                                   data.MasterError(), data.Count(), data.clientHandles.data(),
                                   data.values.data(), data.qualities.data(),
                                   data.timestamps.data(), data.errors.data());
}

void OpcGroup::CompleteRefresh(DWORD transactionId, const std::vector<ItemRef>& items,
                               OPCDATASOURCE source) {
    // The values read here are not noted in m_sent, so a refresh does not alter what the next data
    // change pass compares with. m_enabled is not consulted either: a refresh is answered while
    // data changes are switched off.
    detail::CallbackData data = ReadForCallback(items, source);
    const OPCHANDLE clientGroup = ClientGroupHandle();
    for (const auto& sink : DataCallbacks())
        (void)sink->OnDataChange(transactionId, clientGroup, data.MasterQuality(),
                                 data.MasterError(), data.Count(), data.clientHandles.data(),
                                 data.values.data(), data.qualities.data(), data.timestamps.data(),
                                 data.errors.data());
    m_core->NoteUpdateSent();
}

void OpcGroup::CompleteWrite(DWORD transactionId, const std::vector<ItemRef>& items,
                             const std::vector<Variant>& values) {
    // The writes come first, and are made even if every sink has disconnected since the request.
    std::vector<HRESULT> errors = WriteAll(items, values);
    std::vector<OPCHANDLE> clientHandles;
    for (const ItemRef& item : items)
        clientHandles.push_back(item.clientHandle);
    // The client gets S_FALSE as a sign to look at the single codes, which stand in the same order
    // as the client handles.
    const HRESULT masterError = detail::AllSucceeded(errors) ? S_OK : S_FALSE;
    const OPCHANDLE clientGroup = ClientGroupHandle();
    for (const auto& sink : DataCallbacks())
        (void)sink->OnWriteComplete(transactionId, clientGroup, masterError,
                                    static_cast<DWORD>(items.size()), clientHandles.data(),
                                    errors.data());
}

void OpcGroup::SendStreams(const std::vector<DataAdviseHolder::Connection>& connections,
                           DWORD transactionId, const detail::CallbackData& data) const {
    const detail::StreamFormats& formats = detail::GetStreamFormats();
    const OPCHANDLE clientGroup = ClientGroupHandle();
    const HRESULT status = data.MasterError();
    for (const DataAdviseHolder::Connection& connection : connections) {
        // The two data formats differ in whether they carry time stamps, so the stream is built
        // separately for each connection.
        const bool withTime = connection.format.cfFormat == formats.dataTime;
        detail::SendStream(connection, detail::WriteDataStream(withTime, clientGroup, transactionId,
                                                               status, data));
    }
}

void OpcGroup::CompleteStreamRead(DWORD number, DWORD transactionId,
                                  const std::vector<ItemRef>& items, OPCDATASOURCE source) {
    // Looked up before the items are read: without a receiver the read would serve nothing.
    std::optional<DataAdviseHolder::Connection> connection = StreamConnection(number, true);
    if (!connection)
        return;  // unadvised since: nobody to tell
    SendStreams({*connection}, transactionId, ReadForCallback(items, source));
    m_core->NoteUpdateSent();
}

void OpcGroup::CompleteStreamWrite(DWORD number, DWORD transactionId,
                                   const std::vector<ItemRef>& items,
                                   const std::vector<Variant>& values) {
    // Done before the connection is looked up, unlike in CompleteStreamRead: the client asked for
    // the write itself, so it takes place even when nobody is left to be told.
    std::vector<HRESULT> errors = WriteAll(items, values);
    std::optional<DataAdviseHolder::Connection> connection = StreamConnection(number, false);
    if (!connection)
        return;
    std::vector<OPCHANDLE> clientHandles;
    for (const ItemRef& item : items)
        clientHandles.push_back(item.clientHandle);
    const HRESULT status = detail::AllSucceeded(errors) ? S_OK : S_FALSE;
    detail::SendStream(*connection,
                       detail::WriteWriteCompleteStream(ClientGroupHandle(), transactionId, status,
                                                        clientHandles, errors));
}

// One pass at the update rate: find the listeners, copy the active items under the lock, compare
// them with what was last sent, and send the differences. The lock is taken twice for short copies
// and is free during the cache reads and the callbacks.
void OpcGroup::SendDataChanges() {
    bool enabled = false;
    {
        std::lock_guard lock(m_mutex);
        enabled = m_enabled;
    }
    // SetEnable governs the 2.0 callbacks alone; the 1.0 streams go on while it is off.
    const std::vector<ComPtr<IOPCDataCallback>> sinks =
        enabled ? DataCallbacks() : std::vector<ComPtr<IOPCDataCallback>>{};
    std::vector<DataAdviseHolder::Connection> streams = m_dataAdvise.Snapshot();
    const detail::StreamFormats& formats = detail::GetStreamFormats();
    // Write-complete connections get no data changes. Leaving them in would also make a group look
    // listened to when nobody wants its data.
    std::erase_if(streams, [&formats](const DataAdviseHolder::Connection& c) {
        return !formats.IsData(c.format.cfFormat);
    });
    if (sinks.empty() && streams.empty())
        return;  // nobody listens: what was sent stays

    std::vector<ItemRef> items;
    float deadband = 0.0f;
    OPCHANDLE clientGroup = 0;
    {
        // An inactive group ends the pass here, with m_resendAll and m_sent untouched.
        std::lock_guard lock(m_mutex);
        if (m_stopped || !m_state.active)
            return;
        items.reserve(m_items.size());
        for (const auto& [handle, item] : m_items)
            if (item.active)
                items.push_back(RefOf(item));
        deadband = m_state.deadband;
        clientGroup = m_state.clientHandle;
        // m_sent belongs to this thread, so client threads raise the flag instead of clearing it
        // themselves. Fetching and resetting the flag under the lock loses no request: one raised
        // later stays for the next pass. With m_sent empty, each active item counts as changed. A
        // pass that returned earlier leaves the flag set, so the request waits until there is a
        // listener and an active group.
        if (std::exchange(m_resendAll, false))
            m_sent.clear();
    }
    detail::CallbackData changes = CollectChanges(items, deadband);
    if (changes.Count() == 0)
        return;
    // Transaction id 0 marks a data change the client did not ask for; CompleteRefresh uses the
    // same callback with the client's own id.
    for (const auto& sink : sinks)
        (void)sink->OnDataChange(0, clientGroup, changes.MasterQuality(), changes.MasterError(),
                                 changes.Count(), changes.clientHandles.data(),
                                 changes.values.data(), changes.qualities.data(),
                                 changes.timestamps.data(), changes.errors.data());
    SendStreams(streams, 0, changes);
    m_core->NoteUpdateSent();
}

// Suppose m_sent holds handles 1, 3 and 5 and the active items are 1, 2 and 5. Item 1 is compared
// with its entry; for item 2 the walk stops at 3, so it is new and is sent; for item 5 the walk
// skips 3 and compares again. Entry 3 is not carried over, so item 3 counts as new when it becomes
// active again.
detail::CallbackData OpcGroup::CollectChanges(const std::vector<ItemRef>& items, float deadband) {
    // `items` and m_sent are both sorted by server handle, so one walk pairs them up.
    std::vector<Sent> sentNow;
    sentNow.reserve(items.size());
    detail::CallbackData changes;
    changes.Reserve(items.size());
    auto before = m_sent.begin();
    for (const ItemRef& item : items) {
        // Steps over entries of items that were removed or deactivated. The walk goes forward
        // only, so it relies on both lists being in ascending order.
        while (before != m_sent.end() && before->serverHandle < item.serverHandle)
            ++before;
        const bool known = before != m_sent.end() && before->serverHandle == item.serverHandle;
        detail::ReadResult read = detail::ReadItem(m_core->Space(), item, OPC_DS_CACHE);
        // The order matters: `before` may be at the end when the item is not known, so its fields
        // are read after that test. A new activation number counts as a change without comparing
        // values.
        const bool changed = !known || before->activation != item.activation ||
                             detail::IsDataChange(item.description, deadband, before->value,
                                                  before->quality, read.value, read.quality);
        if (!changed) {
            // The old entry is kept, not the value just read, so the dead band is measured from
            // the last value sent. After sending 10.0, readings of 10.4 and 10.8 are both compared
            // with 10.0, and a slow drift is reported once it adds up. Moving the entry out leaves
            // its handle readable for the walk.
            sentNow.push_back(std::move(*before));
            continue;
        }
        // Stored before `read` is moved into the changes on the next line, which gives its value
        // away.
        sentNow.push_back(Sent{item.serverHandle, read.value, read.quality, item.activation});
        changes.Add(item.clientHandle, std::move(read));
    }
    // Replaces the whole list with this pass's items, in the order of `items`, which keeps it
    // sorted for the next walk.
    m_sent = std::move(sentNow);
    return changes;
}

}  // namespace torvik::opcserver
