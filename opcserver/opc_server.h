// File: opcserver/opc_server.h
//
// The server object of the OPC DA 1.0a/2.0 server core: one per client connection, created
// by the owner's class factory over its address space. It answers IOPCServer, IOPCCommon,
// IOPCServerPublicGroups, IOPCItemProperties, IOPCBrowseServerAddressSpace, IPersistFile and
// IConnectionPointContainer (with the IOPCShutdown point), and owns the client's groups
// (opc_group.h): releasing the server object ends them. Public groups are public among the
// groups of this server object only.
//
//   auto space = std::make_shared<MyAddressSpace>();
//   ComPtr<OpcServer> server = OpcServer::Create(ServerSettings{}, space);
//   ComPtr<IOPCServer> opc;
//   HRESULT hr = server->QueryInterface(IOPCServer::kIid, opc.ReleaseAndGetVoidAddress());
//   ...
//   server->RequestShutdown(L"Configuration changed");  // tells the client to let go
//
// The settings' fault hooks (ServerSettings) are asked on entry to every interface method and
// in QueryInterface.
//
// Threads: every interface method and RequestShutdown are free-threaded.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "opcserver/address_space.h"
#include "opcserver/detail/admitting_container.h"
#include "opcserver/detail/browser.h"
#include "opcserver/server_settings.h"
#include "platform/com/connection_point.h"
#include "platform/com/persist.h"
#include "platform/com/unknown.h"
#include "platform/opc/opc_server_interfaces.h"

namespace torvik::opcserver {

using com::IUnknown;

class LiveServers;

class OpcServer final : public opc::IOPCServer,
                        public opc::IOPCCommon,
                        public opc::IOPCServerPublicGroups,
                        public opc::IOPCItemProperties,
                        public opc::IOPCBrowseServerAddressSpace,
                        public com::IPersistFile,
                        public detail::AdmittingConnectionPointContainer {
public:
    // A server object over `space`; with `live`, it is listed there while it lives (see
    // ServerHost).
    static com::ComPtr<OpcServer> Create(ServerSettings settings,
                                         std::shared_ptr<IAddressSpace> space,
                                         std::shared_ptr<LiveServers> live = nullptr);

    [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // AddRef unless the object is already being destroyed (its count reached 0).
    bool TryAddRef();

    // IOPCServer
    [[nodiscard]] HRESULT AddGroup(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate,
                                   opc::OPCHANDLE hClientGroup, LONG* pTimeBias,
                                   float* pPercentDeadband, DWORD dwLCID,
                                   opc::OPCHANDLE* phServerGroup, DWORD* pRevisedUpdateRate,
                                   REFIID riid, IUnknown** ppUnk) override;
    [[nodiscard]] HRESULT GetErrorString(HRESULT dwError, LCID dwLocale, LPWSTR* ppString) override;
    [[nodiscard]] HRESULT GetGroupByName(LPCWSTR szName, REFIID riid, IUnknown** ppUnk) override;
    [[nodiscard]] HRESULT GetStatus(opc::OPCSERVERSTATUS** ppServerStatus) override;
    [[nodiscard]] HRESULT RemoveGroup(opc::OPCHANDLE hServerGroup, BOOL bForce) override;
    [[nodiscard]] HRESULT CreateGroupEnumerator(opc::OPCENUMSCOPE dwScope, REFIID riid,
                                                IUnknown** ppUnk) override;

    // IOPCCommon
    [[nodiscard]] HRESULT SetLocaleID(LCID dwLcid) override;
    [[nodiscard]] HRESULT GetLocaleID(LCID* pdwLcid) override;
    [[nodiscard]] HRESULT QueryAvailableLocaleIDs(DWORD* pdwCount, LCID** pdwLcid) override;
    [[nodiscard]] HRESULT GetErrorString(HRESULT dwError, LPWSTR* ppString) override;
    [[nodiscard]] HRESULT SetClientName(LPCWSTR szName) override;

    // IOPCServerPublicGroups
    [[nodiscard]] HRESULT GetPublicGroupByName(LPCWSTR szName, REFIID riid,
                                               IUnknown** ppUnk) override;
    [[nodiscard]] HRESULT RemovePublicGroup(opc::OPCHANDLE hServerGroup, BOOL bForce) override;

    // IOPCItemProperties
    [[nodiscard]] HRESULT QueryAvailableProperties(LPWSTR szItemID, DWORD* pdwCount,
                                                   DWORD** ppPropertyIDs, LPWSTR** ppDescriptions,
                                                   VARTYPE** ppvtDataTypes) override;
    [[nodiscard]] HRESULT GetItemProperties(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs,
                                            VARIANT** ppvData, HRESULT** ppErrors) override;
    [[nodiscard]] HRESULT LookupItemIDs(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs,
                                        LPWSTR** ppszNewItemIDs, HRESULT** ppErrors) override;

    // IOPCBrowseServerAddressSpace
    [[nodiscard]] HRESULT QueryOrganization(opc::OPCNAMESPACETYPE* pNameSpaceType) override;
    [[nodiscard]] HRESULT ChangeBrowsePosition(opc::OPCBROWSEDIRECTION dwBrowseDirection,
                                               LPCWSTR szString) override;
    [[nodiscard]] HRESULT BrowseOPCItemIDs(opc::OPCBROWSETYPE dwBrowseFilterType,
                                           LPCWSTR szFilterCriteria, VARTYPE vtDataTypeFilter,
                                           DWORD dwAccessRightsFilter,
                                           com::IEnumString** ppIEnumString) override;
    [[nodiscard]] HRESULT GetItemID(LPWSTR szItemDataID, LPWSTR* szItemID) override;
    [[nodiscard]] HRESULT BrowseAccessPaths(LPCWSTR szItemID,
                                            com::IEnumString** ppIEnumString) override;

    // IPersistFile: the server keeps no configuration of its own, so it only remembers the
    // file name a client loaded or saved.
    [[nodiscard]] HRESULT GetClassID(com::CLSID* clsid) override;
    [[nodiscard]] HRESULT IsDirty() override;
    [[nodiscard]] HRESULT Load(LPCWSTR fileName, DWORD mode) override;
    [[nodiscard]] HRESULT Save(LPCWSTR fileName, BOOL remember) override;
    [[nodiscard]] HRESULT SaveCompleted(LPCWSTR fileName) override;
    [[nodiscard]] HRESULT GetCurFile(LPWSTR* fileName) override;

    // Calls IOPCShutdown::ShutdownRequest on every advised client sink, on the calling
    // thread; returns how many sinks were called. `reason` may be null.
    std::size_t RequestShutdown(LPCWSTR reason);
    // The name the client gave with SetClientName (empty until then).
    std::wstring ClientName() const;

private:
    OpcServer(ServerSettings settings, std::shared_ptr<IAddressSpace> space,
              std::shared_ptr<LiveServers> live);
    ~OpcServer();

    const detail::ServerCore& Core() const override { return *m_core; }
    bool IsAcceptedLocale(LCID lcid) const;
    LCID Locale() const;
    // GetErrorString's answer, for both interfaces that offer it.
    [[nodiscard]] HRESULT ErrorString(HRESULT error, LCID locale, LPWSTR* text) const;
    [[nodiscard]] HRESULT FindGroup(LPCWSTR name, bool isPublic, REFIID riid, IUnknown** ppUnk);

    // Counted by hand rather than with com::RefCount, for TryAddRef.
    std::atomic<ULONG> m_refs{1};
    const std::shared_ptr<detail::ServerCore> m_core;
    const std::shared_ptr<LiveServers> m_live;
    com::ConnectionPoint m_shutdownPoint;

    detail::Browser m_browser;

    // Guards the members below. A leaf: nothing is called while it is held. Client threads.
    mutable std::mutex m_mutex;
    LCID m_locale;
    std::wstring m_clientName;
    std::wstring m_currentFile;
};

}  // namespace torvik::opcserver
