/*
 * Finds, creates and releases the COM server object behind one record and manages that record's
 * groups on it. Connecting starts with a disconnect, turns the ProgID into a CLSID, asks for seven
 * interfaces in one activation call and then advises the shutdown sink. Whatever is obtained goes
 * into the record's runtime, which the group methods read to see whether a server is there. Groups
 * therefore have to be added after the connection is made and removed before it is dropped.
 */
#include "opcclient/server_connection.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <vector>

#include "app/case_fold.h"
#include "app/event_log.h"
#include "opcclient/detail/client_handles.h"
#include "opcclient/group_connection.h"
#include "opcclient/shutdown_sink.h"
#include "platform/com/activation.h"
#include "platform/com/class_registry.h"
#include "platform/com/task_memory.h"

namespace torvik::opcclient {
namespace {

using com::ComPtr;
using com::HRESULT;

// Event log numbers: the 150xx ones report completed steps, the 160xx ones failures.
constexpr unsigned kMessageConnected = 15000;
constexpr unsigned kMessageGroupAdded = 15001;
constexpr unsigned kMessageDisconnected = 15002;
constexpr unsigned kMessageGroupRemoved = 15003;
constexpr unsigned kMessageConnectFailed = 16000;
constexpr unsigned kMessageNoClsid = 16001;
constexpr unsigned kMessageNoServerInterface = 16002;
constexpr unsigned kMessageGroupAddFailed = 16003;
constexpr unsigned kMessageGroupRemoveFailed = 16004;
constexpr unsigned kMessageGroupNoConnection = 16008;

// Longest group name passed to the server.
constexpr std::size_t kMaxGroupNameLength = 259;
// Bit 0 of a group's removal flags: remove it even while it has references.
constexpr com::DWORD kRemoveForced = 0x1;

// Keeps the calling thread in the multithreaded apartment for a scope.
class ApartmentScope {
public:
    // A thread already initialized as single-threaded is refused here and stays unjoined. S_FALSE,
    // for a thread already in this apartment, counts as success and still has to be balanced by
    // the destructor.
    ApartmentScope()
        : m_joined(com::SUCCEEDED(com::CoInitializeEx(nullptr, com::COINIT_MULTITHREADED))) {}
    ~ApartmentScope() {
        if (m_joined) {
            com::CoUninitialize();
        }
    }
    ApartmentScope(const ApartmentScope&) = delete;
    ApartmentScope& operator=(const ApartmentScope&) = delete;
    bool Joined() const { return m_joined; }

private:
    bool m_joined;
};

// Whether the class `clsid` is registered under `progId`, compared without regard to case.
bool HasProgId(const com::CLSID& clsid, std::wstring_view progId) {
    // COM allocates this string, so it is freed after the comparison. A class whose ProgID cannot
    // be read counts as no match.
    com::LPWSTR name = nullptr;
    if (com::FAILED(com::ProgIDFromCLSID(clsid, &name))) {
        return false;
    }
    const bool same = app::EqualsIgnoreCase(name, progId);
    com::CoTaskMemFree(name);
    return same;
}

// The OPC DA 2.0 server whose ProgID matches `progId`.
HRESULT SearchDa20Category(std::wstring_view progId, com::CLSID* clsid) {
    // Declared before the interface pointers so that it is destroyed after them: they must be
    // released before CoUninitialize runs.
    const ApartmentScope apartment;
    if (!apartment.Joined()) {
        return com::E_FAIL;
    }
    ComPtr<com::ICatInformation> categories;
    if (com::FAILED(com::CoCreateInstance(com::CLSID_StdComponentCategoriesMgr, nullptr,
                                          com::CLSCTX_SERVER, com::IID_ICatInformation,
                                          categories.ReleaseAndGetVoidAddress()))) {
        return com::E_FAIL;
    }
    ComPtr<com::IEnumGUID> classes;
    if (com::FAILED(categories->EnumClassesOfCategories(1, &opc::CATID_OPCDAServer20, 0, nullptr,
                                                        classes.ReleaseAndGetAddressOf())) ||
        !classes) {
        return com::E_FAIL;
    }
    com::CLSID candidate;
    com::ULONG fetched = 0;
    // Fetches one class at a time and stops at the first match, so enumeration order decides
    // between several. At the end of the list Next returns S_FALSE, which ends the loop with
    // `clsid` unwritten.
    while (classes->Next(1, &candidate, &fetched) == com::S_OK && fetched == 1) {
        if (HasProgId(candidate, progId)) {
            *clsid = candidate;
            return com::S_OK;
        }
    }
    return com::E_FAIL;
}

// A server-info record naming `machine` (none for the local machine, an empty name), with its
// own copy of the name in task memory.
class ServerInfo {
public:
    explicit ServerInfo(std::wstring_view machine) : m_local(machine.empty()) {
        if (!m_local) {
            m_info.pwszName = com::CoTaskMemStrDup(machine);
        }
    }
    ~ServerInfo() { com::CoTaskMemFree(m_info.pwszName); }
    // The destructor frees the name, so a copy of this object would free it twice.
    ServerInfo(const ServerInfo&) = delete;
    ServerInfo& operator=(const ServerInfo&) = delete;
    // False when the name could not be copied.
    bool Valid() const { return m_local || m_info.pwszName != nullptr; }
    // The record to pass, null for the local machine.
    com::COSERVERINFO* Get() { return m_local ? nullptr : &m_info; }

private:
    const bool m_local;
    com::COSERVERINFO m_info;
};

HRESULT LookUpRemoteClsid(std::wstring_view machine, const std::wstring& progId,
                          com::CLSID* clsid) {
    ServerInfo info(machine);
    if (!info.Valid()) {
        return com::E_OUTOFMEMORY;
    }
    com::MULTI_QI request{&opc::IID_IOPCServerList};
    const HRESULT hr = com::CoCreateInstanceEx(opc::CLSID_OpcServerList, nullptr,
                                               com::CLSCTX_SERVER, info.Get(), 1, &request);
    // A success code without an interface becomes E_FAIL, so the caller has only the result to
    // test.
    if (com::FAILED(hr) || request.pItf == nullptr) {
        return com::FAILED(hr) ? hr : com::E_FAIL;
    }
    const auto list =
        ComPtr<opc::IOPCServerList>::Attach(static_cast<opc::IOPCServerList*>(request.pItf));
    return list->CLSIDFromProgID(progId.c_str(), clsid);
}

// Moves one activation result into its slot. The reference is taken over without an AddRef, and a
// pointer that came with a failure code is released instead. A failed result leaves the slot as it
// was.
template <class Interface>
void TakeInterface(com::MULTI_QI& result, ComPtr<Interface>* slot) {
    if (com::SUCCEEDED(result.hr) && result.pItf != nullptr) {
        *slot = ComPtr<Interface>::Attach(static_cast<Interface*>(result.pItf));
    } else if (result.pItf != nullptr) {
        result.pItf->Release();
    }
}

}  // namespace

// The runtime is held by reference, so separate ServerConnection objects made for the same record
// see the same connection state.
ServerConnection::ServerConnection(app::CVServer& server, const ClientServices& services)
    : m_server(server), m_services(services), m_runtime(ServerRuntimeOf(server)) {}

HRESULT ServerConnection::LookUpClsid(com::CLSID* clsid) const {
    const std::wstring& progId = m_server.ProgID();
    // A remote ProgID is resolved on that machine alone. There is no fallback to the local
    // registry or the category search, whose CLSIDs describe this machine.
    if (!m_server.RemoteMachine().empty()) {
        return LookUpRemoteClsid(m_server.RemoteMachine(), progId, clsid);
    }
    if (com::SUCCEEDED(com::CLSIDFromProgID(progId.c_str(), clsid))) {
        return com::S_OK;
    }
    return SearchDa20Category(progId, clsid);
}

bool ServerConnection::Connect(std::wstring_view progId, std::wstring_view remoteMachine) {
    // Both names stay in the record when connecting fails, so a later Connect() tries the same
    // server.
    m_server.SetProgID(progId);
    m_server.SetRemoteMachine(remoteMachine);
    return Connect();
}

bool ServerConnection::Connect() {
    // Empties the slots first. Without this, an interface the new server lacks would leave the
    // former server's pointer in place.
    Disconnect();
    com::CLSID clsid;
    if (com::FAILED(LookUpClsid(&clsid))) {
        app::LogEvent(kMessageNoClsid, m_server.ProgID());
        return false;
    }
    ServerInfo machine(m_server.RemoteMachine());
    if (!machine.Valid()) {
        return false;
    }
    HRESULT hr = CreateServerObject(clsid, machine.Get());
    if (com::FAILED(hr)) {
        app::LogEvent(kMessageConnectFailed, m_server.ProgID(), detail::HrText(hr));
        return false;
    }
    // A failed advise does not fail the connection: the flag below depends on the IOPCServer
    // pointer alone. From here on `hr` only supplies the text of message 16002.
    if (m_runtime.container) {
        hr = AdviseShutdown();
    }
    m_runtime.connected = static_cast<bool>(m_runtime.server);
    if (m_runtime.connected) {
        app::LogEvent(kMessageConnected, m_server.ProgID());
    } else {
        app::LogEvent(kMessageNoServerInterface, m_server.ProgID(), detail::HrText(hr));
    }
    return m_runtime.connected;
}

HRESULT ServerConnection::CreateServerObject(const com::CLSID& clsid, com::COSERVERINFO* machine) {
    // The order is fixed: results come back at the same indexes, and the TakeInterface calls below
    // pick them by number. A new interface needs an entry in both places.
    const com::IID* iids[] = {&opc::IID_IOPCServer,
                              &opc::IID_IOPCCommon,
                              &com::IID_IConnectionPointContainer,
                              &opc::IID_IOPCItemProperties,
                              &opc::IID_IOPCBrowseServerAddressSpace,
                              &opc::IID_IOPCServerPublicGroups,
                              &com::IID_IPersistFile};
    constexpr com::ULONG kCount = std::size(iids);
    com::MULTI_QI results[kCount];
    for (com::ULONG i = 0; i < kCount; ++i) {
        results[i].pIID = iids[i];
    }
    const com::DWORD context = machine != nullptr ? com::CLSCTX_REMOTE_SERVER : com::CLSCTX_SERVER;
    const HRESULT hr = com::CoCreateInstanceEx(clsid, nullptr, context, machine, kCount, results);
    // The call fails as a whole only when no interface was obtained. If, say, five of the seven
    // are there it returns a success code, and each entry's own `hr` tells which are missing.
    if (com::FAILED(hr)) {
        for (com::MULTI_QI& result : results) {
            if (result.pItf != nullptr) {
                result.pItf->Release();
            }
        }
        return hr;
    }
    TakeInterface(results[0], &m_runtime.server);
    TakeInterface(results[1], &m_runtime.common);
    TakeInterface(results[2], &m_runtime.container);
    TakeInterface(results[3], &m_runtime.itemProperties);
    TakeInterface(results[4], &m_runtime.browse);
    TakeInterface(results[5], &m_runtime.publicGroups);
    TakeInterface(results[6], &m_runtime.persistFile);
    return hr;
}

// Exceptions, such as a failed allocation of the sink, end here as E_FAIL, so Connect can carry on
// without shutdown notices.
HRESULT ServerConnection::AdviseShutdown() try {
    ComPtr<com::IConnectionPoint> point;
    HRESULT hr = m_runtime.container->FindConnectionPoint(opc::IID_IOPCShutdown,
                                                          point.ReleaseAndGetAddressOf());
    if (com::FAILED(hr) || !point) {
        return com::FAILED(hr) ? hr : com::E_FAIL;
    }
    // Stored before Advise, so UnadviseShutdown finds and detaches the sink even when Advise
    // fails.
    m_runtime.shutdownSink = CVShutdownSink::Create(m_server, m_services.loop);
    return point->Advise(static_cast<opc::IOPCShutdown*>(m_runtime.shutdownSink.Get()),
                         &m_runtime.shutdownCookie);
} catch (...) {
    return com::E_FAIL;
}

// Can be called on an unconnected record: the log entry depends on the flag, and clearing an empty
// slot does nothing.
void ServerConnection::Disconnect() {
    if (m_runtime.connected) {
        app::LogEvent(kMessageDisconnected, m_server.ProgID());
    }
    m_runtime.connected = false;
    m_runtime.server = nullptr;
    m_runtime.common = nullptr;
    // The container has to outlive the unadvise, which looks up the connection point through it
    // again.
    if (m_runtime.container) {
        UnadviseShutdown();
        m_runtime.container = nullptr;
    }
    m_runtime.itemProperties = nullptr;
    m_runtime.browse = nullptr;
    m_runtime.publicGroups = nullptr;
    m_runtime.persistFile = nullptr;
}

void ServerConnection::UnadviseShutdown() {
    // Zero means that no advise is in force. The sink is still detached and dropped below.
    if (m_runtime.shutdownCookie != 0) {
        ComPtr<com::IConnectionPoint> point;
        if (com::SUCCEEDED(m_runtime.container->FindConnectionPoint(
                opc::IID_IOPCShutdown, point.ReleaseAndGetAddressOf())) &&
            point) {
            (void)point->Unadvise(m_runtime.shutdownCookie);
        }
    }
    m_runtime.shutdownCookie = 0;
    if (m_runtime.shutdownSink) {
        // The server may keep its own reference to the sink, so dropping ours need not destroy it.
        // Detaching cuts its link to the record first.
        m_runtime.shutdownSink->DetachServer();
        m_runtime.shutdownSink = nullptr;
    }
}

void ServerConnection::ConnectWithGroups() {
    Connect();
    for (app::CVGroup* group = m_server.FirstGroup(); group != nullptr; group = group->Next()) {
        // The group comes from the list being walked, so it must not be linked a second time.
        AddGroup(*group, true);
        GroupConnection(*group, m_services).ReAddItems();
    }
}

void ServerConnection::DisconnectWithGroups() {
    // The groups go first because removing them needs the IOPCServer pointer that Disconnect
    // clears.
    RemoveAllGroups();
    Disconnect();
}

bool ServerConnection::IsAlive() const try {
    if (!m_runtime.connected || !m_runtime.server) {
        return false;
    }
    // The status block and its vendor string are separate task memory allocations. The string is
    // freed first, while the block can still be read, and both are freed whatever the result code
    // says.
    opc::OPCSERVERSTATUS* status = nullptr;
    const HRESULT hr = m_runtime.server->GetStatus(&status);
    if (status != nullptr) {
        com::CoTaskMemFree(status->szVendorInfo);
        com::CoTaskMemFree(status);
    }
    return com::SUCCEEDED(hr);
} catch (...) {
    return false;
}

void ServerConnection::AddGroup(app::CVGroup& group, bool alreadyListed) {
    // Linking comes before the connection check, so a group that cannot be created on the server
    // still stays in the record's list.
    if (!alreadyListed) {
        m_server.LinkGroup(&group);
    }
    if (!m_runtime.connected || !m_runtime.server) {
        app::LogEvent(kMessageGroupNoConnection, group.Name(), m_server.ProgID());
        return;
    }
    // Only the name sent to the server is cut: of a 300-character name it gets the first 259,
    // while the log shows all of it.
    const std::wstring name = group.Name().substr(0, kMaxGroupNameLength);
    com::LONG bias = group.Bias();
    float deadband = group.Deadband();
    opc::OPCHANDLE serverGroup = 0;
    com::DWORD revisedRate = 0;
    ComPtr<com::IUnknown> object;
    const HRESULT hr = m_runtime.server->AddGroup(
        name.empty() ? nullptr : name.c_str(), group.Active() != 0, group.UpdateRate(),
        group.Identity(), &bias, &deadband, group.LanguageID(), &serverGroup, &revisedRate,
        com::IID_IUnknown, object.ReleaseAndGetAddressOf());
    if (com::FAILED(hr)) {
        app::LogEvent(kMessageGroupAddFailed, group.Name(), m_server.ProgID(), detail::HrText(hr));
        return;
    }
    app::LogEvent(kMessageGroupAdded, group.Name(), m_server.ProgID());
    GroupRuntime& runtime = GroupRuntimeOf(group);
    runtime.connected = true;
    if (object) {
        runtime.serverHandle = serverGroup;
        // The server may grant another rate than the one requested. If 100 is asked for and 250
        // granted, the record takes over 250.
        if (revisedRate != group.UpdateRate()) {
            group.SetUpdateRate(revisedRate);
        }
        GroupConnection(group, m_services).AttachInterfaces(*object);
    }
}

void ServerConnection::RemoveGroup(app::CVGroup& group) {
    GroupConnection(group, m_services).DetachInterfaces();
    RemoveDetachedGroup(group);
}

void ServerConnection::RemoveDetachedGroup(app::CVGroup& group) {
    GroupRuntime& runtime = GroupRuntimeOf(group);
    // Without a connected group and a server there is nothing to ask or log, but the state below
    // is reset all the same.
    if (runtime.connected && m_runtime.server) {
        const HRESULT hr = m_runtime.server->RemoveGroup(
            runtime.serverHandle, (group.RemovalFlags() & kRemoveForced) != 0);
        if (com::FAILED(hr)) {
            app::LogEvent(kMessageGroupRemoveFailed, group.Name(), m_server.ProgID(),
                          detail::HrText(hr));
        } else {
            app::LogEvent(kMessageGroupRemoved, group.Name(), m_server.ProgID());
        }
    }
    // Cleared even when the server refused the removal, so the record never keeps a handle from
    // this connection.
    runtime.connected = false;
    runtime.serverHandle = 0;
}

void ServerConnection::RemoveAllGroups() try {
    // The groups' removal waits overlap: every group asks its server first, then one wait,
    // the longest any group needs, passes before any record is touched.
    std::vector<ItemRemoval> removals;
    // Holds the largest wait of all groups. Waits of 200, 500 and 0 ms give a single sleep of 500
    // ms, not 700.
    std::chrono::milliseconds wait{0};
    for (app::CVGroup* group = m_server.FirstGroup(); group != nullptr; group = group->Next()) {
        removals.push_back(GroupConnection(*group, m_services).StartDetaching());
        wait = std::max(wait, removals.back().wait);
    }
    if (wait.count() > 0) {
        m_services.sleep(wait);
    }
    // The second walk pairs groups with removals by position, so the list must keep its order and
    // length between the two loops.
    std::size_t next = 0;
    for (app::CVGroup* group = m_server.FirstGroup(); group != nullptr; group = group->Next()) {
        GroupConnection(*group, m_services).FinishDetaching(removals[next++]);
        RemoveDetachedGroup(*group);
    }
} catch (const std::bad_alloc&) {
    // No room to gather the removals: one group after another, each with its own wait.
    for (app::CVGroup* group = m_server.FirstGroup(); group != nullptr; group = group->Next()) {
        RemoveGroup(*group);
    }
}

}  // namespace torvik::opcclient
