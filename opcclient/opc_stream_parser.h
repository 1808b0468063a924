// File: opcclient/opc_stream_parser.h
//
// Reads the OPC 1.0 data streams that a group's IDataObject delivers in a global-memory block
// (layouts in platform/opc/opc_stream.h). The parser is a pure function of the block's bytes:
// it never reads outside them, whatever the offsets, counts and lengths inside claim, and an
// item whose header, value, string or array does not lie wholly in the block is skipped.
//
//   StreamBlock block(bytes, size);
//   DataStream stream;
//   if (ParseDataStream(block, /*withTimestamps=*/true, &stream)) {
//       for (StreamItemValue& item : stream.items) Store(item.clientItem, item.value);
//   }
//
// Values decoded: the by-value scalar types (a copy of the 16-byte VARIANT image), VT_BSTR
// (a character count of 0 gives a null string) and one- or two-dimensional arrays of the
// stream array types. Images of any other type (pointers, by-reference values, other arrays)
// carry addresses of the sender's process and are skipped.
//
// Free-threaded; nothing is shared between calls.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "platform/com/variant.h"
#include "platform/opc/opc_stream.h"

namespace torvik::opcclient {

using StreamBlock = std::span<const std::byte>;

// One decoded item of a data stream.
struct StreamItemValue {
    opc::OPCHANDLE clientItem = 0;
    com::WORD quality = 0;
    std::optional<com::FILETIME> timestamp;  // only in "OPCSTMFORMATDATATIME"
    com::Variant value;
};

struct DataStream {
    opc::OPCGROUPHEADER header;
    std::vector<StreamItemValue> items;  // the items that could be read, in stream order
};

struct WriteCompleteStream {
    opc::OPCGROUPHEADERWRITE header;
    std::vector<opc::OPCITEMHEADERWRITE> records;  // the records that lie in the block
};

// Reads a "OPCSTMFORMATDATATIME" (`withTimestamps`) or "OPCSTMFORMATDATA" block. False when
// the block is too short for its group header.
bool ParseDataStream(StreamBlock block, bool withTimestamps, DataStream* stream);

// Reads a "OPCSTMFORMATWRITECOMPLETE" block. False when the block is too short for its header.
bool ParseWriteCompleteStream(StreamBlock block, WriteCompleteStream* stream);

}  // namespace torvik::opcclient
