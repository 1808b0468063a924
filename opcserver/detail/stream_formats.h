// File: opcserver/detail/stream_formats.h
//
// The clipboard-format numbers of the three OPC 1.0 stream formats (registered by name once
// per process), and the hand-over of one stream block to an advise sink.
#pragma once

#include "platform/com/data_object.h"

namespace torvik::opcserver::detail {

struct StreamFormats {
    com::CLIPFORMAT data = 0;
    com::CLIPFORMAT dataTime = 0;
    com::CLIPFORMAT writeComplete = 0;

    bool IsData(com::CLIPFORMAT format) const { return format == data || format == dataTime; }
};

// Registers the formats on first use. Free-threaded.
const StreamFormats& GetStreamFormats();

// Calls the connection's sink with `block` in a global-memory medium and frees the block
// afterwards (the medium stays the sender's). A null block (out of memory) sends nothing.
void SendStream(const com::DataAdviseHolder::Connection& connection, com::HGLOBAL block);

}  // namespace torvik::opcserver::detail
