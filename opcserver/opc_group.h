// File: opcserver/opc_group.h
//
// The group object of the server core: its state (update rate, active flag, time bias,
// dead band, locale, handles, name), its items, and the reads and writes on them. Clients
// reach it through the OPC group interfaces; the server object (opc_server.h) creates it in
// IOPCServer::AddGroup and owns it in its group table.
//
// Item handles are numbered from 1 per group. The server handle of the group is fixed for
// its life; everything else may change through IOPCGroupStateMgt.
//
// OPC 1.0 clients advise the group's IDataObject for the three stream formats and get data
// changes, IOPCAsyncIO results and write completions as streams (detail/stream_writer.h);
// OPC 2.0 clients advise IOPCDataCallback on its connection point.
//
// Each group has a thread of its own (detail/group_worker.h) that sends data changes at the
// update rate (only items whose value or quality changed, with the percent dead band for
// analog items) and runs asynchronous transactions in the order they were started; every
// callback to the client comes from that thread, with no lock held.
//
// The settings' fault hooks (ServerSettings) are asked on entry to every interface method and
// in QueryInterface.
//
// Threads: every interface method is free-threaded.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "opcserver/address_space.h"
#include "opcserver/detail/admitting_container.h"
#include "opcserver/detail/callback_data.h"
#include "opcserver/detail/group_item.h"
#include "opcserver/detail/group_worker.h"
#include "opcserver/detail/item_io.h"
#include "platform/com/connection_point.h"
#include "platform/com/data_object.h"
#include "platform/com/unknown.h"
#include "platform/opc/opc_group_interfaces.h"

namespace torvik::opcserver {

using com::IUnknown;

// A group's settings as IOPCGroupStateMgt shows them (the name is kept by the server's
// group table).
struct GroupState {
    std::wstring name;
    DWORD updateRate = 0;
    bool active = false;
    com::LONG timeBias = 0;
    float deadband = 0.0f;  // percent, 0 to 100
    com::LCID lcid = 0;
    opc::OPCHANDLE clientHandle = 0;
    opc::OPCHANDLE serverHandle = 0;
};

class OpcGroup final : public opc::IOPCGroupStateMgt,
                       public opc::IOPCPublicGroupStateMgt,
                       public opc::IOPCItemMgt,
                       public opc::IOPCSyncIO,
                       public opc::IOPCAsyncIO2,
                       public opc::IOPCAsyncIO,
                       public com::IDataObject,
                       public detail::AdmittingConnectionPointContainer,
                       public com::RefCount {
public:
    // A group with `state` (name and server handle already chosen by the table).
    static com::ComPtr<OpcGroup> Create(std::shared_ptr<detail::ServerCore> core, GroupState state);

    [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(this); }

    // IOPCGroupStateMgt
    [[nodiscard]] HRESULT GetState(DWORD* pUpdateRate, BOOL* pActive, LPWSTR* ppName,
                                   LONG* pTimeBias, float* pPercentDeadband, DWORD* pLCID,
                                   opc::OPCHANDLE* phClientGroup,
                                   opc::OPCHANDLE* phServerGroup) override;
    [[nodiscard]] HRESULT SetState(DWORD* pRequestedUpdateRate, DWORD* pRevisedUpdateRate,
                                   BOOL* pActive, LONG* pTimeBias, float* pPercentDeadband,
                                   DWORD* pLCID, opc::OPCHANDLE* phClientGroup) override;
    [[nodiscard]] HRESULT SetName(LPCWSTR szName) override;
    [[nodiscard]] HRESULT CloneGroup(LPCWSTR szName, REFIID riid, IUnknown** ppUnk) override;

    // IOPCPublicGroupStateMgt
    [[nodiscard]] HRESULT GetState(BOOL* pPublic) override;
    [[nodiscard]] HRESULT MoveToPublic() override;

    // IOPCItemMgt
    [[nodiscard]] HRESULT AddItems(DWORD dwCount, opc::OPCITEMDEF* pItemArray,
                                   opc::OPCITEMRESULT** ppAddResults, HRESULT** ppErrors) override;
    [[nodiscard]] HRESULT ValidateItems(DWORD dwCount, opc::OPCITEMDEF* pItemArray,
                                        BOOL bBlobUpdate, opc::OPCITEMRESULT** ppValidationResults,
                                        HRESULT** ppErrors) override;
    [[nodiscard]] HRESULT RemoveItems(DWORD dwCount, opc::OPCHANDLE* phServer,
                                      HRESULT** ppErrors) override;
    [[nodiscard]] HRESULT SetActiveState(DWORD dwCount, opc::OPCHANDLE* phServer, BOOL bActive,
                                         HRESULT** ppErrors) override;
    [[nodiscard]] HRESULT SetClientHandles(DWORD dwCount, opc::OPCHANDLE* phServer,
                                           opc::OPCHANDLE* phClient, HRESULT** ppErrors) override;
    [[nodiscard]] HRESULT SetDatatypes(DWORD dwCount, opc::OPCHANDLE* phServer,
                                       VARTYPE* pRequestedDatatypes, HRESULT** ppErrors) override;
    [[nodiscard]] HRESULT CreateEnumerator(REFIID riid, IUnknown** ppUnk) override;

    // IOPCSyncIO
    [[nodiscard]] HRESULT Read(opc::OPCDATASOURCE dwSource, DWORD dwCount, opc::OPCHANDLE* phServer,
                               opc::OPCITEMSTATE** ppItemValues, HRESULT** ppErrors) override;
    [[nodiscard]] HRESULT Write(DWORD dwCount, opc::OPCHANDLE* phServer, VARIANT* pItemValues,
                                HRESULT** ppErrors) override;

    // IOPCAsyncIO2
    [[nodiscard]] HRESULT Read(DWORD dwCount, opc::OPCHANDLE* phServer, DWORD dwTransactionID,
                               DWORD* pdwCancelID, HRESULT** ppErrors) override;
    [[nodiscard]] HRESULT Write(DWORD dwCount, opc::OPCHANDLE* phServer, VARIANT* pItemValues,
                                DWORD dwTransactionID, DWORD* pdwCancelID,
                                HRESULT** ppErrors) override;
    [[nodiscard]] HRESULT Refresh2(opc::OPCDATASOURCE dwSource, DWORD dwTransactionID,
                                   DWORD* pdwCancelID) override;
    [[nodiscard]] HRESULT Cancel2(DWORD dwCancelID) override;
    [[nodiscard]] HRESULT SetEnable(BOOL bEnable) override;
    [[nodiscard]] HRESULT GetEnable(BOOL* pbEnable) override;

    // IOPCAsyncIO
    [[nodiscard]] HRESULT Read(DWORD dwConnection, opc::OPCDATASOURCE dwSource, DWORD dwCount,
                               opc::OPCHANDLE* phServer, DWORD* pTransactionID,
                               HRESULT** ppErrors) override;
    [[nodiscard]] HRESULT Write(DWORD dwConnection, DWORD dwCount, opc::OPCHANDLE* phServer,
                                VARIANT* pItemValues, DWORD* pTransactionID,
                                HRESULT** ppErrors) override;
    [[nodiscard]] HRESULT Refresh(DWORD dwConnection, opc::OPCDATASOURCE dwSource,
                                  DWORD* pTransactionID) override;
    [[nodiscard]] HRESULT Cancel(DWORD dwTransactionID) override;

    // IDataObject: only the advise connections of the three stream formats.
    [[nodiscard]] HRESULT GetData(com::FORMATETC* format, com::STGMEDIUM* medium) override;
    [[nodiscard]] HRESULT GetDataHere(com::FORMATETC* format, com::STGMEDIUM* medium) override;
    [[nodiscard]] HRESULT QueryGetData(com::FORMATETC* format) override;
    [[nodiscard]] HRESULT GetCanonicalFormatEtc(com::FORMATETC* in, com::FORMATETC* out) override;
    [[nodiscard]] HRESULT SetData(com::FORMATETC* format, com::STGMEDIUM* medium,
                                  BOOL release) override;
    [[nodiscard]] HRESULT EnumFormatEtc(DWORD direction, com::IEnumFORMATETC** formats) override;
    [[nodiscard]] HRESULT DAdvise(com::FORMATETC* format, DWORD advf, com::IAdviseSink* sink,
                                  DWORD* connection) override;
    [[nodiscard]] HRESULT DUnadvise(DWORD connection) override;
    [[nodiscard]] HRESULT EnumDAdvise(com::IEnumSTATDATA** connections) override;

    // For the server's group table.
    opc::OPCHANDLE ServerHandle() const { return m_serverHandle; }
    // Whether anyone holds the group besides the table (or the caller holding the table's
    // former reference) and the group's own thread: a client, or a transaction in progress.
    bool HasOutsideReferences();
    // Ends the group's work: its thread stops (waited for unless this is that thread), its
    // callback connections are dropped and later calls fail with E_FAIL. Idempotent.
    void Stop();

private:
    friend class detail::ServerCore;  // keeps m_name and m_isPublic under its own lock

    OpcGroup(std::shared_ptr<detail::ServerCore> core, GroupState state);
    ~OpcGroup();
    friend class com::RefCount;

    const detail::ServerCore& Core() const override { return *m_core; }
    // QueryGetData's answer, also for DAdvise.
    [[nodiscard]] static HRESULT CheckStreamFormat(const com::FORMATETC* format);

    // Looks up and checks one definition; fills `item` (without handles) and `result`.
    HRESULT ResolveItem(const opc::OPCITEMDEF& def, detail::GroupItem* item,
                        opc::OPCITEMRESULT* result) const;
    HRESULT ResolveItems(DWORD count, opc::OPCITEMDEF* defs, std::vector<detail::GroupItem>* items,
                         opc::OPCITEMRESULT** results, HRESULT** errors) const;
    // Applies `change` to each item named by a server handle, under the group lock; fills the
    // per-item errors (OPC_E_INVALIDHANDLE for unknown handles).
    template <class Change>
    HRESULT ChangeItems(DWORD count, const opc::OPCHANDLE* handles, HRESULT** errors,
                        Change change);
    HRESULT FailIfStoppedOrPublic() const;
    // What reads and writes need of the items named by server handles (OPC_E_INVALIDHANDLE
    // for unknown ones), and whether the group is active; E_FAIL once stopped.
    HRESULT ResolveHandles(DWORD count, const opc::OPCHANDLE* handles,
                           std::vector<detail::ItemRef>* refs, bool* groupActive) const;
    // The active items of an active group; empty otherwise.
    std::vector<detail::ItemRef> ActiveItems() const;
    // The items of an asynchronous request that pass the checks, with the values to write to
    // them (writes only), and the call's result: S_FALSE when some item failed.
    struct AsyncItems {
        std::vector<detail::ItemRef> items;
        std::vector<com::Variant> values;
        HRESULT result = com::S_OK;
    };
    // Checks the items of an asynchronous request (handles and `rights`); fills the error
    // array and `accepted`. `values` are the request's values for a write, null for a read.
    HRESULT CheckAsyncItems(DWORD count, const opc::OPCHANDLE* handles, DWORD rights,
                            const VARIANT* values, HRESULT** errors, AsyncItems* accepted);
    // Queues a transaction under a new cancel id and returns that id. The work gets the
    // transaction id: `transactionId`, or the cancel id when there is none (1.0 transactions,
    // whose id the server chooses).
    DWORD PostTransaction(std::optional<DWORD> transactionId,
                          std::function<void(OpcGroup&, DWORD)> work);
    // The advise connection `number` when its format is a data stream (`wantData`) or the
    // write-complete stream.
    std::optional<com::DataAdviseHolder::Connection> StreamConnection(DWORD number,
                                                                      bool wantData) const;
    opc::OPCHANDLE ClientGroupHandle() const;
    std::vector<com::ComPtr<opc::IOPCDataCallback>> DataCallbacks() const;

    // Worker thread only.
    void SendDataChanges();
    // Reads `items` from the cache and returns those that changed since they were last sent,
    // remembering them as sent.
    detail::CallbackData CollectChanges(const std::vector<detail::ItemRef>& items, float deadband);
    detail::CallbackData ReadForCallback(const std::vector<detail::ItemRef>& items,
                                         opc::OPCDATASOURCE source) const;
    void CompleteRead(DWORD transactionId, const std::vector<detail::ItemRef>& items);
    void CompleteRefresh(DWORD transactionId, const std::vector<detail::ItemRef>& items,
                         opc::OPCDATASOURCE source);
    std::vector<HRESULT> WriteAll(const std::vector<detail::ItemRef>& items,
                                  const std::vector<com::Variant>& values) const;
    void CompleteWrite(DWORD transactionId, const std::vector<detail::ItemRef>& items,
                       const std::vector<com::Variant>& values);
    // 1.0: reads `items` and sends the stream to advise connection `number`.
    void CompleteStreamRead(DWORD number, DWORD transactionId,
                            const std::vector<detail::ItemRef>& items, opc::OPCDATASOURCE source);
    void CompleteStreamWrite(DWORD number, DWORD transactionId,
                             const std::vector<detail::ItemRef>& items,
                             const std::vector<com::Variant>& values);
    // Sends `data` to the data stream connections in their formats.
    void SendStreams(const std::vector<com::DataAdviseHolder::Connection>& connections,
                     DWORD transactionId, const detail::CallbackData& data) const;

    const std::shared_ptr<detail::ServerCore> m_core;
    const opc::OPCHANDLE m_serverHandle;
    com::ConnectionPoint m_dataCallbackPoint;
    com::DataAdviseHolder m_dataAdvise;
    detail::GroupWorker m_worker;

    // What each active item last sent to the data change subscribers, sorted by server handle
    // (the order in which a pass visits the items). Worker thread only.
    struct Sent {
        opc::OPCHANDLE serverHandle = 0;
        com::Variant value;
        WORD quality = 0;
        std::uint32_t activation = 0;
    };
    std::vector<Sent> m_sent;

    // Kept by the server's group table under its lock (see ServerCore).
    std::wstring m_name;
    bool m_isPublic = false;

    // Guards the members below. After the server's table lock in the lock order (never held
    // together with it, in fact); only the worker's leaf lock is taken inside it (SetState
    // changes the period), and neither the address space nor a client is called while it is
    // held. Client threads and the group's thread.
    mutable std::mutex m_mutex;
    GroupState m_state;  // name unused here
    std::map<opc::OPCHANDLE, detail::GroupItem> m_items;
    opc::OPCHANDLE m_nextItemHandle = 1;
    bool m_stopped = false;
    bool m_enabled = true;     // IOPCAsyncIO2::SetEnable
    bool m_resendAll = false;  // the group became active: every item counts as changed
    DWORD m_nextCancelId = 1;
    std::map<DWORD, DWORD> m_pendingTransactions;  // cancel id -> transaction id
};

}  // namespace torvik::opcserver
