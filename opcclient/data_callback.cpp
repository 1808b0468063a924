/*
 * Turns a server's notifications into item updates and log entries. Data changes and read
 * completions are bundled into one ValueArrays and share OnValues, which checks, logs and then
 * stores; they differ only in when they log. Write completions bring no values, so they are
 * checked and logged on their own. The handlers that do work catch every exception, because none
 * may cross a COM call into the server.
 */
#include "opcclient/data_callback.h"

#include "app/event_log.h"
#include "opcclient/detail/client_handles.h"

namespace torvik::opcclient {
namespace {

constexpr unsigned kMessageWrite20Completed = 15011;
constexpr unsigned kMessageTransaction20Completed = 15023;
constexpr unsigned kMessageWrite20ItemFailed = 16015;

struct ValueArrays {
    DWORD count;
    OPCHANDLE* items;
    VARIANT* values;
    WORD* qualities;
    FILETIME* timestamps;
    HRESULT* errors;

    // A notification is taken whole or not at all: a zero count or a single missing array refuses
    // it before anything is logged or stored.
    bool Valid() const {
        return count != 0 && items != nullptr && values != nullptr && qualities != nullptr &&
               timestamps != nullptr && errors != nullptr;
    }
};

// Stores every value whatever its own error: the quality tells the item's state.
void StoreValues(const ValueArrays& arrays) {
    for (DWORD i = 0; i < arrays.count; ++i) {
        // A handle without a live item is skipped and the loop goes on, so one removed item does
        // not cost the others their update.
        if (app::CVItem* item = detail::ItemOfHandle(arrays.items[i])) {
            (void)item->UpdateValue(arrays.values[i], arrays.qualities[i], arrays.timestamps[i]);
        }
    }
}

HRESULT OnValues(DWORD transaction, OPCHANDLE group, HRESULT masterError, const ValueArrays& arrays,
                 bool logged) try {
    if (group == 0 || !arrays.Valid()) {
        return com::E_INVALIDARG;
    }
    if (logged) {
        // The master error is only logged; it does not keep the values from being stored.
        app::LogEvent(kMessageTransaction20Completed, transaction, arrays.count,
                      detail::GroupNameOfHandle(group), detail::HrText(masterError));
    }
    StoreValues(arrays);
    return com::S_OK;
} catch (...) {
    return com::S_OK;  // values already stored stay; the sender need not retry
}

}  // namespace

com::ComPtr<CVDataCallback> CVDataCallback::Create() {
    return com::ComPtr<CVDataCallback>::Attach(new CVDataCallback);
}

HRESULT CVDataCallback::QueryInterface(const com::IID& iid, void** object) {
    if (object == nullptr) {
        return com::E_INVALIDARG;
    }
    return com::QueryInterfaceAmong<opc::IOPCDataCallback>(this, iid, object);
}

HRESULT CVDataCallback::OnDataChange(DWORD dwTransid, OPCHANDLE hGroup, HRESULT,
                                     HRESULT hrMastererror, DWORD dwCount, OPCHANDLE* phClientItems,
                                     VARIANT* pvValues, WORD* pwQualities, FILETIME* pftTimeStamps,
                                     HRESULT* pErrors) {
    // Transaction id 0 means nobody asked for this update, so it is stored without a log entry.
    return OnValues(dwTransid, hGroup, hrMastererror,
                    {dwCount, phClientItems, pvValues, pwQualities, pftTimeStamps, pErrors},
                    dwTransid != 0);
}

HRESULT CVDataCallback::OnReadComplete(DWORD dwTransid, OPCHANDLE hGroup, HRESULT,
                                       HRESULT hrMastererror, DWORD dwCount,
                                       OPCHANDLE* phClientItems, VARIANT* pvValues,
                                       WORD* pwQualities, FILETIME* pftTimeStamps,
                                       HRESULT* pErrors) {
    return OnValues(dwTransid, hGroup, hrMastererror,
                    {dwCount, phClientItems, pvValues, pwQualities, pftTimeStamps, pErrors}, true);
}

HRESULT CVDataCallback::OnWriteComplete(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMastererr,
                                        DWORD dwCount, OPCHANDLE* pClienthandles,
                                        HRESULT* pErrors) try {
    if (hGroup == 0 || dwCount == 0 || pClienthandles == nullptr || pErrors == nullptr) {
        return com::E_INVALIDARG;
    }
    // One entry covers the whole write and one more follows for each failed item: 5 items with 2
    // failures give 3 entries.
    app::LogEvent(kMessageWrite20Completed, dwTransid, dwCount, detail::GroupNameOfHandle(hGroup),
                  detail::HrText(hrMastererr));
    for (DWORD i = 0; i < dwCount; ++i) {
        if (com::FAILED(pErrors[i])) {
            // The item may be gone by the time its write completes; the failure is then logged
            // with an empty item id.
            const app::CVItem* item = detail::ItemOfHandle(pClienthandles[i]);
            app::LogEvent(kMessageWrite20ItemFailed, item != nullptr ? item->ItemID() : L"",
                          dwTransid, detail::HrText(pErrors[i]));
        }
    }
    return com::S_OK;
} catch (...) {
    return com::S_OK;
}

HRESULT CVDataCallback::OnCancelComplete(DWORD, OPCHANDLE) {
    return com::S_OK;
}

}  // namespace torvik::opcclient
