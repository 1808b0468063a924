// File: opcserver/detail/stream_writer.h
//
// Builds the global-memory blocks of the OPC 1.0 data streams (layouts in
// platform/opc/opc_stream.h) that a group hands to its advise sinks. Values start on 8-byte
// offsets. A text travels as UTF-16; arrays of the stream array types travel as the 32-bit
// descriptor image (bounds in the descriptor's own order) followed by the elements. A value
// of any other array type cannot travel in a stream: it goes as VT_EMPTY with the quality
// bad/configuration error, so that the client sees why it has no value.
#pragma once

#include <vector>

#include "opcserver/detail/callback_data.h"
#include "platform/com/global_memory.h"

namespace torvik::opcserver::detail {

// A data stream ("OPCSTMFORMATDATATIME" when `withTimestamps`, else "OPCSTMFORMATDATA");
// null when out of memory. The caller frees the block.
com::HGLOBAL WriteDataStream(bool withTimestamps, opc::OPCHANDLE clientGroup, DWORD transactionId,
                             HRESULT status, const CallbackData& data);

// A write-complete stream with one record per item; null when out of memory.
com::HGLOBAL WriteWriteCompleteStream(opc::OPCHANDLE clientGroup, DWORD transactionId,
                                      HRESULT status,
                                      const std::vector<opc::OPCHANDLE>& clientHandles,
                                      const std::vector<HRESULT>& errors);

}  // namespace torvik::opcserver::detail
