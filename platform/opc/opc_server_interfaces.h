// File: platform/opc/opc_server_interfaces.h
//
// The interfaces of an OPC DA server object: IOPCServer (groups and status), IOPCCommon
// (locale, error texts, client name), IOPCShutdown (the client's sink for the server's
// shutdown request, through the server's IConnectionPointContainer), IOPCItemProperties,
// IOPCBrowseServerAddressSpace and IOPCServerPublicGroups. Method lists and parameter orders
// are the published ones; out-arrays and out-strings are task memory the caller frees.
//
//   OPCHANDLE serverGroup = 0;
//   DWORD revisedRate = 0;
//   ComPtr<IUnknown> group;
//   HRESULT hr = server->AddGroup(L"Fast", TRUE, 250, clientHandle, nullptr, nullptr, 1033,
//                                 &serverGroup, &revisedRate, IID_IUnknown,
//                                 group.ReleaseAndGetAddressOf());
#pragma once

#include "platform/com/enumerators.h"
#include "platform/com/unknown.h"
#include "platform/opc/opc_types.h"

namespace torvik::opc {

using com::HRESULT;
using com::IEnumString;
using com::IID;
using com::IUnknown;
using com::LCID;
using com::LPCWSTR;
using com::REFIID;

class IOPCServer : public IUnknown {
public:
    static constexpr IID kIid{
        0x39C13A4D, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};

    // Creates a private group. A null or empty name lets the server choose a unique one;
    // OPC_E_DUPLICATENAME for a name in use. pTimeBias and pPercentDeadband may be null (the
    // server's defaults). The rate actually used comes back in pRevisedUpdateRate, with
    // OPC_S_UNSUPPORTEDRATE when it differs from the request.
    [[nodiscard]] virtual HRESULT AddGroup(LPCWSTR szName, BOOL bActive,
                                           DWORD dwRequestedUpdateRate, OPCHANDLE hClientGroup,
                                           LONG* pTimeBias, float* pPercentDeadband, DWORD dwLCID,
                                           OPCHANDLE* phServerGroup, DWORD* pRevisedUpdateRate,
                                           REFIID riid, IUnknown** ppUnk) = 0;
    // The text of an error code in the locale; E_INVALIDARG for a code the server cannot name.
    [[nodiscard]] virtual HRESULT GetErrorString(HRESULT dwError, LCID dwLocale,
                                                 LPWSTR* ppString) = 0;
    // A private group of this client by name.
    [[nodiscard]] virtual HRESULT GetGroupByName(LPCWSTR szName, REFIID riid, IUnknown** ppUnk) = 0;
    // The server's status; the structure and its vendor text are task memory.
    [[nodiscard]] virtual HRESULT GetStatus(OPCSERVERSTATUS** ppServerStatus) = 0;
    // Deletes a group. OPC_S_INUSE when references remain and bForce is FALSE: the group goes
    // when the last reference is released.
    [[nodiscard]] virtual HRESULT RemoveGroup(OPCHANDLE hServerGroup, BOOL bForce) = 0;
    // An IEnumString of group names or an IEnumUnknown of group objects (by riid); S_FALSE with
    // an empty enumerator when no group is in scope.
    [[nodiscard]] virtual HRESULT CreateGroupEnumerator(OPCENUMSCOPE dwScope, REFIID riid,
                                                        IUnknown** ppUnk) = 0;

protected:
    ~IOPCServer() = default;
};

class IOPCCommon : public IUnknown {
public:
    static constexpr IID kIid{
        0xF31DFDE2, 0x07B6, 0x11D2, {0xB2, 0xD8, 0x00, 0x60, 0x08, 0x3B, 0xA1, 0xFB}};

    [[nodiscard]] virtual HRESULT SetLocaleID(LCID dwLcid) = 0;
    [[nodiscard]] virtual HRESULT GetLocaleID(LCID* pdwLcid) = 0;
    [[nodiscard]] virtual HRESULT QueryAvailableLocaleIDs(DWORD* pdwCount, LCID** pdwLcid) = 0;
    // The text of an error code in the locale set with SetLocaleID.
    [[nodiscard]] virtual HRESULT GetErrorString(HRESULT dwError, LPWSTR* ppString) = 0;
    [[nodiscard]] virtual HRESULT SetClientName(LPCWSTR szName) = 0;

protected:
    ~IOPCCommon() = default;
};

// Implemented by the client; the server calls it before it goes away. szReason may be null.
class IOPCShutdown : public IUnknown {
public:
    static constexpr IID kIid{
        0xF31DFDE1, 0x07B6, 0x11D2, {0xB2, 0xD8, 0x00, 0x60, 0x08, 0x3B, 0xA1, 0xFB}};

    [[nodiscard]] virtual HRESULT ShutdownRequest(LPCWSTR szReason) = 0;

protected:
    ~IOPCShutdown() = default;
};

class IOPCItemProperties : public IUnknown {
public:
    static constexpr IID kIid{
        0x39C13A72, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};

    // The property ids of an item with their descriptions and data types (three arrays of
    // *pdwCount entries); OPC_E_UNKNOWNITEMID or OPC_E_INVALIDITEMID for a bad item.
    [[nodiscard]] virtual HRESULT QueryAvailableProperties(LPWSTR szItemID, DWORD* pdwCount,
                                                           DWORD** ppPropertyIDs,
                                                           LPWSTR** ppDescriptions,
                                                           VARTYPE** ppvtDataTypes) = 0;
    // The values of the given properties; S_FALSE when some failed (OPC_E_INVALID_PID each).
    [[nodiscard]] virtual HRESULT GetItemProperties(LPWSTR szItemID, DWORD dwCount,
                                                    DWORD* pdwPropertyIDs, VARIANT** ppvData,
                                                    HRESULT** ppErrors) = 0;
    // The item ids under which the given properties can be read as items of their own.
    [[nodiscard]] virtual HRESULT LookupItemIDs(LPWSTR szItemID, DWORD dwCount,
                                                DWORD* pdwPropertyIDs, LPWSTR** ppszNewItemIDs,
                                                HRESULT** ppErrors) = 0;

protected:
    ~IOPCItemProperties() = default;
};

// Browses the server's item ids. The browse position belongs to the server object (one per
// client); it starts at the root.
class IOPCBrowseServerAddressSpace : public IUnknown {
public:
    static constexpr IID kIid{
        0x39C13A4F, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};

    [[nodiscard]] virtual HRESULT QueryOrganization(OPCNAMESPACETYPE* pNameSpaceType) = 0;
    // Up one level (szString ignored), down into the branch szString, or to the fully qualified
    // branch szString (an empty one is the root). E_FAIL when there is nowhere to go.
    [[nodiscard]] virtual HRESULT ChangeBrowsePosition(OPCBROWSEDIRECTION dwBrowseDirection,
                                                       LPCWSTR szString) = 0;
    // Branch names, leaf names or (flat) all fully qualified item ids below the position,
    // matching the filter pattern, data type (VT_EMPTY any) and access rights (0 any).
    // S_FALSE with an empty enumerator when nothing matches.
    [[nodiscard]] virtual HRESULT BrowseOPCItemIDs(OPCBROWSETYPE dwBrowseFilterType,
                                                   LPCWSTR szFilterCriteria,
                                                   VARTYPE vtDataTypeFilter,
                                                   DWORD dwAccessRightsFilter,
                                                   IEnumString** ppIEnumString) = 0;
    // The fully qualified item id of a name returned by BrowseOPCItemIDs at this position.
    [[nodiscard]] virtual HRESULT GetItemID(LPWSTR szItemDataID, LPWSTR* szItemID) = 0;
    [[nodiscard]] virtual HRESULT BrowseAccessPaths(LPCWSTR szItemID,
                                                    IEnumString** ppIEnumString) = 0;

protected:
    ~IOPCBrowseServerAddressSpace() = default;
};

class IOPCServerPublicGroups : public IUnknown {
public:
    static constexpr IID kIid{
        0x39C13A4E, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};

    [[nodiscard]] virtual HRESULT GetPublicGroupByName(LPCWSTR szName, REFIID riid,
                                                       IUnknown** ppUnk) = 0;
    [[nodiscard]] virtual HRESULT RemovePublicGroup(OPCHANDLE hServerGroup, BOOL bForce) = 0;

protected:
    ~IOPCServerPublicGroups() = default;
};

inline constexpr const IID& IID_IOPCServer = IOPCServer::kIid;
inline constexpr const IID& IID_IOPCCommon = IOPCCommon::kIid;
inline constexpr const IID& IID_IOPCShutdown = IOPCShutdown::kIid;
inline constexpr const IID& IID_IOPCItemProperties = IOPCItemProperties::kIid;
inline constexpr const IID& IID_IOPCBrowseServerAddressSpace = IOPCBrowseServerAddressSpace::kIid;
inline constexpr const IID& IID_IOPCServerPublicGroups = IOPCServerPublicGroups::kIid;

}  // namespace torvik::opc
