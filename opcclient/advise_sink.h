// File: opcclient/advise_sink.h
//
// CVAdviseSink: the hub's IAdviseSink for groups in update methods 0 and 1, advised twice on
// the group's IDataObject: for the data stream ("OPCSTMFORMATDATA" or "OPCSTMFORMATDATATIME")
// and for the write-complete stream ("OPCSTMFORMATWRITECOMPLETE"). Data streams store every
// value in its item; streams that answer a transaction and write completions are logged.
// Blocks are read with the bounds-checked parser of opc_stream_parser.h.
//
// Threads: called on the server's threads, several at once; the sink keeps no state.
#pragma once

#include "platform/com/data_object.h"
#include "platform/com/unknown.h"
#include "platform/opc/opc_stream.h"

namespace torvik::opcclient {

// The clipboard format numbers of the three 1.0 stream formats, registered by name on first
// use.
struct StreamFormats {
    com::CLIPFORMAT data;
    com::CLIPFORMAT dataTime;
    com::CLIPFORMAT writeComplete;
};
const StreamFormats& OpcStreamFormats();

class CVAdviseSink final : public com::IAdviseSink, public com::RefCount {
public:
    // A new sink holding one reference (the group's).
    static com::ComPtr<CVAdviseSink> Create();

    [[nodiscard]] com::HRESULT QueryInterface(const com::IID& iid, void** object) override;
    com::ULONG AddRef() override { return AddRefImpl(); }
    com::ULONG Release() override { return ReleaseImpl(this); }

    // Reads a global-memory stream block of one of the three formats; anything else is
    // ignored. The medium stays the sender's.
    void OnDataChange(com::FORMATETC* format, com::STGMEDIUM* medium) override;
    void OnViewChange(com::DWORD, com::LONG) override {}
    void OnRename(com::IUnknown*) override {}
    void OnSave() override {}
    void OnClose() override {}

private:
    friend class com::RefCount;
    CVAdviseSink() = default;
    ~CVAdviseSink() = default;
};

}  // namespace torvik::opcclient
