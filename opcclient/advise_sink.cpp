/*
 * Takes in the callbacks of OPC servers that report through IAdviseSink, where everything comes as
 * a block of global memory tagged with a clipboard format. OnDataChange locks the block and picks
 * the decoder by format: data streams update the items, while write completions only reach the
 * event log. The client handles inside a stream lead back to the items and groups.
 */
#include "opcclient/advise_sink.h"

#include "app/event_log.h"
#include "opcclient/detail/client_handles.h"
#include "opcclient/opc_stream_parser.h"
#include "platform/com/clipboard_format.h"
#include "platform/opc/opc_constants.h"

namespace torvik::opcclient {
namespace {

constexpr unsigned kMessageWrite10Completed = 15009;
constexpr unsigned kMessageTransaction10Completed = 15018;
constexpr unsigned kMessageWrite10ItemFailed = 16012;

// withTimestamps must match the format of the stream, as it tells the parser which layout to
// expect. A block that does not parse is dropped before any item is touched.
void StoreDataStream(StreamBlock block, bool withTimestamps) {
    DataStream stream;
    if (!ParseDataStream(block, withTimestamps, &stream)) {
        return;
    }
    const opc::OPCGROUPHEADER& header = stream.header;
    // A transaction ID of 0 marks a change the server sent by itself, so only answers to requests
    // are logged.
    if (header.dwTransactionID != 0) {
        app::LogEvent(kMessageTransaction10Completed, header.dwTransactionID, header.dwItemCount,
                      detail::GroupNameOfHandle(header.hClientGroup),
                      detail::HrText(header.hrStatus));
    }
    for (const StreamItemValue& value : stream.items) {
        app::CVItem* item = detail::ItemOfHandle(value.clientItem);
        // A handle that leads to no item is skipped, and the rest of the stream is still stored.
        if (item == nullptr) {
            continue;
        }
        if (value.timestamp) {
            (void)item->UpdateValue(value.value, value.quality, *value.timestamp);
        } else {
            (void)item->UpdateValue(value.value, value.quality);
        }
    }
}

void LogWriteComplete(StreamBlock block) {
    WriteCompleteStream stream;
    if (!ParseWriteCompleteStream(block, &stream) || stream.header.hClientGroup == 0) {
        return;
    }
    const opc::OPCGROUPHEADERWRITE& header = stream.header;
    app::LogEvent(kMessageWrite10Completed, header.dwTransactionID, header.dwItemCount,
                  detail::GroupNameOfHandle(header.hClientGroup), detail::HrText(header.hrStatus));
    for (const opc::OPCITEMHEADERWRITE& record : stream.records) {
        // Refused items get an entry each after the summary; one whose handle leads to no item is
        // logged with an empty id.
        if (com::FAILED(record.dwError)) {
            const app::CVItem* item = detail::ItemOfHandle(record.hClient);
            app::LogEvent(kMessageWrite10ItemFailed, item != nullptr ? item->ItemID() : L"",
                          header.dwTransactionID, detail::HrText(record.dwError));
        }
    }
}

// Locks a medium's block for reading and unlocks it again.
class LockedBlock {
public:
    explicit LockedBlock(com::HGLOBAL handle)
        : m_handle(handle), m_bytes(static_cast<const std::byte*>(com::GlobalLock(handle))) {}
    ~LockedBlock() {
        if (m_bytes != nullptr) {
            com::GlobalUnlock(m_handle);
        }
    }
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;

    bool Valid() const { return m_bytes != nullptr; }
    // Points into the locked memory, so it must not be used after this object is gone.
    StreamBlock Bytes() const { return {m_bytes, com::GlobalSize(m_handle)}; }

private:
    com::HGLOBAL m_handle;
    const std::byte* m_bytes;
};

}  // namespace

const StreamFormats& OpcStreamFormats() {
    // Registered once, on the first call; equal names get equal numbers, so these can be compared
    // with the format a server passes.
    static const StreamFormats s_formats{
        com::RegisterClipboardFormat(opc::OPCSTMFORMATDATA),
        com::RegisterClipboardFormat(opc::OPCSTMFORMATDATATIME),
        com::RegisterClipboardFormat(opc::OPCSTMFORMATWRITECOMPLETE),
    };
    return s_formats;
}

com::ComPtr<CVAdviseSink> CVAdviseSink::Create() {
    return com::ComPtr<CVAdviseSink>::Attach(new CVAdviseSink);
}

com::HRESULT CVAdviseSink::QueryInterface(const com::IID& iid, void** object) {
    if (object == nullptr) {
        return com::E_INVALIDARG;
    }
    return com::QueryInterfaceAmong<com::IAdviseSink>(this, iid, object);
}

// The try covers the whole body because an exception must not cross into the COM caller. The
// medium stays the caller's: its block is unlocked here, not released.
void CVAdviseSink::OnDataChange(com::FORMATETC* format, com::STGMEDIUM* medium) try {
    // Only the medium says which of its members is valid, so only its own word is trusted.
    if (format == nullptr || medium == nullptr || medium->tymed != com::TYMED_HGLOBAL) {
        return;
    }
    const LockedBlock block(medium->hGlobal);
    if (!block.Valid()) {
        return;
    }
    const StreamFormats& formats = OpcStreamFormats();
    if (format->cfFormat == formats.dataTime) {
        StoreDataStream(block.Bytes(), true);
    } else if (format->cfFormat == formats.data) {
        StoreDataStream(block.Bytes(), false);
    } else if (format->cfFormat == formats.writeComplete) {
        LogWriteComplete(block.Bytes());
    }
} catch (...) {
    // Out of memory while decoding: the stream is dropped; the next one brings fresh values.
}

}  // namespace torvik::opcclient
