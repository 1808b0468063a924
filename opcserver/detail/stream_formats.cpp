/*
 * Registers the three stream formats and lends a finished block to an advise sink for the length
 * of one call.
 */
#include "opcserver/detail/stream_formats.h"

#include "platform/com/clipboard_format.h"
#include "platform/opc/opc_constants.h"

namespace torvik::opcserver::detail {

using namespace com;

const StreamFormats& GetStreamFormats() {
    // A local static is initialised once, even when several threads arrive together.
    static const StreamFormats formats{RegisterClipboardFormat(opc::OPCSTMFORMATDATA),
                                       RegisterClipboardFormat(opc::OPCSTMFORMATDATATIME),
                                       RegisterClipboardFormat(opc::OPCSTMFORMATWRITECOMPLETE)};
    return formats;
}

void SendStream(const DataAdviseHolder::Connection& connection, HGLOBAL block) {
    if (block == nullptr)
        return;
    FORMATETC format = connection.format;
    STGMEDIUM medium;
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = block;
    connection.sink->OnDataChange(&format, &medium);
    // The block is gone after the call, so a sink must copy what it wants to keep.
    GlobalFree(block);
}

}  // namespace torvik::opcserver::detail
