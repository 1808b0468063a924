// File: servers/sim/simulation_server_object.h
//
// What a client of the simulation server holds: a thin wrapper around the core's server
// object that passes every call through the control's switches first (a pause in answering,
// a chosen failure of a named call, switched-off interfaces) and lists the server with the
// control while it lives, so that shutdown requests reach its clients. Groups are the core's
// own objects, reached through the wrapped AddGroup.
//
// Threads: free-threaded, as the wrapped server.
#pragma once

#include <memory>
#include <string_view>

#include "opcserver/opc_server.h"
#include "platform/com/connection_point.h"
#include "platform/com/persist.h"
#include "platform/com/unknown.h"
#include "platform/opc/opc_server_interfaces.h"
#include "servers/sim/simulation_control.h"

namespace torvik::sim {

using com::BOOL;
using com::CLSID;
using com::IUnknown;
using com::LCID;
using com::LONG;
using com::LPCWSTR;
using com::LPWSTR;
using com::ULONG;
using com::VARIANT;
using com::VARTYPE;

class SimulationServerObject final : public opc::IOPCServer,
                                     public opc::IOPCCommon,
                                     public opc::IOPCServerPublicGroups,
                                     public opc::IOPCItemProperties,
                                     public opc::IOPCBrowseServerAddressSpace,
                                     public com::IPersistFile,
                                     public com::IConnectionPointContainer,
                                     public com::RefCount {
public:
    // Wraps a new core server over `space`; null when out of memory.
    static com::ComPtr<IUnknown> Create(opcserver::ServerSettings settings,
                                        std::shared_ptr<opcserver::IAddressSpace> space,
                                        std::shared_ptr<SimulationControl> control);

    [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(this); }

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
    // IPersistFile
    [[nodiscard]] HRESULT GetClassID(CLSID* clsid) override;
    [[nodiscard]] HRESULT IsDirty() override;
    [[nodiscard]] HRESULT Load(LPCWSTR fileName, DWORD mode) override;
    [[nodiscard]] HRESULT Save(LPCWSTR fileName, BOOL remember) override;
    [[nodiscard]] HRESULT SaveCompleted(LPCWSTR fileName) override;
    [[nodiscard]] HRESULT GetCurFile(LPWSTR* fileName) override;
    // IConnectionPointContainer
    [[nodiscard]] HRESULT EnumConnectionPoints(com::IEnumConnectionPoints** points) override;
    [[nodiscard]] HRESULT FindConnectionPoint(REFIID iid, com::IConnectionPoint** point) override;

private:
    friend class com::RefCount;
    SimulationServerObject(com::ComPtr<opcserver::OpcServer> server,
                           std::shared_ptr<SimulationControl> control);
    ~SimulationServerObject();

    // Waits out a pause and answers the failure chosen for `call` (S_OK for none).
    [[nodiscard]] HRESULT Admit(std::wstring_view call) const;

    const std::shared_ptr<SimulationControl> m_control;
    const com::ComPtr<opcserver::OpcServer> m_server;
    // The wrapped server's other interfaces, looked up once.
    com::ComPtr<opc::IOPCItemProperties> m_properties;
    com::ComPtr<opc::IOPCBrowseServerAddressSpace> m_browse;
    com::ComPtr<com::IPersistFile> m_persist;
};

}  // namespace torvik::sim
