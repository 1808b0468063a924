// File: platform/opc/opc_group_interfaces.h
//
// The interfaces of an OPC DA group object: its state (IOPCGroupStateMgt,
// IOPCPublicGroupStateMgt), its items (IOPCItemMgt, IEnumOPCItemAttributes), and reads and
// writes: synchronous (IOPCSyncIO), asynchronous 1.0 (IOPCAsyncIO, results as data streams
// through the group's IDataObject) and asynchronous 2.0 (IOPCAsyncIO2, results through the
// client's IOPCDataCallback on the group's IConnectionPointContainer).
//
// Calls on many items take parallel arrays of dwCount entries and return an error array of
// the same length in task memory (*ppErrors): S_OK when every item succeeded, S_FALSE when
// some failed (their own error says why). A failing call returns no arrays.
#pragma once

#include "platform/com/unknown.h"
#include "platform/opc/opc_types.h"

namespace torvik::opc {

using com::HRESULT;
using com::IID;
using com::IUnknown;
using com::LPCWSTR;
using com::REFIID;
using com::ULONG;

class IOPCGroupStateMgt : public IUnknown {
public:
    static constexpr IID kIid{
        0x39C13A50, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};

    // All out-parameters are required; *ppName is task memory.
    [[nodiscard]] virtual HRESULT GetState(DWORD* pUpdateRate, BOOL* pActive, LPWSTR* ppName,
                                           LONG* pTimeBias, float* pPercentDeadband, DWORD* pLCID,
                                           OPCHANDLE* phClientGroup, OPCHANDLE* phServerGroup) = 0;
    // Changes what is given (null leaves it). pRevisedUpdateRate is required.
    [[nodiscard]] virtual HRESULT SetState(DWORD* pRequestedUpdateRate, DWORD* pRevisedUpdateRate,
                                           BOOL* pActive, LONG* pTimeBias, float* pPercentDeadband,
                                           DWORD* pLCID, OPCHANDLE* phClientGroup) = 0;
    // OPC_E_DUPLICATENAME when another group of the client has the name.
    [[nodiscard]] virtual HRESULT SetName(LPCWSTR szName) = 0;
    // A new private, inactive group with the same items and settings; a null or empty name
    // lets the server choose. The clone's client handle is the source's until changed.
    [[nodiscard]] virtual HRESULT CloneGroup(LPCWSTR szName, REFIID riid, IUnknown** ppUnk) = 0;

protected:
    ~IOPCGroupStateMgt() = default;
};

class IOPCPublicGroupStateMgt : public IUnknown {
public:
    static constexpr IID kIid{
        0x39C13A51, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};

    [[nodiscard]] virtual HRESULT GetState(BOOL* pPublic) = 0;
    [[nodiscard]] virtual HRESULT MoveToPublic() = 0;

protected:
    ~IOPCPublicGroupStateMgt() = default;
};

class IEnumOPCItemAttributes : public IUnknown {
public:
    static constexpr IID kIid{
        0x39C13A55, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};

    // *ppItemArray is a task-memory array of *pceltFetched records; every string, blob and
    // EU-info VARIANT inside is the caller's to free as well.
    [[nodiscard]] virtual HRESULT Next(ULONG celt, OPCITEMATTRIBUTES** ppItemArray,
                                       ULONG* pceltFetched) = 0;
    [[nodiscard]] virtual HRESULT Skip(ULONG celt) = 0;
    [[nodiscard]] virtual HRESULT Reset() = 0;
    [[nodiscard]] virtual HRESULT Clone(IEnumOPCItemAttributes** ppEnumItemAttributes) = 0;

protected:
    ~IEnumOPCItemAttributes() = default;
};

class IOPCItemMgt : public IUnknown {
public:
    static constexpr IID kIid{
        0x39C13A54, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};

    [[nodiscard]] virtual HRESULT AddItems(DWORD dwCount, OPCITEMDEF* pItemArray,
                                           OPCITEMRESULT** ppAddResults, HRESULT** ppErrors) = 0;
    // As AddItems without adding; with bBlobUpdate the results carry the server's blobs.
    [[nodiscard]] virtual HRESULT ValidateItems(DWORD dwCount, OPCITEMDEF* pItemArray,
                                                BOOL bBlobUpdate,
                                                OPCITEMRESULT** ppValidationResults,
                                                HRESULT** ppErrors) = 0;
    [[nodiscard]] virtual HRESULT RemoveItems(DWORD dwCount, OPCHANDLE* phServer,
                                              HRESULT** ppErrors) = 0;
    [[nodiscard]] virtual HRESULT SetActiveState(DWORD dwCount, OPCHANDLE* phServer, BOOL bActive,
                                                 HRESULT** ppErrors) = 0;
    [[nodiscard]] virtual HRESULT SetClientHandles(DWORD dwCount, OPCHANDLE* phServer,
                                                   OPCHANDLE* phClient, HRESULT** ppErrors) = 0;
    [[nodiscard]] virtual HRESULT SetDatatypes(DWORD dwCount, OPCHANDLE* phServer,
                                               VARTYPE* pRequestedDatatypes,
                                               HRESULT** ppErrors) = 0;
    // An IEnumOPCItemAttributes over the group's items; S_FALSE with no enumerator (*ppUnk
    // null) when the group has no items.
    [[nodiscard]] virtual HRESULT CreateEnumerator(REFIID riid, IUnknown** ppUnk) = 0;

protected:
    ~IOPCItemMgt() = default;
};

class IOPCSyncIO : public IUnknown {
public:
    static constexpr IID kIid{
        0x39C13A52, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};

    // *ppItemValues holds one state per item (also for failed items); each VARIANT in it is
    // the caller's to clear.
    [[nodiscard]] virtual HRESULT Read(OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer,
                                       OPCITEMSTATE** ppItemValues, HRESULT** ppErrors) = 0;
    [[nodiscard]] virtual HRESULT Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues,
                                        HRESULT** ppErrors) = 0;

protected:
    ~IOPCSyncIO() = default;
};

// Asynchronous 1.0 transactions. dwConnection is a connection from the group's
// IDataObject::DAdvise: a data format for reads and refreshes, the write-complete format for
// writes. The results arrive as a data stream carrying *pTransactionID.
class IOPCAsyncIO : public IUnknown {
public:
    static constexpr IID kIid{
        0x39C13A53, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};

    [[nodiscard]] virtual HRESULT Read(DWORD dwConnection, OPCDATASOURCE dwSource, DWORD dwCount,
                                       OPCHANDLE* phServer, DWORD* pTransactionID,
                                       HRESULT** ppErrors) = 0;
    [[nodiscard]] virtual HRESULT Write(DWORD dwConnection, DWORD dwCount, OPCHANDLE* phServer,
                                        VARIANT* pItemValues, DWORD* pTransactionID,
                                        HRESULT** ppErrors) = 0;
    // Sends every active item of an active group.
    [[nodiscard]] virtual HRESULT Refresh(DWORD dwConnection, OPCDATASOURCE dwSource,
                                          DWORD* pTransactionID) = 0;
    [[nodiscard]] virtual HRESULT Cancel(DWORD dwTransactionID) = 0;

protected:
    ~IOPCAsyncIO() = default;
};

// Implemented by the client, advised on the group's connection point.
class IOPCDataCallback : public IUnknown {
public:
    static constexpr IID kIid{
        0x39C13A70, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};

    // A data change (dwTransid 0) or the answer to a Refresh2 (its transaction id). The
    // master quality is S_FALSE when any quality is not good; the master error S_FALSE when any
    // error is set. The arrays belong to the caller.
    [[nodiscard]] virtual HRESULT OnDataChange(DWORD dwTransid, OPCHANDLE hGroup,
                                               HRESULT hrMasterquality, HRESULT hrMastererror,
                                               DWORD dwCount, OPCHANDLE* phClientItems,
                                               VARIANT* pvValues, WORD* pwQualities,
                                               FILETIME* pftTimeStamps, HRESULT* pErrors) = 0;
    [[nodiscard]] virtual HRESULT OnReadComplete(DWORD dwTransid, OPCHANDLE hGroup,
                                                 HRESULT hrMasterquality, HRESULT hrMastererror,
                                                 DWORD dwCount, OPCHANDLE* phClientItems,
                                                 VARIANT* pvValues, WORD* pwQualities,
                                                 FILETIME* pftTimeStamps, HRESULT* pErrors) = 0;
    [[nodiscard]] virtual HRESULT OnWriteComplete(DWORD dwTransid, OPCHANDLE hGroup,
                                                  HRESULT hrMastererr, DWORD dwCount,
                                                  OPCHANDLE* pClienthandles, HRESULT* pErrors) = 0;
    [[nodiscard]] virtual HRESULT OnCancelComplete(DWORD dwTransid, OPCHANDLE hGroup) = 0;

protected:
    ~IOPCDataCallback() = default;
};

// Asynchronous 2.0 transactions: the client picks dwTransactionID, the server gives a cancel
// id; results go to the advised IOPCDataCallback (CONNECT_E_NOCONNECTION without one).
class IOPCAsyncIO2 : public IUnknown {
public:
    static constexpr IID kIid{
        0x39C13A71, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};

    [[nodiscard]] virtual HRESULT Read(DWORD dwCount, OPCHANDLE* phServer, DWORD dwTransactionID,
                                       DWORD* pdwCancelID, HRESULT** ppErrors) = 0;
    [[nodiscard]] virtual HRESULT Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues,
                                        DWORD dwTransactionID, DWORD* pdwCancelID,
                                        HRESULT** ppErrors) = 0;
    [[nodiscard]] virtual HRESULT Refresh2(OPCDATASOURCE dwSource, DWORD dwTransactionID,
                                           DWORD* pdwCancelID) = 0;
    [[nodiscard]] virtual HRESULT Cancel2(DWORD dwCancelID) = 0;
    // Switches the OnDataChange calls of the group on or off; completions still arrive.
    [[nodiscard]] virtual HRESULT SetEnable(BOOL bEnable) = 0;
    [[nodiscard]] virtual HRESULT GetEnable(BOOL* pbEnable) = 0;

protected:
    ~IOPCAsyncIO2() = default;
};

inline constexpr const IID& IID_IOPCGroupStateMgt = IOPCGroupStateMgt::kIid;
inline constexpr const IID& IID_IOPCPublicGroupStateMgt = IOPCPublicGroupStateMgt::kIid;
inline constexpr const IID& IID_IEnumOPCItemAttributes = IEnumOPCItemAttributes::kIid;
inline constexpr const IID& IID_IOPCItemMgt = IOPCItemMgt::kIid;
inline constexpr const IID& IID_IOPCSyncIO = IOPCSyncIO::kIid;
inline constexpr const IID& IID_IOPCAsyncIO = IOPCAsyncIO::kIid;
inline constexpr const IID& IID_IOPCDataCallback = IOPCDataCallback::kIid;
inline constexpr const IID& IID_IOPCAsyncIO2 = IOPCAsyncIO2::kIid;

}  // namespace torvik::opc
