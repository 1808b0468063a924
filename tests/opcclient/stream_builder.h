// File: tests/opcclient/stream_builder.h
//
// Builds OPC 1.0 stream blocks byte by byte for the parser's tests and the fuzzer's seeds,
// including broken ones: every offset and count is whatever the test writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/opc/opc_stream.h"

namespace torvik::opcclient::testing {

class StreamBuilder {
public:
    template <class T>
    std::size_t Put(const T& value) {
        const std::size_t at = m_bytes.size();
        m_bytes.resize(at + sizeof(T));
        std::memcpy(m_bytes.data() + at, &value, sizeof(T));
        return at;
    }
    template <class T>
    void PutAt(std::size_t at, const T& value) {
        std::memcpy(m_bytes.data() + at, &value, sizeof(T));
    }
    std::size_t Size() const { return m_bytes.size(); }

    // A VARIANT image of `vt` whose value bytes are `value` (8 bytes at most).
    template <class T = std::int64_t>
    std::size_t PutVariant(com::VARTYPE vt, T value = {}) {
        com::VARIANT image;
        image.vt = vt;
        std::memcpy(&image.llVal, &value, sizeof(T));
        return Put(image);
    }
    // A VT_BSTR image, its count and (for a non-empty text) the UTF-16 characters and null.
    std::size_t PutString(const std::u16string& text) {
        const std::size_t at = PutVariant(com::VT_BSTR);
        Put(static_cast<com::DWORD>(text.size()));
        if (!text.empty()) {
            for (char16_t c : text)
                Put(c);
            Put(char16_t{0});
        }
        return at;
    }
    // A two-dimensional array image in the descriptor's bound order.
    std::size_t PutArray2(com::VARTYPE element, com::DWORD elementSize, com::SAFEARRAYBOUND first,
                          com::SAFEARRAYBOUND second, const void* data, std::size_t bytes) {
        const std::size_t at = PutVariant(com::VT_ARRAY | element);
        opc::StreamArrayDescriptor descriptor;
        descriptor.cDims = 2;
        descriptor.cbElements = elementSize;
        descriptor.rgsabound[0] = first;
        Put(descriptor);
        Put(second);
        const std::size_t data0 = m_bytes.size();
        m_bytes.resize(data0 + bytes);
        std::memcpy(m_bytes.data() + data0, data, bytes);
        return at;
    }

    std::vector<std::byte> Bytes() const { return m_bytes; }

private:
    std::vector<std::byte> m_bytes;
};

// A data stream block: the group header, `count` item headers (with timestamps when
// `withTimestamps`), then whatever the caller adds. Item i's header is at HeaderOffset(i).
struct DataStreamLayout {
    bool withTimestamps;
    std::size_t HeaderOffset(std::size_t i) const {
        return sizeof(opc::OPCGROUPHEADER) +
               i * (withTimestamps ? sizeof(opc::OPCITEMHEADER1) : sizeof(opc::OPCITEMHEADER2));
    }
};

inline void PutDataHeaders(StreamBuilder& builder, bool withTimestamps, com::DWORD count,
                           opc::OPCHANDLE group, com::DWORD transaction) {
    opc::OPCGROUPHEADER header;
    header.dwItemCount = count;
    header.hClientGroup = group;
    header.dwTransactionID = transaction;
    builder.Put(header);
    for (com::DWORD i = 0; i < count; ++i) {
        if (withTimestamps)
            builder.Put(opc::OPCITEMHEADER1{});
        else
            builder.Put(opc::OPCITEMHEADER2{});
    }
}

// Points item header `i` at a value and gives it a client handle and quality.
inline void SetItem(StreamBuilder& builder, DataStreamLayout layout, std::size_t i,
                    opc::OPCHANDLE client, com::DWORD valueOffset, com::WORD quality,
                    com::FILETIME timestamp = {}) {
    const std::size_t at = layout.HeaderOffset(i);
    if (layout.withTimestamps) {
        builder.PutAt(at, opc::OPCITEMHEADER1{client, valueOffset, quality, 0, timestamp});
    } else {
        builder.PutAt(at, opc::OPCITEMHEADER2{client, valueOffset, quality, 0});
    }
}

}  // namespace torvik::opcclient::testing
