// File: opcclient/data_callback.h
//
// CVDataCallback: the hub's IOPCDataCallback, advised on a group in update method 2. Data
// changes, read completions and refresh answers store every value in its item (found through
// the client item handle) with CVItem::UpdateValue; completions and refresh answers are
// logged with their transaction id. The object keeps no state: it reaches groups and items
// only through the handles each call carries.
//
// Threads: called on the server's threads, several at once.
#pragma once

#include "platform/com/unknown.h"
#include "platform/opc/opc_group_interfaces.h"

namespace torvik::opcclient {

using com::DWORD;
using com::FILETIME;
using com::HRESULT;
using com::VARIANT;
using com::WORD;
using opc::OPCHANDLE;

class CVDataCallback final : public opc::IOPCDataCallback, public com::RefCount {
public:
    // A new callback holding one reference (the group's).
    static com::ComPtr<CVDataCallback> Create();

    [[nodiscard]] HRESULT QueryInterface(const com::IID& iid, void** object) override;
    com::ULONG AddRef() override { return AddRefImpl(); }
    com::ULONG Release() override { return ReleaseImpl(this); }

    // A refresh answer (non-zero transaction id) logs 15023; every value is stored.
    [[nodiscard]] HRESULT OnDataChange(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality,
                                       HRESULT hrMastererror, DWORD dwCount,
                                       OPCHANDLE* phClientItems, VARIANT* pvValues,
                                       WORD* pwQualities, FILETIME* pftTimeStamps,
                                       HRESULT* pErrors) override;
    // Logs 15023 and stores every value.
    [[nodiscard]] HRESULT OnReadComplete(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality,
                                         HRESULT hrMastererror, DWORD dwCount,
                                         OPCHANDLE* phClientItems, VARIANT* pvValues,
                                         WORD* pwQualities, FILETIME* pftTimeStamps,
                                         HRESULT* pErrors) override;
    // Logs 15011 and 16015 for every item whose write failed.
    [[nodiscard]] HRESULT OnWriteComplete(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMastererr,
                                          DWORD dwCount, OPCHANDLE* pClienthandles,
                                          HRESULT* pErrors) override;
    [[nodiscard]] HRESULT OnCancelComplete(DWORD dwTransid, OPCHANDLE hGroup) override;

private:
    friend class com::RefCount;
    CVDataCallback() = default;
    ~CVDataCallback() = default;
};

}  // namespace torvik::opcclient
