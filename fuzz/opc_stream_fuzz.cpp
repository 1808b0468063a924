// Feeds arbitrary blocks to the OPC 1.0 stream parser as all three formats. The sanitizers
// catch any read outside the block; the invariants below catch a parser that makes up items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "opcclient/opc_stream_parser.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"

using namespace torvik;

namespace {

// Touches every decoded byte, so that a value pointing outside its allocation is caught.
void Touch(const com::VARIANT& value) {
    volatile std::uint8_t sink = 0;
    if (value.vt == com::VT_BSTR && value.bstrVal != nullptr) {
        for (com::UINT i = 0; i < com::SysStringLen(value.bstrVal); ++i)
            sink = sink + static_cast<std::uint8_t>(value.bstrVal[i]);
    } else if ((value.vt & com::VT_ARRAY) != 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(value.parray->pvData);
        const std::size_t size =
            com::SafeArrayElementCount(value.parray) * com::SafeArrayGetElemsize(value.parray);
        for (std::size_t i = 0; i < size; ++i)
            sink = sink + bytes[i];
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const opcclient::StreamBlock block(reinterpret_cast<const std::byte*>(data), size);
    for (bool withTimestamps : {false, true}) {
        opcclient::DataStream stream;
        if (opcclient::ParseDataStream(block, withTimestamps, &stream)) {
            const std::size_t header = withTimestamps ? 20 : 12;
            if (stream.items.size() > (size - 20) / header)
                std::abort();  // more items than headers fit in the block
            for (const opcclient::StreamItemValue& item : stream.items)
                Touch(item.value);
        } else if (size >= 20) {
            std::abort();
        }
    }
    opcclient::WriteCompleteStream write;
    if (opcclient::ParseWriteCompleteStream(block, &write) &&
        write.records.size() > (size - 16) / 8)
        std::abort();
    return 0;
}
