// The reads, refreshes and writes of GroupConnection: synchronous, asynchronous 1.0 (results
// as data streams to the group's advise sink) and asynchronous 2.0 (results to its callback).
#include "app/event_log.h"
#include "opcclient/detail/client_handles.h"
#include "opcclient/detail/task_arrays.h"
#include "opcclient/group_connection.h"
#include "opcclient/write_values.h"

namespace torvik::opcclient {
namespace {

using com::ComPtr;
using com::HRESULT;
using detail::HrText;
using detail::TaskArray;

// Messages of the operations that exist for both sources, device first.
constexpr SourceMessages kReadSyncMessages[2] = {{15015, 16018}, {15014, 16017}};
constexpr SourceMessages kReadAsync10Messages[2] = {{15017, 16020}, {15016, 16019}};
constexpr SourceMessages kRefreshAsync10Messages[2] = {{15020, 16022}, {15019, 16021}};
constexpr SourceMessages kRefreshAsync20Messages[2] = {{15022, 16024}, {15021, 16023}};
// IOPCAsyncIO2::Read takes no data source, so a single pair of messages serves it.
constexpr unsigned kMessageReadAsync20Started = 15024;
constexpr unsigned kMessageReadAsync20ItemFailed = 16025;
constexpr unsigned kMessageWriteUnmappable = 16028;

// Writes have no source to choose either: one pair for each kind of write, shared by the operator
// writes and, for synchronous and 2.0 writes, by the single-item ones.
constexpr SourceMessages kWriteSyncMessages{15007, 16009};
constexpr SourceMessages kWriteAsync10Messages{15008, 16011};
constexpr SourceMessages kWriteAsync20Messages{15010, 16014};

const SourceMessages& BySource(const SourceMessages (&messages)[2], bool fromDevice) {
    return messages[fromDevice ? 1 : 0];
}

opc::OPCDATASOURCE Source(bool fromDevice) {
    return fromDevice ? opc::OPC_DS_DEVICE : opc::OPC_DS_CACHE;
}

// Logs every failed item of a call with `itemFailed`; returns how many succeeded.
int ReportItems(unsigned itemFailed, const std::wstring& groupName, ItemSpan items, HRESULT hr,
                const TaskArray<HRESULT>& errors) {
    int succeeded = 0;
    // The result of the whole call and the item's own error are weighed together. With three items
    // of which the second is refused, one message is logged and 2 is returned. For asynchronous
    // calls, success here means accepted, not finished.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (detail::ItemSucceeded(hr, errors, i)) {
            ++succeeded;
        } else {
            app::LogEvent(itemFailed, items[i]->ItemID(), groupName,
                          HrText(detail::ItemCode(hr, errors, i)));
        }
    }
    return succeeded;
}

// The values of an operator write: the items whose text could be mapped, with their values.
struct MappedWrites {
    // Both lists share an index, which need not match the operator's list. If the second of three
    // texts cannot be mapped, the lists hold the first and third items, and the server's error at
    // index 1 belongs to the third.
    std::vector<app::CVItem*> items;
    std::vector<com::Variant> values;
};

MappedWrites MapWrites(ItemSpan items, std::span<const std::wstring> texts) {
    MappedWrites mapped;
    // The shorter list sets the bound, so an item without a text is left out with no message.
    const std::size_t count = std::min(items.size(), texts.size());
    for (std::size_t i = 0; i < count; ++i) {
        std::optional<com::Variant> value = MapWriteText(*items[i], texts[i]);
        if (!value) {
            app::LogEvent(kMessageWriteUnmappable, items[i]->ItemID());
            continue;
        }
        mapped.items.push_back(items[i]);
        mapped.values.push_back(std::move(*value));
    }
    return mapped;
}

// The values as the contiguous VARIANT array the write calls take.
std::vector<com::VARIANT> AsVariants(const std::vector<com::Variant>& values) {
    // These are plain copies of the bits: strings or arrays inside still belong to the Variant
    // objects. Those must live until the server call returns, and the copies must not be cleared.
    return std::vector<com::VARIANT>(values.begin(), values.end());
}

}  // namespace

void GroupConnection::ReadSync(ItemSpan items, bool fromDevice) try {
    // An empty request ends here too, before any server call.
    if (!ServerConnected() || !m_runtime.syncIO || items.empty()) {
        return;
    }
    std::vector<opc::OPCHANDLE> handles = detail::ServerHandles(items);
    // Both arrays are allocated by the server and received through Out(). `states` can stay empty,
    // which is why it is tested before it is indexed.
    TaskArray<opc::OPCITEMSTATE> states;
    TaskArray<HRESULT> errors;
    const HRESULT hr =
        m_runtime.syncIO->Read(Source(fromDevice), static_cast<com::DWORD>(handles.size()),
                               handles.data(), states.Out(), errors.Out());
    const SourceMessages& messages = BySource(kReadSyncMessages, fromDevice);
    const int succeeded = ReportItems(messages.itemFailed, m_group.Name(), items, hr, errors);
    if (states) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            // A value can hold memory of its own, such as a string, which freeing the array would
            // not release. It is therefore cleared here, after UpdateValue has used it.
            opc::OPCITEMSTATE& state = states[i];
            (void)items[i]->UpdateValue(state.vDataValue, state.wQuality, state.ftTimeStamp);
            (void)com::VariantClear(&state.vDataValue);
        }
    }
    // When no item succeeded, the per-item messages are the whole report.
    if (succeeded > 0) {
        app::LogEvent(messages.succeeded, succeeded, m_group.Name());
    }
} catch (...) {
}

void GroupConnection::ReadAsync10(ItemSpan items, bool fromDevice) try {
    if (!ServerConnected() || !m_runtime.asyncIO || items.empty()) {
        return;
    }
    std::vector<opc::OPCHANDLE> handles = detail::ServerHandles(items);
    // In the 1.0 interface the server chooses the transaction number and returns it, unlike in the
    // 2.0 calls. The values arrive later at the advise sink through the data connection named in
    // the call, so no item is updated here.
    com::DWORD transaction = 0;
    TaskArray<HRESULT> errors;
    const HRESULT hr = m_runtime.asyncIO->Read(m_runtime.dataConnection, Source(fromDevice),
                                               static_cast<com::DWORD>(handles.size()),
                                               handles.data(), &transaction, errors.Out());
    const SourceMessages& messages = BySource(kReadAsync10Messages, fromDevice);
    const int accepted = ReportItems(messages.itemFailed, m_group.Name(), items, hr, errors);
    if (accepted > 0) {
        app::LogEvent(messages.succeeded, transaction, accepted, m_group.Name());
    }
} catch (...) {
}

void GroupConnection::ReadAsync20(ItemSpan items) try {
    if (!ServerConnected() || !m_runtime.asyncIO2 || items.empty()) {
        return;
    }
    std::vector<opc::OPCHANDLE> handles = detail::ServerHandles(items);
    // Fixed before the call because the server sends it back with the results, which lets a logged
    // start be matched to its completion. The cancel number is a required out argument but is not
    // kept.
    const com::DWORD transaction = TransactionId();
    com::DWORD cancelId = 0;
    TaskArray<HRESULT> errors;
    const HRESULT hr =
        m_runtime.asyncIO2->Read(static_cast<com::DWORD>(handles.size()), handles.data(),
                                 transaction, &cancelId, errors.Out());
    const int accepted =
        ReportItems(kMessageReadAsync20ItemFailed, m_group.Name(), items, hr, errors);
    if (accepted > 0) {
        app::LogEvent(kMessageReadAsync20Started, transaction, accepted, m_group.Name());
    }
} catch (...) {
}

void GroupConnection::RefreshAsync10(bool fromDevice) {
    if (!ServerConnected() || !m_runtime.asyncIO) {
        return;
    }
    com::DWORD transaction = 0;
    const HRESULT hr =
        m_runtime.asyncIO->Refresh(m_runtime.dataConnection, Source(fromDevice), &transaction);
    const SourceMessages& messages = BySource(kRefreshAsync10Messages, fromDevice);
    // A refresh covers the whole group and has no item list, so a failure is logged once, with the
    // group's name in place of an item's.
    if (com::FAILED(hr)) {
        app::LogEvent(messages.itemFailed, m_group.Name(), HrText(hr));
    } else {
        app::LogEvent(messages.succeeded, transaction, m_group.Name());
    }
}

void GroupConnection::RefreshAsync20(bool fromDevice) {
    if (!ServerConnected() || !m_runtime.asyncIO2) {
        return;
    }
    const com::DWORD transaction = TransactionId();
    com::DWORD cancelId = 0;
    // Same shape as the 1.0 refresh, except that the client supplies the transaction number; the
    // results go to the callback.
    const HRESULT hr = m_runtime.asyncIO2->Refresh2(Source(fromDevice), transaction, &cancelId);
    const SourceMessages& messages = BySource(kRefreshAsync20Messages, fromDevice);
    if (com::FAILED(hr)) {
        app::LogEvent(messages.itemFailed, m_group.Name(), HrText(hr));
    } else {
        app::LogEvent(messages.succeeded, transaction, m_group.Name());
    }
}

void GroupConnection::WriteSync(ItemSpan items, std::span<const std::wstring> texts) try {
    // Tested before the texts are mapped, so a group that cannot write logs nothing about
    // unmappable texts.
    if (!ServerConnected() || !m_runtime.syncIO) {
        return;
    }
    // A synchronous write has no transaction number: the lambda ignores that argument, and `false`
    // keeps it out of the success message.
    RunOperatorWrite(
        items, texts, kWriteSyncMessages, false,
        [&](com::DWORD count, opc::OPCHANDLE* handles, com::VARIANT* values, com::DWORD*,
            HRESULT** errors) { return m_runtime.syncIO->Write(count, handles, values, errors); });
} catch (...) {
}

void GroupConnection::WriteAsync10(ItemSpan items, std::span<const std::wstring> texts) try {
    if (!ServerConnected() || !m_runtime.asyncIO) {
        return;
    }
    RunOperatorWrite(items, texts, kWriteAsync10Messages, true,
                     [&](com::DWORD count, opc::OPCHANDLE* handles, com::VARIANT* values,
                         com::DWORD* transaction, HRESULT** errors) {
                         // Names the write connection, not the data connection, so the completion
                         // reaches the sink in the write-complete format.
                         return m_runtime.asyncIO->Write(m_runtime.writeConnection, count, handles,
                                                         values, transaction, errors);
                     });
} catch (...) {
}

void GroupConnection::WriteAsync20(ItemSpan items, std::span<const std::wstring> texts) try {
    if (!ServerConnected() || !m_runtime.asyncIO2) {
        return;
    }
    // The lambda stores its chosen number through the out argument, so RunOperatorWrite logs the
    // same number that the completion will carry.
    RunOperatorWrite(items, texts, kWriteAsync20Messages, true,
                     [&](com::DWORD count, opc::OPCHANDLE* handles, com::VARIANT* values,
                         com::DWORD* transaction, HRESULT** errors) {
                         *transaction = TransactionId();
                         com::DWORD cancelId = 0;
                         return m_runtime.asyncIO2->Write(count, handles, values, *transaction,
                                                          &cancelId, errors);
                     });
} catch (...) {
}

// The part shared by the three operator writes: map the texts, make the call, report the outcome.
// With five texts, one unmappable and one refused by the server, it logs one 16028, one item
// failure and a success message with the count 3.
void GroupConnection::RunOperatorWrite(ItemSpan items, std::span<const std::wstring> texts,
                                       const SourceMessages& messages, bool withTransaction,
                                       const WriteCall& call) {
    MappedWrites mapped = MapWrites(items, texts);
    if (mapped.items.empty()) {
        return;
    }
    // Handles and values are built from the mapped items, not from `items`, so that positions
    // agree across both arrays and the returned errors. `mapped` stays in scope past the call
    // because `values` borrows its contents.
    std::vector<opc::OPCHANDLE> handles = detail::ServerHandles(mapped.items);
    std::vector<com::VARIANT> values = AsVariants(mapped.values);
    com::DWORD transaction = 0;
    TaskArray<HRESULT> errors;
    const HRESULT hr = call(static_cast<com::DWORD>(handles.size()), handles.data(), values.data(),
                            &transaction, errors.Out());
    const int succeeded =
        ReportItems(messages.itemFailed, m_group.Name(), mapped.items, hr, errors);
    if (succeeded == 0) {
        return;
    }
    // The two success messages take different arguments: the asynchronous ones begin with the
    // transaction number, the synchronous one with the count.
    if (withTransaction) {
        app::LogEvent(messages.succeeded, transaction, succeeded, m_group.Name());
    } else {
        app::LogEvent(messages.succeeded, succeeded, m_group.Name());
    }
}

HRESULT GroupConnection::WriteItemSync(app::CVItem& item, const com::VARIANT& value) try {
    // Holds its own reference before anything else is tested, so a detach on another thread can
    // empty the runtime's slot without ending this write's interface.
    const ComPtr<opc::IOPCSyncIO> syncIO = m_runtime.Held(m_runtime.syncIO);
    // Tested before the interface because a detached group has lost its interfaces as well; in the
    // other order it would answer E_NOINTERFACE instead of RPC_E_DISCONNECTED.
    if (!ServerConnected() || !m_runtime.connected) {
        return com::RPC_E_DISCONNECTED;
    }
    if (!syncIO) {
        return com::E_NOINTERFACE;
    }
    opc::OPCHANDLE handle = item.ServerHandle();
    com::VARIANT written = value;  // the call does not take ownership of the bits
    TaskArray<HRESULT> errors;
    const HRESULT hr = syncIO->Write(1, &handle, &written, errors.Out());
    if (!detail::ItemSucceeded(hr, errors, 0)) {
        const HRESULT code = detail::ItemCode(hr, errors, 0);
        app::LogEvent(kWriteSyncMessages.itemFailed, item.ItemID(), m_group.Name(), HrText(code));
        // The item was not written, so the caller must get a failure code even if the code found
        // for the item is not one; E_FAIL stands in then.
        return com::FAILED(code) ? code : com::E_FAIL;
    }
    app::LogEvent(kWriteSyncMessages.succeeded, 1, m_group.Name());
    return com::S_OK;
} catch (...) {
    return com::E_FAIL;
}

bool GroupConnection::WriteItemAsync20(app::CVItem* item, const com::VARIANT& value) try {
    const ComPtr<opc::IOPCAsyncIO2> asyncIO2 = m_runtime.Held(m_runtime.asyncIO2);
    // A null item, a missing connection or a missing interface answers false without a message; a
    // refusal by the server is logged below.
    if (item == nullptr || !ServerConnected() || !asyncIO2) {
        return false;
    }
    opc::OPCHANDLE handle = item->ServerHandle();
    com::VARIANT written = value;  // the call does not take ownership of the bits
    const com::DWORD transaction = TransactionId();
    com::DWORD cancelId = 0;
    TaskArray<HRESULT> errors;
    const HRESULT hr = asyncIO2->Write(1, &handle, &written, transaction, &cancelId, errors.Out());
    if (!detail::ItemSucceeded(hr, errors, 0)) {
        app::LogEvent(kWriteAsync20Messages.itemFailed, item->ItemID(), m_group.Name(),
                      HrText(detail::ItemCode(hr, errors, 0)));
        return false;
    }
    // True means that the server has accepted the write. Its final result comes later through the
    // group's callback, under this transaction number.
    app::LogEvent(kWriteAsync20Messages.succeeded, transaction, 1, m_group.Name());
    return true;
} catch (...) {
    return false;
}

}  // namespace torvik::opcclient
