/*
 * Puts a COM object in front of a core OPC server so that a client's call can be held up or failed
 * before the core sees it. Create makes the core and wraps it, and the constructor fetches the
 * core's further interfaces once. The OPC, persistence and connection-point methods then share one
 * path: Admit waits out a pause and looks up the failure set for the call's name, and Pass returns
 * that failure or runs the forwarding lambda. The wrapper keeps no OPC state of its own; its
 * members all lead to the one core object or to the shared control.
 */
#include "servers/sim/simulation_server_object.h"

#include <utility>

namespace torvik::sim {

using namespace com;
using namespace opc;
using opcserver::OpcServer;

namespace {

// Runs `call` unless the admission refused it.
template <class Call>
HRESULT Pass(HRESULT admission, Call&& call) {
    // The admission is an argument, so any wait is over before this function is entered. A failure
    // such as E_FAIL (0x80004005) is returned without running `call`, and the out parameters keep
    // what the caller had in them. S_OK lets the call through, and the core's result comes back
    // unchanged. Since `call` runs before this returns, the callers' lambdas may capture their
    // parameters by reference.
    return FAILED(admission) ? admission : call();
}

}  // namespace

ComPtr<IUnknown> SimulationServerObject::Create(opcserver::ServerSettings settings,
                                                std::shared_ptr<opcserver::IAddressSpace> space,
                                                std::shared_ptr<SimulationControl> control) {
    ComPtr<OpcServer> server = OpcServer::Create(std::move(settings), std::move(space));
    if (!server)
        return nullptr;
    // nothrow turns a failed allocation into null, which becomes the null result below; the core
    // made above is then released by its ComPtr.
    auto* object = new (std::nothrow) SimulationServerObject(std::move(server), std::move(control));
    if (object == nullptr)
        return nullptr;
    // IUnknown is a base of several of the interfaces, so a direct conversion would be ambiguous;
    // the cast picks the one under IOPCServer. Attach takes over the reference the new object
    // starts with instead of adding another.
    return ComPtr<IUnknown>::Attach(static_cast<IOPCServer*>(object));
}

// Runs the core's QueryInterface once for each further interface. The results are only read
// afterwards, so the forwarding methods can use them from any thread without a lock.
SimulationServerObject::SimulationServerObject(ComPtr<OpcServer> server,
                                               std::shared_ptr<SimulationControl> control)
    : m_control(std::move(control)), m_server(std::move(server)) {
    // The core answers all three; a missing one is simply not offered.
    (void)m_server.As(&m_properties);
    (void)m_server.As(&m_browse);
    (void)m_server.As(&m_persist);
    m_control->AddServer(m_server.Get());
}

SimulationServerObject::~SimulationServerObject() {
    m_control->RemoveServer(m_server.Get());
}

HRESULT SimulationServerObject::QueryInterface(REFIID iid, void** object) {
    // The out pointer is cleared before any refusal, so a caller that gets E_NOINTERFACE also
    // finds null there.
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // IUnknown bypasses the switch because COM clients need it to compare object identity. The
    // switch acts on queries only: a pointer obtained before an interface was switched off keeps
    // working, as Admit does not look at this switch.
    if (iid != IID_IUnknown && !m_control->IsInterfaceEnabled(iid))
        return E_NOINTERFACE;
    // Refuses what the core did not supply. The methods of these interfaces call through the
    // matching pointer without a null check and rely on this test. IPersist is tested together
    // with IPersistFile because m_persist serves both.
    if ((iid == IOPCItemProperties::kIid && !m_properties) ||
        (iid == IOPCBrowseServerAddressSpace::kIid && !m_browse) ||
        ((iid == IPersistFile::kIid || iid == IPersist::kIid) && !m_persist))
        return E_NOINTERFACE;
    // The answer is a pointer to this wrapper, never to the core, so calls through any interface
    // obtained here still meet the switches.
    return QueryInterfaceAmong<IOPCServer, IOPCCommon, IOPCServerPublicGroups, IOPCItemProperties,
                               IOPCBrowseServerAddressSpace, IPersist, IPersistFile,
                               IConnectionPointContainer>(this, iid, object);
}

// Called at the start of each forwarded method with that method's "<interface>::<method>" name,
// which is the key a test sets a failure under. A misspelt name would still compile, but the
// failure set for the real name would no longer be found.
HRESULT SimulationServerObject::Admit(std::wstring_view call) const {
    try {
        // Waiting comes first so that a failure set or lifted during the pause counts for the
        // calls held up by it.
        m_control->WaitWhileStopped();
        return m_control->CallFailure(call);
    } catch (...) {
        // An exception must not cross a COM method boundary. E_FAIL makes Pass skip the core, so a
        // call whose admission could not be decided is not run.
        return E_FAIL;
    }
}

// --- IOPCServer --------------------------------------------------------------------------

HRESULT SimulationServerObject::AddGroup(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate,
                                         OPCHANDLE hClientGroup, LONG* pTimeBias,
                                         float* pPercentDeadband, DWORD dwLCID,
                                         OPCHANDLE* phServerGroup, DWORD* pRevisedUpdateRate,
                                         REFIID riid, IUnknown** ppUnk) {
    // The group in ppUnk comes straight from the core, so later calls on it do not pass through
    // this object's Admit.
    return Pass(Admit(L"IOPCServer::AddGroup"), [&] {
        return m_server->AddGroup(szName, bActive, dwRequestedUpdateRate, hClientGroup, pTimeBias,
                                  pPercentDeadband, dwLCID, phServerGroup, pRevisedUpdateRate, riid,
                                  ppUnk);
    });
}

HRESULT SimulationServerObject::GetErrorString(HRESULT dwError, LCID dwLocale, LPWSTR* ppString) {
    // IOPCServer and IOPCCommon both have a GetErrorString, and each is admitted under its own
    // name. Failing this one leaves the overload without a locale working. The argument list
    // selects the matching overload on the core.
    return Pass(Admit(L"IOPCServer::GetErrorString"),
                [&] { return m_server->GetErrorString(dwError, dwLocale, ppString); });
}

HRESULT SimulationServerObject::GetGroupByName(LPCWSTR szName, REFIID riid, IUnknown** ppUnk) {
    return Pass(Admit(L"IOPCServer::GetGroupByName"),
                [&] { return m_server->GetGroupByName(szName, riid, ppUnk); });
}

HRESULT SimulationServerObject::GetStatus(OPCSERVERSTATUS** ppServerStatus) {
    // A status poll is held up by a pause like any other call, so a client that uses it to check
    // for life sees the server hang.
    return Pass(Admit(L"IOPCServer::GetStatus"),
                [&] { return m_server->GetStatus(ppServerStatus); });
}

HRESULT SimulationServerObject::RemoveGroup(OPCHANDLE hServerGroup, BOOL bForce) {
    return Pass(Admit(L"IOPCServer::RemoveGroup"),
                [&] { return m_server->RemoveGroup(hServerGroup, bForce); });
}

HRESULT SimulationServerObject::CreateGroupEnumerator(OPCENUMSCOPE dwScope, REFIID riid,
                                                      IUnknown** ppUnk) {
    // Only making the enumerator is admitted here; stepping through it goes to the object the core
    // returned.
    return Pass(Admit(L"IOPCServer::CreateGroupEnumerator"),
                [&] { return m_server->CreateGroupEnumerator(dwScope, riid, ppUnk); });
}

// --- IOPCCommon --------------------------------------------------------------------------

HRESULT SimulationServerObject::SetLocaleID(LCID dwLcid) {
    return Pass(Admit(L"IOPCCommon::SetLocaleID"), [&] { return m_server->SetLocaleID(dwLcid); });
}

HRESULT SimulationServerObject::GetLocaleID(LCID* pdwLcid) {
    return Pass(Admit(L"IOPCCommon::GetLocaleID"), [&] { return m_server->GetLocaleID(pdwLcid); });
}

HRESULT SimulationServerObject::QueryAvailableLocaleIDs(DWORD* pdwCount, LCID** pdwLcid) {
    return Pass(Admit(L"IOPCCommon::QueryAvailableLocaleIDs"),
                [&] { return m_server->QueryAvailableLocaleIDs(pdwCount, pdwLcid); });
}

HRESULT SimulationServerObject::GetErrorString(HRESULT dwError, LPWSTR* ppString) {
    return Pass(Admit(L"IOPCCommon::GetErrorString"),
                [&] { return m_server->GetErrorString(dwError, ppString); });
}

HRESULT SimulationServerObject::SetClientName(LPCWSTR szName) {
    return Pass(Admit(L"IOPCCommon::SetClientName"),
                [&] { return m_server->SetClientName(szName); });
}

// --- IOPCServerPublicGroups ----------------------------------------------------------------

HRESULT SimulationServerObject::GetPublicGroupByName(LPCWSTR szName, REFIID riid,
                                                     IUnknown** ppUnk) {
    return Pass(Admit(L"IOPCServerPublicGroups::GetPublicGroupByName"),
                [&] { return m_server->GetPublicGroupByName(szName, riid, ppUnk); });
}

HRESULT SimulationServerObject::RemovePublicGroup(OPCHANDLE hServerGroup, BOOL bForce) {
    return Pass(Admit(L"IOPCServerPublicGroups::RemovePublicGroup"),
                [&] { return m_server->RemovePublicGroup(hServerGroup, bForce); });
}

// --- IOPCItemProperties -------------------------------------------------------------------

HRESULT SimulationServerObject::QueryAvailableProperties(LPWSTR szItemID, DWORD* pdwCount,
                                                         DWORD** ppPropertyIDs,
                                                         LPWSTR** ppDescriptions,
                                                         VARTYPE** ppvtDataTypes) {
    // m_properties needs no check: QueryInterface hands out IOPCItemProperties only when the
    // constructor obtained it.
    return Pass(Admit(L"IOPCItemProperties::QueryAvailableProperties"), [&] {
        return m_properties->QueryAvailableProperties(szItemID, pdwCount, ppPropertyIDs,
                                                      ppDescriptions, ppvtDataTypes);
    });
}

HRESULT SimulationServerObject::GetItemProperties(LPWSTR szItemID, DWORD dwCount,
                                                  DWORD* pdwPropertyIDs, VARIANT** ppvData,
                                                  HRESULT** ppErrors) {
    return Pass(Admit(L"IOPCItemProperties::GetItemProperties"), [&] {
        return m_properties->GetItemProperties(szItemID, dwCount, pdwPropertyIDs, ppvData,
                                               ppErrors);
    });
}

HRESULT SimulationServerObject::LookupItemIDs(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs,
                                              LPWSTR** ppszNewItemIDs, HRESULT** ppErrors) {
    return Pass(Admit(L"IOPCItemProperties::LookupItemIDs"), [&] {
        return m_properties->LookupItemIDs(szItemID, dwCount, pdwPropertyIDs, ppszNewItemIDs,
                                           ppErrors);
    });
}

// --- IOPCBrowseServerAddressSpace ---------------------------------------------------------

HRESULT SimulationServerObject::QueryOrganization(OPCNAMESPACETYPE* pNameSpaceType) {
    return Pass(Admit(L"IOPCBrowseServerAddressSpace::QueryOrganization"),
                [&] { return m_browse->QueryOrganization(pNameSpaceType); });
}

HRESULT SimulationServerObject::ChangeBrowsePosition(OPCBROWSEDIRECTION dwBrowseDirection,
                                                     LPCWSTR szString) {
    // The browse position belongs to the core. m_browse is one pointer kept for the life of the
    // wrapper, so a move made here applies to later BrowseOPCItemIDs and GetItemID calls on the
    // same object.
    return Pass(Admit(L"IOPCBrowseServerAddressSpace::ChangeBrowsePosition"),
                [&] { return m_browse->ChangeBrowsePosition(dwBrowseDirection, szString); });
}

HRESULT SimulationServerObject::BrowseOPCItemIDs(OPCBROWSETYPE dwBrowseFilterType,
                                                 LPCWSTR szFilterCriteria, VARTYPE vtDataTypeFilter,
                                                 DWORD dwAccessRightsFilter,
                                                 IEnumString** ppIEnumString) {
    return Pass(Admit(L"IOPCBrowseServerAddressSpace::BrowseOPCItemIDs"), [&] {
        return m_browse->BrowseOPCItemIDs(dwBrowseFilterType, szFilterCriteria, vtDataTypeFilter,
                                          dwAccessRightsFilter, ppIEnumString);
    });
}

HRESULT SimulationServerObject::GetItemID(LPWSTR szItemDataID, LPWSTR* szItemID) {
    return Pass(Admit(L"IOPCBrowseServerAddressSpace::GetItemID"),
                [&] { return m_browse->GetItemID(szItemDataID, szItemID); });
}

HRESULT SimulationServerObject::BrowseAccessPaths(LPCWSTR szItemID, IEnumString** ppIEnumString) {
    return Pass(Admit(L"IOPCBrowseServerAddressSpace::BrowseAccessPaths"),
                [&] { return m_browse->BrowseAccessPaths(szItemID, ppIEnumString); });
}

// --- IPersistFile -------------------------------------------------------------------------

HRESULT SimulationServerObject::GetClassID(CLSID* clsid) {
    // The name is that of IPersist, which declares the method, even when the client calls through
    // IPersistFile.
    return Pass(Admit(L"IPersist::GetClassID"), [&] { return m_persist->GetClassID(clsid); });
}

HRESULT SimulationServerObject::IsDirty() {
    // S_FALSE is the regular answer for "unchanged" and is a success code, so callers must compare
    // the result with S_OK instead of testing for failure.
    return Pass(Admit(L"IPersistFile::IsDirty"), [&] { return m_persist->IsDirty(); });
}

HRESULT SimulationServerObject::Load(LPCWSTR fileName, DWORD mode) {
    return Pass(Admit(L"IPersistFile::Load"), [&] { return m_persist->Load(fileName, mode); });
}

HRESULT SimulationServerObject::Save(LPCWSTR fileName, BOOL remember) {
    return Pass(Admit(L"IPersistFile::Save"), [&] { return m_persist->Save(fileName, remember); });
}

HRESULT SimulationServerObject::SaveCompleted(LPCWSTR fileName) {
    return Pass(Admit(L"IPersistFile::SaveCompleted"),
                [&] { return m_persist->SaveCompleted(fileName); });
}

HRESULT SimulationServerObject::GetCurFile(LPWSTR* fileName) {
    return Pass(Admit(L"IPersistFile::GetCurFile"),
                [&] { return m_persist->GetCurFile(fileName); });
}

// --- IConnectionPointContainer ------------------------------------------------------------

HRESULT SimulationServerObject::EnumConnectionPoints(IEnumConnectionPoints** points) {
    return Pass(Admit(L"IConnectionPointContainer::EnumConnectionPoints"),
                [&] { return m_server->EnumConnectionPoints(points); });
}

HRESULT SimulationServerObject::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    // The connection point is the core's, so sinks are registered with the core directly and
    // Advise on the point is not admitted here.
    return Pass(Admit(L"IConnectionPointContainer::FindConnectionPoint"),
                [&] { return m_server->FindConnectionPoint(iid, point); });
}

}  // namespace torvik::sim
