/*
 * Ties one group record to its counterpart on the server: it obtains the interfaces, subscribes to
 * notifications, undoes both, and clones a group with its items. AttachInterfaces fills the
 * GroupRuntime that the other methods work from, trying the connection-point callback first and
 * falling back to data-object streams. Detaching has a fixed order: notifications end, the items
 * are removed on the server, and after the wait the records are reset and the interfaces released.
 * Clone attaches the new record before copying items, because the copy needs the item interface
 * that attaching obtains.
 */
#include "opcclient/group_connection.h"

#include <memory>
#include <new>

#include "app/event_log.h"
#include "app/server.h"
#include "opcclient/advise_sink.h"
#include "opcclient/data_callback.h"
#include "opcclient/detail/client_handles.h"
#include "platform/com/task_memory.h"
#include "platform/com/variant.h"

namespace torvik::opcclient {
namespace {

using com::ComPtr;
using com::HRESULT;

constexpr unsigned kMessageCloned = 15025;
constexpr unsigned kMessageNoDataCallback = 16013;
constexpr unsigned kMessageCloneFailed = 16026;
constexpr unsigned kMessageCloneWithoutPointer = 16027;

// Longest item ID and access path taken from a server's item list.
constexpr std::size_t kMaxItemTextLength = 259;

// The result code is dropped because a failed QueryInterface leaves the slot null, and callers
// test the slot for the interfaces a server may not offer.
template <class Interface>
void Query(com::IUnknown& object, ComPtr<Interface>* slot) {
    (void)object.QueryInterface(Interface::kIid, slot->ReleaseAndGetVoidAddress());
}

// The strings, the blob and the variant's contents are allocations of their own, so they are freed
// before the structure whose fields point to them. CoTaskMemFree accepts null for absent parts.
void FreeAttributes(opc::OPCITEMATTRIBUTES* attributes) {
    com::CoTaskMemFree(attributes->szAccessPath);
    com::CoTaskMemFree(attributes->szItemID);
    com::CoTaskMemFree(attributes->pBlob);
    (void)com::VariantClear(&attributes->vEUInfo);
    com::CoTaskMemFree(attributes);
}

// Returns a view into the caller's text, so it must be used before the attributes are freed. Null
// gives an empty view; a text of 300 characters is cut to its first 259.
std::wstring_view Cut(const wchar_t* text) {
    const std::wstring_view view = text != nullptr ? text : L"";
    return view.substr(0, kMaxItemTextLength);
}

}  // namespace

GroupConnection::GroupConnection(app::CVGroup& group, const ClientServices& services)
    : m_group(group), m_services(services), m_runtime(GroupRuntimeOf(group)) {}

bool GroupConnection::ServerConnected() const {
    return IsServerConnected(*m_group.Server());
}

// The client picks the number for asynchronous 2.0 calls. It comes from the clock, so two calls
// made before the tick count advances carry the same one.
com::DWORD GroupConnection::TransactionId() const {
    return m_services.clock->TickCount();
}

void GroupConnection::AttachInterfaces(com::IUnknown& object) {
    Query(object, &m_runtime.stateMgt);
    // Runs before the advise below, so that a message about a failed callback can already name the
    // group.
    if (m_runtime.stateMgt && m_group.Name().empty()) {
        ReadStateFromServer();
    }
    Query(object, &m_runtime.publicStateMgt);
    Query(object, &m_runtime.itemMgt);
    ComPtr<opc::IOPCSyncIO> syncIO;
    ComPtr<opc::IOPCAsyncIO> asyncIO;
    ComPtr<opc::IOPCAsyncIO2> asyncIO2;
    Query(object, &syncIO);
    Query(object, &asyncIO);
    Query(object, &m_runtime.dataObject);
    Query(object, &asyncIO2);
    Query(object, &m_runtime.container);
    {
        // The I/O pointers are queried into locals and published together here, because
        // single-item writes read them from other threads. The queries, which call into the
        // server, stay outside the lock.
        std::lock_guard lock(m_runtime.ioLock);
        m_runtime.syncIO = std::move(syncIO);
        m_runtime.asyncIO = std::move(asyncIO);
        m_runtime.asyncIO2 = std::move(asyncIO2);
    }
    if (m_group.UpdateMethod() == app::kUpdateOpc20) {
        const HRESULT hr = AdviseDataCallback();
        if (com::FAILED(hr)) {
            app::LogEvent(kMessageNoDataCallback, m_group.Name(), m_group.Server()->ProgID(),
                          detail::HrText(hr));
            m_group.SetUpdateMethod(app::kUpdateOpc10WithTimestamp);
        }
    }
    // Tests the method again instead of using an else branch: a failed callback has just changed
    // it above, and that group must still get its stream advise.
    if (m_group.UpdateMethod() != app::kUpdateOpc20 && m_runtime.dataObject) {
        AdviseStreams();
    }
}

void GroupConnection::ReadStateFromServer() {
    com::DWORD rate = 0;
    com::BOOL active = 0;
    com::LPWSTR name = nullptr;
    com::LONG bias = 0;
    float deadband = 0.0f;
    com::DWORD lcid = 0;
    opc::OPCHANDLE clientHandle = 0;
    opc::OPCHANDLE serverHandle = 0;
    // A failed GetState leaves the record as it was, since the setters run only after success.
    if (com::FAILED(m_runtime.stateMgt->GetState(&rate, &active, &name, &bias, &deadband, &lcid,
                                                 &clientHandle, &serverHandle))) {
        return;
    }
    m_group.SetUpdateRate(rate);
    m_group.SetActive(active != 0 ? 1 : 0);
    // The server allocates the name and the caller frees it, so the text is released only after
    // SetName has run.
    m_group.SetName(name != nullptr ? name : L"");
    com::CoTaskMemFree(name);
    m_group.SetBias(bias);
    m_group.SetDeadband(deadband);
    m_group.SetLanguageID(lcid);
    m_runtime.serverHandle = serverHandle;
}

HRESULT GroupConnection::AdviseDataCallback() try {
    if (!m_runtime.container) {
        return com::E_FAIL;
    }
    ComPtr<com::IConnectionPoint> point;
    const HRESULT hr = m_runtime.container->FindConnectionPoint(opc::IID_IOPCDataCallback,
                                                                point.ReleaseAndGetAddressOf());
    // A server may report success yet hand out no connection point; that case becomes E_FAIL so
    // that the caller falls back to streams.
    if (com::FAILED(hr) || !point) {
        return com::FAILED(hr) ? hr : com::E_FAIL;
    }
    ComPtr<CVDataCallback> callback = CVDataCallback::Create();
    TORVIK_RETURN_IF_FAILED(point->Advise(static_cast<opc::IOPCDataCallback*>(callback.Get()),
                                          &m_runtime.callbackCookie));
    // Stored only after Advise has succeeded; on a refusal the local pointer drops the callback
    // and the runtime keeps none.
    m_runtime.dataCallback = std::move(callback);
    return com::S_OK;
} catch (...) {
    return com::E_FAIL;
}

void GroupConnection::AdviseStreams() try {
    const StreamFormats& formats = OpcStreamFormats();
    m_runtime.adviseSink = CVAdviseSink::Create();
    com::FORMATETC format{
        m_group.UpdateMethod() == app::kUpdateOpc10WithTimestamp ? formats.dataTime : formats.data,
        nullptr, com::DVASPECT_CONTENT, -1, com::TYMED_HGLOBAL};
    // A refused advise leaves the group without data notifications; reads still work.
    (void)m_runtime.dataObject->DAdvise(&format, 0, m_runtime.adviseSink.Get(),
                                        &m_runtime.dataConnection);
    // The same structure is advised a second time for write completions, so one sink serves two
    // connections. ReadAsync10 and RefreshAsync10 later pass the data connection's number,
    // WriteAsync10 the write connection's.
    format.cfFormat = formats.writeComplete;
    (void)m_runtime.dataObject->DAdvise(&format, 0, m_runtime.adviseSink.Get(),
                                        &m_runtime.writeConnection);
} catch (...) {
    // Out of memory for the sink: the group stays without data notifications.
}

void GroupConnection::DetachInterfaces() {
    const ItemRemoval removal = StartDetaching();
    WaitForRemoval(removal);
    FinishDetaching(removal);
}

ItemRemoval GroupConnection::StartDetaching() {
    UnadviseNotifications();
    return StartRemovingAllItems();
}

void GroupConnection::FinishDetaching(const ItemRemoval& removal) {
    FinishRemovingItems(removal);
    ReleaseInterfaces();
}

// Zero means "not advised", so a group with one, both or neither kind of notification can pass
// through here, even twice. Numbers and pointers are cleared whatever the server answers.
void GroupConnection::UnadviseNotifications() {
    if (m_runtime.dataObject) {
        for (com::DWORD* connection : {&m_runtime.dataConnection, &m_runtime.writeConnection}) {
            if (*connection != 0) {
                (void)m_runtime.dataObject->DUnadvise(*connection);
            }
        }
    }
    m_runtime.dataConnection = 0;
    m_runtime.writeConnection = 0;
    m_runtime.adviseSink = nullptr;
    if (m_runtime.callbackCookie != 0 && m_runtime.container) {
        ComPtr<com::IConnectionPoint> point;
        if (com::SUCCEEDED(m_runtime.container->FindConnectionPoint(
                opc::IID_IOPCDataCallback, point.ReleaseAndGetAddressOf())) &&
            point) {
            (void)point->Unadvise(m_runtime.callbackCookie);
        }
    }
    m_runtime.callbackCookie = 0;
    m_runtime.dataCallback = nullptr;
}

void GroupConnection::ReleaseInterfaces() {
    m_runtime.stateMgt = nullptr;
    m_runtime.publicStateMgt = nullptr;
    m_runtime.itemMgt = nullptr;
    m_runtime.dataObject = nullptr;
    m_runtime.container = nullptr;
    // Released when they go out of scope, outside the lock: a write still running on another
    // thread keeps its own reference until its call returns.
    ComPtr<opc::IOPCSyncIO> syncIO;
    ComPtr<opc::IOPCAsyncIO> asyncIO;
    ComPtr<opc::IOPCAsyncIO2> asyncIO2;
    // Must stay below the three locals: they are destroyed in reverse order, so the mutex is
    // unlocked before the pointers are released. Declared above them, it would still be held
    // during those Release calls.
    std::lock_guard lock(m_runtime.ioLock);
    syncIO = std::move(m_runtime.syncIO);
    asyncIO = std::move(m_runtime.asyncIO);
    asyncIO2 = std::move(m_runtime.asyncIO2);
}

app::CVGroup* GroupConnection::Clone() try {
    app::CVServer& server = *m_group.Server();
    if (!m_runtime.stateMgt) {
        return nullptr;
    }
    // Until release() below, the unique_ptr destroys the half-built record on an early return or
    // an exception.
    auto clone = std::make_unique<app::CVGroup>(&server);
    ComPtr<com::IUnknown> object;
    const HRESULT hr =
        m_runtime.stateMgt->CloneGroup(L"", com::IID_IUnknown, object.ReleaseAndGetAddressOf());
    if (com::FAILED(hr)) {
        app::LogEvent(kMessageCloneFailed, m_group.Name(), server.ProgID(), detail::HrText(hr));
        return nullptr;
    }
    if (!object) {
        app::LogEvent(kMessageCloneWithoutPointer, m_group.Name(), server.ProgID());
        return nullptr;
    }
    GroupConnection cloneConnection(*clone, m_services);
    // The group already exists on the server at this point; WriteItemSync answers
    // RPC_E_DISCONNECTED while this flag is unset.
    cloneConnection.Runtime().connected = true;
    cloneConnection.AttachInterfaces(*object);
    object = nullptr;
    GroupRuntime& cloneRuntime = cloneConnection.Runtime();
    if (cloneRuntime.stateMgt) {
        com::DWORD revisedRate = 0;
        // Null arguments leave a setting unchanged, so this sends just the client handle. It makes
        // the server identify the clone by its own record's identity instead of the original's.
        opc::OPCHANDLE clientHandle = clone->Identity();
        (void)cloneRuntime.stateMgt->SetState(nullptr, &revisedRate, nullptr, nullptr, nullptr,
                                              nullptr, &clientHandle);
    }
    cloneConnection.CloneItemsInto(*clone);
    app::CVGroup* added = clone.release();
    server.LinkGroup(added);
    app::LogEvent(kMessageCloned, added->Name(), m_group.Name(), added->ItemCount(),
                  server.ProgID());
    return added;
} catch (...) {
    return nullptr;  // out of memory: the clone is abandoned
}

// Runs on the clone's own connection, so m_runtime and `clone` describe the same group. The
// enumerator lists items the server has already copied; records are built for them and nothing is
// added on the server.
void GroupConnection::CloneItemsInto(app::CVGroup& clone) {
    if (!m_runtime.itemMgt) {
        return;
    }
    ComPtr<com::IUnknown> object;
    // Compared with S_OK because a group without items answers S_FALSE, a success code that a
    // FAILED test would let through.
    if (m_runtime.itemMgt->CreateEnumerator(opc::IID_IEnumOPCItemAttributes,
                                            object.ReleaseAndGetAddressOf()) != com::S_OK ||
        !object) {
        return;
    }
    ComPtr<opc::IEnumOPCItemAttributes> items;
    if (com::FAILED(object.As(&items))) {
        return;
    }
    opc::OPCITEMATTRIBUTES* attributes = nullptr;
    com::ULONG fetched = 0;
    // Fetches one item per call; at the end Next returns S_FALSE, which stops the loop.
    while (items->Next(1, &attributes, &fetched) == com::S_OK && attributes != nullptr) {
        std::unique_ptr<opc::OPCITEMATTRIBUTES, decltype(&FreeAttributes)> owned(attributes,
                                                                                 FreeAttributes);
        // Ownership has moved to `owned`; clearing the raw pointer makes the next null test judge
        // what the next call returned.
        attributes = nullptr;
        auto item = std::make_unique<app::CVItem>(&clone);
        item->SetItemID(Cut(owned->szItemID));
        if (owned->szAccessPath != nullptr) {
            item->SetAccessPath(Cut(owned->szAccessPath));
        }
        item->SetActive(owned->bActive != 0 ? 1 : 0);
        item->SetServerHandle(owned->hServer);
        item->SetAccessRights(static_cast<std::int32_t>(owned->dwAccessRights));
        item->SetDataType(owned->vtCanonicalDataType);
        item->SetAdded(true);
        app::CVItem* linked = item.release();
        clone.LinkItem(linked);
        // The server's copied items still carry the client handles of the original's items.
        // Replacing them with the new record's identity lets later notifications be matched to the
        // clone's items.
        opc::OPCHANDLE serverHandle = linked->ServerHandle();
        opc::OPCHANDLE clientHandle = linked->Identity();
        HRESULT* errors = nullptr;
        (void)m_runtime.itemMgt->SetClientHandles(1, &serverHandle, &clientHandle, &errors);
        com::CoTaskMemFree(errors);
    }
}

}  // namespace torvik::opcclient
