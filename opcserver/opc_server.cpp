/*
 * Implements the COM object an OPC client talks to: groups, server status, locale and error texts,
 * item properties, address space browsing, file persistence and shutdown notices. Client calls
 * other than the IUnknown ones first pass the core's AdmitCall, then check their pointers, then
 * hand the work to the shared ServerCore, its address space or the browser. Methods that may throw
 * turn the exception into an HRESULT, because C++ exceptions must not cross a COM boundary.
 * Strings and arrays returned to the client are task memory which the client then owns. The
 * locale, client name and current file belong to this one object and are guarded by m_mutex.
 */
#include "opcserver/opc_server.h"

#include <algorithm>
#include <utility>

#include "opcserver/detail/exception_guard.h"
#include "opcserver/detail/file_time.h"
#include "opcserver/detail/item_properties.h"
#include "opcserver/detail/server_core.h"
#include "opcserver/detail/task_array.h"
#include "opcserver/error_text.h"
#include "opcserver/live_servers.h"
#include "opcserver/opc_group.h"
#include "platform/com/enumerators.h"
#include "platform/com/task_memory.h"

namespace torvik::opcserver {

using namespace com;
using namespace opc;

namespace {

// Locales every server accepts besides its own list: neutral, system default, user default.
constexpr LCID kNeutralLocale = 0x0000;
constexpr LCID kSystemDefaultLocale = 0x0800;
constexpr LCID kUserDefaultLocale = 0x0400;

// Both ends are allowed, so 0 and 100 pass while 100.5 fails. NaN fails as well, since every
// comparison with it is false.
bool IsValidDeadband(float percent) {
    return percent >= 0.0f && percent <= 100.0f;
}

}  // namespace

// Attach takes over the new object without a further AddRef, so the count the object starts with
// must already stand for the returned pointer.
ComPtr<OpcServer> OpcServer::Create(ServerSettings settings, std::shared_ptr<IAddressSpace> space,
                                    std::shared_ptr<LiveServers> live) {
    return ComPtr<OpcServer>::Attach(
        new OpcServer(std::move(settings), std::move(space), std::move(live)));
}

// The browser and the starting locale are read from m_core, so m_core must stay declared ahead of
// them in the class: members are initialised in declaration order, not in the order written here.
// The first configured locale becomes the starting one, and an empty list gives the neutral
// locale.
OpcServer::OpcServer(ServerSettings settings, std::shared_ptr<IAddressSpace> space,
                     std::shared_ptr<LiveServers> live)
    : m_core(std::make_shared<detail::ServerCore>(std::move(settings), std::move(space))),
      m_live(std::move(live)),
      m_shutdownPoint(*this, IOPCShutdown::kIid),
      m_browser(m_core->Space()),
      m_locale(m_core->Settings().locales.empty() ? kNeutralLocale
                                                  : m_core->Settings().locales.front()) {
    AddConnectionPoint(m_shutdownPoint);
    // Registration comes last, so that whoever finds the server through the live list meets a
    // fully built object. The list is optional and may be null.
    if (m_live)
        m_live->Add(this);
}

// Leaves the live list before anything is torn down, so the list no longer leads to this object
// while its groups and shutdown sinks are being dropped.
OpcServer::~OpcServer() {
    if (m_live)
        m_live->Remove(this);
    m_core->RemoveAllGroups();
    m_shutdownPoint.DisconnectAll();
}

ULONG OpcServer::AddRef() {
    // fetch_add yields the count before the increment, hence the extra 1. Relaxed order is enough
    // because the caller already holds a reference that keeps the object alive.
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The acquire-release order makes writes done under other references visible to the thread that
// runs the destructor. The result is kept in a local because no member may be touched after the
// delete.
ULONG OpcServer::Release() {
    const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

// Takes a reference only while the object is still alive, for code that holds a bare pointer. A
// count of zero means Release has already started the deletion, and a plain AddRef would hand out
// a dying object.
bool OpcServer::TryAddRef() {
    ULONG count = m_refs.load(std::memory_order_relaxed);
    // A failed exchange, spurious or caused by another thread, reloads count, so each round tests
    // the latest value for zero again. With count 2 the exchange stores 3; if the last references
    // go meanwhile, the loop ends and false is returned.
    while (count != 0)
        if (m_refs.compare_exchange_weak(count, count + 1, std::memory_order_acquire))
            return true;
    return false;
}

HRESULT OpcServer::QueryInterface(REFIID iid, void** object) {
    return detail::QueryOfferedInterface<IOPCServer, IOPCCommon, IOPCServerPublicGroups,
                                         IOPCItemProperties, IOPCBrowseServerAddressSpace, IPersist,
                                         IPersistFile, IConnectionPointContainer>(*m_core, this,
                                                                                  iid, object);
}

// --- IOPCServer --------------------------------------------------------------------------

HRESULT OpcServer::AddGroup(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate,
                            OPCHANDLE hClientGroup, LONG* pTimeBias, float* pPercentDeadband,
                            DWORD dwLCID, OPCHANDLE* phServerGroup, DWORD* pRevisedUpdateRate,
                            REFIID riid, IUnknown** ppUnk) try {
    // Admission is tested before the arguments, so a refused call gets the refusal code even when
    // its pointers are bad.
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCServer::AddGroup"));
    if (phServerGroup == nullptr || pRevisedUpdateRate == nullptr || ppUnk == nullptr)
        return E_INVALIDARG;
    *ppUnk = nullptr;
    // A null deadband pointer means the client left it out; it passes here and becomes 0 below.
    if (pPercentDeadband != nullptr && !IsValidDeadband(*pPercentDeadband))
        return E_INVALIDARG;
    GroupState state;
    state.name = szName != nullptr ? szName : L"";
    state.active = bActive != FALSE;
    state.updateRate = m_core->ReviseUpdateRate(dwRequestedUpdateRate);
    state.clientHandle = hClientGroup;
    state.timeBias = pTimeBias != nullptr ? *pTimeBias : 0;
    state.deadband = pPercentDeadband != nullptr ? *pPercentDeadband : 0.0f;
    state.lcid = dwLCID;
    // Saved now because state is moved into the core by the next call and must not be read
    // afterwards.
    const DWORD revisedRate = state.updateRate;
    ComPtr<OpcGroup> group;
    TORVIK_RETURN_IF_FAILED(m_core->AddGroup(std::move(state), &group));
    const OPCHANDLE serverHandle = group->ServerHandle();
    // QueryInterface gives the client its own reference, so the local one can lapse at the end of
    // the method.
    const HRESULT hr = group->QueryInterface(riid, reinterpret_cast<void**>(ppUnk));
    // The group already exists in the core at this point, so an unsupported riid has to undo the
    // creation; otherwise a group would remain whose handle the client never received. The local
    // reference is dropped first, then the private group is removed by force.
    if (FAILED(hr)) {
        group.Reset();
        (void)m_core->RemoveGroup(serverHandle, true, false);
        return hr;
    }
    *phServerGroup = serverHandle;
    *pRevisedUpdateRate = revisedRate;
    // Tells the client its rate was changed. If 10 is requested and the core settles on 100, the
    // call still succeeds, returns 100 in pRevisedUpdateRate and reports OPC_S_UNSUPPORTEDRATE.
    return revisedRate != dwRequestedUpdateRate ? OPC_S_UNSUPPORTEDRATE : S_OK;
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

HRESULT OpcServer::GetErrorString(HRESULT dwError, LCID dwLocale, LPWSTR* ppString) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCServer::GetErrorString"));
    return ErrorString(dwError, dwLocale, ppString);
}

// Shared by both GetErrorString overloads, which do the admission themselves. The locale is only
// checked for acceptance; the text is looked up by error code alone, so it is the same for every
// accepted locale.
HRESULT OpcServer::ErrorString(HRESULT dwError, LCID dwLocale, LPWSTR* ppString) const {
    if (ppString == nullptr)
        return E_INVALIDARG;
    *ppString = nullptr;
    if (!IsAcceptedLocale(dwLocale))
        return E_INVALIDARG;
    const std::optional<std::wstring> text = ErrorText(dwError);
    // A code without a known text counts as a bad argument, and the output stays null.
    if (!text)
        return E_INVALIDARG;
    *ppString = CoTaskMemStrDup(*text);
    return *ppString != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Common path for private and public lookup; the callers have already done the admission. An
// unknown name gives E_INVALIDARG with a null output, while an unsupported riid gives the error
// from QueryInterface.
HRESULT OpcServer::FindGroup(LPCWSTR name, bool isPublic, REFIID riid, IUnknown** ppUnk) try {
    if (name == nullptr || ppUnk == nullptr)
        return E_INVALIDARG;
    *ppUnk = nullptr;
    const ComPtr<OpcGroup> group = m_core->FindGroupByName(name, isPublic);
    if (!group)
        return E_INVALIDARG;
    return group->QueryInterface(riid, reinterpret_cast<void**>(ppUnk));
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

HRESULT OpcServer::GetGroupByName(LPCWSTR szName, REFIID riid, IUnknown** ppUnk) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCServer::GetGroupByName"));
    return FindGroup(szName, false, riid, ppUnk);
}

HRESULT OpcServer::GetStatus(OPCSERVERSTATUS** ppServerStatus) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCServer::GetStatus"));
    if (ppServerStatus == nullptr)
        return E_INVALIDARG;
    *ppServerStatus = nullptr;
    const ServerSettings& settings = m_core->Settings();
    detail::TaskArray<OPCSERVERSTATUS> status(1);
    if (!status)
        return E_OUTOFMEMORY;
    // This string is the only allocation inside the block and comes first. If it fails, no other
    // string needs freeing; once it succeeds, nothing further can fail before the block is handed
    // over.
    status[0].szVendorInfo = CoTaskMemStrDup(settings.vendorInfo);
    if (status[0].szVendorInfo == nullptr)
        return E_OUTOFMEMORY;
    status[0].ftStartTime = m_core->StartTime();
    status[0].ftCurrentTime = detail::FileTimeNow();
    status[0].ftLastUpdateTime = m_core->LastUpdateTime();
    status[0].dwServerState = OPC_STATUS_RUNNING;
    status[0].dwGroupCount = m_core->GroupCount();
    status[0].dwBandWidth = 0xFFFFFFFF;  // not measured
    status[0].wMajorVersion = settings.majorVersion;
    status[0].wMinorVersion = settings.minorVersion;
    status[0].wBuildNumber = settings.buildNumber;
    *ppServerStatus = status.Detach();
    return S_OK;
}

HRESULT OpcServer::RemoveGroup(OPCHANDLE hServerGroup, BOOL bForce) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCServer::RemoveGroup"));
    // The last argument picks the kind of group: false here for private ones, true in
    // RemovePublicGroup.
    return m_core->RemoveGroup(hServerGroup, bForce != FALSE, false);
}

HRESULT OpcServer::CreateGroupEnumerator(OPCENUMSCOPE dwScope, REFIID riid, IUnknown** ppUnk) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCServer::CreateGroupEnumerator"));
    if (ppUnk == nullptr)
        return E_INVALIDARG;
    *ppUnk = nullptr;
    // The range test relies on the scope constants being consecutive, with the two named ones as
    // lowest and highest.
    if (dwScope < OPC_ENUM_PRIVATE_CONNECTIONS || dwScope > OPC_ENUM_ALL)
        return E_INVALIDARG;
    // The vector holds a reference to each group, so the groups stay valid while the enumerator is
    // built even if another client call removes one.
    const std::vector<ComPtr<OpcGroup>> groups = m_core->Groups(dwScope);
    // Stands unless riid is one of the two enumerator interfaces below, in which case the output
    // remains null.
    HRESULT hr = E_NOINTERFACE;
    if (riid == IID_IEnumString) {
        std::vector<std::wstring> names;
        for (const ComPtr<OpcGroup>& group : groups)
            names.push_back(m_core->GroupName(*group));
        hr = MakeStringEnumerator(std::move(names))
                 ->QueryInterface(riid, reinterpret_cast<void**>(ppUnk));
    } else if (riid == IID_IEnumUnknown) {
        std::vector<ComPtr<IUnknown>> objects;
        // The cast names one interface as the route to IUnknown, since a class that inherits
        // several COM interfaces has several IUnknown bases.
        for (const ComPtr<OpcGroup>& group : groups)
            objects.emplace_back(static_cast<IOPCGroupStateMgt*>(group.Get()));
        hr = MakeUnknownEnumerator(std::move(objects))
                 ->QueryInterface(riid, reinterpret_cast<void**>(ppUnk));
    }
    if (FAILED(hr))
        return hr;
    // With no groups the client still receives a valid, empty enumerator; S_FALSE only says there
    // is nothing in it.
    return groups.empty() ? S_FALSE : S_OK;
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

// --- IOPCCommon --------------------------------------------------------------------------

bool OpcServer::IsAcceptedLocale(LCID lcid) const {
    const std::vector<LCID>& own = m_core->Settings().locales;
    return lcid == kNeutralLocale || lcid == kSystemDefaultLocale || lcid == kUserDefaultLocale ||
           std::find(own.begin(), own.end(), lcid) != own.end();
}

HRESULT OpcServer::SetLocaleID(LCID dwLcid) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCCommon::SetLocaleID"));
    if (!IsAcceptedLocale(dwLcid))
        return E_INVALIDARG;
    std::lock_guard lock(m_mutex);
    // The locale set here is the one used by the GetErrorString overload without a locale
    // argument. The other overload ignores it.
    m_locale = dwLcid;
    return S_OK;
}

HRESULT OpcServer::GetLocaleID(LCID* pdwLcid) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCCommon::GetLocaleID"));
    if (pdwLcid == nullptr)
        return E_INVALIDARG;
    *pdwLcid = Locale();
    return S_OK;
}

// Takes m_mutex itself, so it must not be called by code that already holds that lock.
LCID OpcServer::Locale() const {
    std::lock_guard lock(m_mutex);
    return m_locale;
}

HRESULT OpcServer::QueryAvailableLocaleIDs(DWORD* pdwCount, LCID** pdwLcid) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCCommon::QueryAvailableLocaleIDs"));
    if (pdwCount == nullptr || pdwLcid == nullptr)
        return E_INVALIDARG;
    // Lists the configured locales only. With a list holding just 0x0409 the count is 1, although
    // IsAcceptedLocale also admits the three built-in ones.
    const std::vector<LCID>& own = m_core->Settings().locales;
    detail::TaskArray<LCID> locales(own.size());
    if (!locales)
        return E_OUTOFMEMORY;
    std::copy(own.begin(), own.end(), locales.Get());
    *pdwCount = static_cast<DWORD>(own.size());
    *pdwLcid = locales.Detach();
    return S_OK;
}

HRESULT OpcServer::GetErrorString(HRESULT dwError, LPWSTR* ppString) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCCommon::GetErrorString"));
    return ErrorString(dwError, Locale(), ppString);
}

HRESULT OpcServer::SetClientName(LPCWSTR szName) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCCommon::SetClientName"));
    if (szName == nullptr)
        return E_INVALIDARG;
    // Copying the name may throw. The lock is a local of the try block, so it is released before
    // the handler runs.
    std::lock_guard lock(m_mutex);
    m_clientName = szName;
    return S_OK;
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

std::wstring OpcServer::ClientName() const {
    std::lock_guard lock(m_mutex);
    return m_clientName;
}

// --- IOPCServerPublicGroups --------------------------------------------------------------

HRESULT OpcServer::GetPublicGroupByName(LPCWSTR szName, REFIID riid, IUnknown** ppUnk) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCServerPublicGroups::GetPublicGroupByName"));
    return FindGroup(szName, true, riid, ppUnk);
}

HRESULT OpcServer::RemovePublicGroup(OPCHANDLE hServerGroup, BOOL bForce) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCServerPublicGroups::RemovePublicGroup"));
    return m_core->RemoveGroup(hServerGroup, bForce != FALSE, true);
}

// --- IOPCItemProperties -----------------------------------------------------------------

HRESULT OpcServer::QueryAvailableProperties(LPWSTR szItemID, DWORD* pdwCount, DWORD** ppPropertyIDs,
                                            LPWSTR** ppDescriptions, VARTYPE** ppvtDataTypes) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCItemProperties::QueryAvailableProperties"));
    if (szItemID == nullptr || pdwCount == nullptr || ppPropertyIDs == nullptr ||
        ppDescriptions == nullptr || ppvtDataTypes == nullptr)
        return E_INVALIDARG;
    ItemDescription item;
    // An unknown item fails the whole call here, before any output is written.
    TORVIK_RETURN_IF_FAILED(m_core->Space().FindItem(szItemID, L"", &item));
    const std::vector<detail::PropertyInfo> list = detail::AvailableProperties(item);
    detail::TaskArray<DWORD> ids(list.size());
    detail::TaskArray<LPWSTR> descriptions(list.size());
    detail::TaskArray<VARTYPE> types(list.size());
    if (!ids || !descriptions || !types)
        return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < list.size(); ++i) {
        ids[i] = list[i].id;
        types[i] = list[i].type;
        descriptions[i] = CoTaskMemStrDup(list[i].description);
        // The array wrapper frees its own block but not the strings its entries point to, so those
        // are freed by hand. If the copy for index 2 fails, entries 0 and 1 are released and index
        // 2 is null.
        if (descriptions[i] == nullptr) {
            for (std::size_t j = 0; j < i; ++j)
                CoTaskMemFree(descriptions[j]);
            return E_OUTOFMEMORY;
        }
    }
    *pdwCount = static_cast<DWORD>(list.size());
    *ppPropertyIDs = ids.Detach();
    *ppDescriptions = descriptions.Detach();
    *ppvtDataTypes = types.Detach();
    return S_OK;
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

HRESULT OpcServer::GetItemProperties(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs,
                                     VARIANT** ppvData, HRESULT** ppErrors) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCItemProperties::GetItemProperties"));
    if (szItemID == nullptr || dwCount == 0 || pdwPropertyIDs == nullptr || ppvData == nullptr ||
        ppErrors == nullptr)
        return E_INVALIDARG;
    ItemDescription item;
    TORVIK_RETURN_IF_FAILED(m_core->Space().FindItem(szItemID, L"", &item));
    detail::TaskArray<VARIANT> values(dwCount);
    detail::TaskArray<HRESULT> errors(dwCount);
    if (!values || !errors)
        return E_OUTOFMEMORY;
    // One property failing does not fail the call. Asked for three properties of which the second
    // is refused, the client gets both arrays, an error in slot 1 and S_FALSE overall. Any code
    // other than S_OK counts, even a success code.
    bool allGood = true;
    for (DWORD i = 0; i < dwCount; ++i) {
        Variant value;
        errors[i] = detail::PropertyValue(
            m_core->Space(), item, m_core->Settings().fastestUpdateRate, pdwPropertyIDs[i], &value);
        // Passes ownership of the contents to the raw array element, so the local Variant does not
        // clear them when it goes out of scope at the end of the round.
        value.Detach(&values[i]);
        allGood = allGood && errors[i] == S_OK;
    }
    *ppvData = values.Detach();
    *ppErrors = errors.Detach();
    return allGood ? S_OK : S_FALSE;
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

HRESULT OpcServer::LookupItemIDs(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs,
                                 LPWSTR** ppszNewItemIDs, HRESULT** ppErrors) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCItemProperties::LookupItemIDs"));
    if (szItemID == nullptr || dwCount == 0 || pdwPropertyIDs == nullptr ||
        ppszNewItemIDs == nullptr || ppErrors == nullptr)
        return E_INVALIDARG;
    ItemDescription item;
    TORVIK_RETURN_IF_FAILED(m_core->Space().FindItem(szItemID, L"", &item));
    detail::TaskArray<LPWSTR> ids(dwCount);
    detail::TaskArray<HRESULT> errors(dwCount);
    if (!ids || !errors)
        return E_OUTOFMEMORY;
    // Since every entry is refused, the result is S_FALSE in all cases that get this far, and the
    // client must read the error array.
    for (DWORD i = 0; i < dwCount; ++i)
        errors[i] = OPC_E_INVALID_PID;  // no property is an item
    *ppszNewItemIDs = ids.Detach();
    *ppErrors = errors.Detach();
    return S_FALSE;
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

// --- IOPCBrowseServerAddressSpace --------------------------------------------------------

HRESULT OpcServer::QueryOrganization(OPCNAMESPACETYPE* pNameSpaceType) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCBrowseServerAddressSpace::QueryOrganization"));
    if (pNameSpaceType == nullptr)
        return E_INVALIDARG;
    *pNameSpaceType = m_browser.Organization();
    return S_OK;
}

HRESULT OpcServer::ChangeBrowsePosition(OPCBROWSEDIRECTION dwBrowseDirection,
                                        LPCWSTR szString) try {
    TORVIK_RETURN_IF_FAILED(
        m_core->AdmitCall(L"IOPCBrowseServerAddressSpace::ChangeBrowsePosition"));
    // This object stores no browse position of its own; whatever the move changes lives in
    // m_browser and affects later browse calls. A null string is passed on as an empty one.
    return m_browser.ChangePosition(dwBrowseDirection, szString != nullptr ? szString : L"");
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

HRESULT OpcServer::BrowseOPCItemIDs(OPCBROWSETYPE dwBrowseFilterType, LPCWSTR szFilterCriteria,
                                    VARTYPE vtDataTypeFilter, DWORD dwAccessRightsFilter,
                                    IEnumString** ppIEnumString) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCBrowseServerAddressSpace::BrowseOPCItemIDs"));
    if (ppIEnumString == nullptr)
        return E_INVALIDARG;
    *ppIEnumString = nullptr;
    std::vector<std::wstring> names;
    // On failure the output has already been set to null, so the client never sees a stale
    // pointer.
    TORVIK_RETURN_IF_FAILED(m_browser.Browse(dwBrowseFilterType,
                                             szFilterCriteria != nullptr ? szFilterCriteria : L"",
                                             vtDataTypeFilter, dwAccessRightsFilter, &names));
    // Must be read before the names are moved into the enumerator, because a moved-from vector
    // tells nothing reliable about its former content. An empty result still yields an enumerator,
    // with S_FALSE.
    const bool none = names.empty();
    *ppIEnumString = MakeStringEnumerator(std::move(names)).Detach();
    return none ? S_FALSE : S_OK;
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

HRESULT OpcServer::GetItemID(LPWSTR szItemDataID, LPWSTR* szItemID) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCBrowseServerAddressSpace::GetItemID"));
    if (szItemDataID == nullptr || szItemID == nullptr)
        return E_INVALIDARG;
    *szItemID = nullptr;
    std::wstring itemId;
    // Asks the browser rather than the address space, since translating a browse name into an item
    // id is the browser's task.
    TORVIK_RETURN_IF_FAILED(m_browser.ItemId(szItemDataID, &itemId));
    *szItemID = CoTaskMemStrDup(itemId);
    return *szItemID != nullptr ? S_OK : E_OUTOFMEMORY;
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

HRESULT OpcServer::BrowseAccessPaths(LPCWSTR szItemID, IEnumString** ppIEnumString) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IOPCBrowseServerAddressSpace::BrowseAccessPaths"));
    if (szItemID == nullptr || ppIEnumString == nullptr)
        return E_INVALIDARG;
    // Goes straight to the address space with the item id, so the browse position plays no part.
    std::vector<std::wstring> paths = m_core->Space().AccessPaths(szItemID);
    const bool none = paths.empty();
    *ppIEnumString = MakeStringEnumerator(std::move(paths)).Detach();
    return none ? S_FALSE : S_OK;
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

// --- IPersistFile ------------------------------------------------------------------------

HRESULT OpcServer::GetClassID(CLSID* clsid) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IPersist::GetClassID"));
    if (clsid == nullptr)
        return E_INVALIDARG;
    *clsid = m_core->Settings().clsid;
    return S_OK;
}

HRESULT OpcServer::IsDirty() {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IPersistFile::IsDirty"));
    // By COM convention S_FALSE means there are no unsaved changes, so a client has no reason to
    // ask for a save.
    return S_FALSE;
}

HRESULT OpcServer::Load(LPCWSTR fileName, DWORD mode) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IPersistFile::Load"));
    (void)mode;
    if (fileName == nullptr)
        return E_INVALIDARG;
    // Only the name is recorded, for GetCurFile and Save; no file is opened, and mode has no
    // effect.
    std::lock_guard lock(m_mutex);
    m_currentFile = fileName;
    return S_OK;
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

HRESULT OpcServer::Save(LPCWSTR fileName, BOOL remember) try {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IPersistFile::Save"));
    std::lock_guard lock(m_mutex);
    // A null name refers to the current file, so it is refused when no name has been recorded yet.
    if (fileName == nullptr && m_currentFile.empty())
        return E_INVALIDARG;
    // The current name changes only when a name is given and remember is set. After Load of "a", a
    // Save to "b" with remember FALSE leaves "a" in place.
    if (fileName != nullptr && remember != FALSE)
        m_currentFile = fileName;
    return S_OK;
} catch (...) {
    return detail::CurrentExceptionToHresult();
}

HRESULT OpcServer::SaveCompleted(LPCWSTR) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IPersistFile::SaveCompleted"));
    return S_OK;
}

HRESULT OpcServer::GetCurFile(LPWSTR* fileName) {
    TORVIK_RETURN_IF_FAILED(m_core->AdmitCall(L"IPersistFile::GetCurFile"));
    if (fileName == nullptr)
        return E_INVALIDARG;
    // Held over both the copy and the later empty test, so the returned string and the result code
    // describe the same name. With no current file the client gets an empty string and S_FALSE.
    std::lock_guard lock(m_mutex);
    *fileName = CoTaskMemStrDup(m_currentFile);
    if (*fileName == nullptr)
        return E_OUTOFMEMORY;
    return m_currentFile.empty() ? S_FALSE : S_OK;
}

// --- shutdown ----------------------------------------------------------------------------

std::size_t OpcServer::RequestShutdown(LPCWSTR reason) {
    // A list of its own with counted references, so a client that disconnects during its
    // ShutdownRequest neither disturbs the loop nor frees a sink still to be called.
    std::vector<ComPtr<IOPCShutdown>> sinks;
    try {
        sinks = m_shutdownPoint.SinksAs<IOPCShutdown>();
    } catch (const std::bad_alloc&) {
        return 0;  // no memory to list the clients: nobody could be told
    }
    for (const ComPtr<IOPCShutdown>& sink : sinks) {
        // A client that fails the call has still been told; nothing more to do for it.
        (void)sink->ShutdownRequest(reason);
    }
    return sinks.size();
}

}  // namespace torvik::opcserver
