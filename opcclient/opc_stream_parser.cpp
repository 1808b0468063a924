#include "opcclient/opc_stream_parser.h"

#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/text/utf.h"

namespace torvik::opcclient {
namespace {

using com::VARTYPE;

// Bytes of the 32-bit array descriptor image and of one more bound after it.
constexpr std::size_t kDescriptorBytes = sizeof(opc::StreamArrayDescriptor);
constexpr std::size_t kBoundBytes = sizeof(com::SAFEARRAYBOUND);
constexpr std::size_t kStreamCharBytes = sizeof(opc::StreamChar);

// A bounds-checked reader over the block: every read names its absolute offset.
class BlockReader {
public:
    explicit BlockReader(StreamBlock block) : m_block(block) {}

    bool Holds(std::size_t offset, std::size_t bytes) const {
        return offset <= m_block.size() && bytes <= m_block.size() - offset;
    }

    template <class T>
    bool Read(std::size_t offset, T* out) const {
        if (!Holds(offset, sizeof(T)))
            return false;
        std::memcpy(out, m_block.data() + offset, sizeof(T));
        return true;
    }

    const std::byte* At(std::size_t offset) const { return m_block.data() + offset; }

private:
    StreamBlock m_block;
};

// Types whose whole value lies in the 16-byte image.
bool IsByValueScalar(VARTYPE vt) {
    switch (vt) {
        case com::VT_EMPTY:
        case com::VT_NULL:
        case com::VT_I2:
        case com::VT_I4:
        case com::VT_R4:
        case com::VT_R8:
        case com::VT_CY:
        case com::VT_DATE:
        case com::VT_ERROR:
        case com::VT_BOOL:
        case com::VT_I1:
        case com::VT_UI1:
        case com::VT_UI2:
        case com::VT_UI4:
        case com::VT_I8:
        case com::VT_UI8:
        case com::VT_INT:
        case com::VT_UINT:
            return true;
        default:
            return false;
    }
}

// The string after a VT_BSTR image at `offset`; false when it does not lie in the block.
bool ReadString(const BlockReader& reader, std::size_t offset, com::Variant* value) {
    com::DWORD count = 0;
    if (!reader.Read(offset, &count))
        return false;
    value->vt = com::VT_BSTR;
    value->bstrVal = nullptr;
    if (count == 0)
        return true;
    const std::size_t first = offset + opc::kStreamStringCountBytes;
    // The characters and their terminating null.
    if (count >= std::numeric_limits<com::DWORD>::max() / kStreamCharBytes ||
        !reader.Holds(first, (static_cast<std::size_t>(count) + 1) * kStreamCharBytes))
        return false;
    std::u16string units(count, u'\0');
    std::memcpy(units.data(), reader.At(first), count * kStreamCharBytes);
    const std::wstring text = text::Utf16ToWide(units);
    // A string that cannot be allocated is stored as a null string.
    value->bstrVal = com::SysAllocStringLen(text.data(), static_cast<com::UINT>(text.size()));
    return true;
}

// The array after an array image at `offset`; false when it does not lie in the block or its
// descriptor does not fit its type.
bool ReadArray(const BlockReader& reader, std::size_t offset, VARTYPE vt, com::Variant* value) {
    opc::StreamArrayDescriptor descriptor;
    if (!reader.Read(offset, &descriptor))
        return false;
    const VARTYPE element = vt & com::VT_TYPEMASK;
    if ((descriptor.cDims != 1 && descriptor.cDims != 2) ||
        descriptor.cbElements != com::SafeArrayElementSize(element))
        return false;
    com::SAFEARRAYBOUND bounds[2] = {descriptor.rgsabound[0], {}};
    std::size_t data = offset + kDescriptorBytes;
    if (descriptor.cDims == 2) {
        if (!reader.Read(data, &bounds[1]))
            return false;
        data += kBoundBytes;
    }
    std::size_t bytes = descriptor.cbElements;
    for (int i = 0; i < descriptor.cDims; ++i) {
        if (bounds[i].cElements != 0 &&
            bytes > std::numeric_limits<std::size_t>::max() / bounds[i].cElements)
            return false;
        bytes *= bounds[i].cElements;
    }
    if (!reader.Holds(data, bytes))
        return false;
    com::SAFEARRAY* array = nullptr;
    if (com::FAILED(com::SafeArrayAllocDescriptorEx(element, descriptor.cDims, &array)))
        return false;
    // The image lists its bounds in the descriptor's own order.
    for (int i = 0; i < descriptor.cDims; ++i)
        array->rgsabound[i] = bounds[i];
    if (com::FAILED(com::SafeArrayAllocData(array))) {
        (void)com::SafeArrayDestroyDescriptor(array);
        return false;
    }
    if (bytes != 0)
        std::memcpy(array->pvData, reader.At(data), bytes);
    *value = com::Variant::FromArray(array);
    return true;
}

// The value at `offset`; false when the item is to be skipped.
bool ReadValue(const BlockReader& reader, std::size_t offset, com::Variant* value) {
    com::VARIANT image;
    if (!reader.Read(offset, &image))
        return false;
    const std::size_t after = offset + opc::kStreamVariantBytes;
    if (image.vt == com::VT_BSTR)
        return ReadString(reader, after, value);
    if (opc::IsStreamArrayType(image.vt))
        return ReadArray(reader, after, image.vt, value);
    if (!IsByValueScalar(image.vt))
        return false;
    static_cast<com::VARIANT&>(*value) = image;
    return true;
}

template <class ItemHeader>
void ReadItems(const BlockReader& reader, const opc::OPCGROUPHEADER& header, DataStream* stream) {
    for (std::size_t i = 0; i < header.dwItemCount; ++i) {
        const std::size_t at = sizeof(opc::OPCGROUPHEADER) + i * sizeof(ItemHeader);
        ItemHeader item;
        // Headers follow one another, so the first that is not in the block ends the walk.
        if (!reader.Read(at, &item))
            return;
        StreamItemValue decoded;
        if (!ReadValue(reader, item.dwValueOffset, &decoded.value))
            continue;
        decoded.clientItem = item.hClient;
        decoded.quality = item.wQuality;
        if constexpr (std::is_same_v<ItemHeader, opc::OPCITEMHEADER1>)
            decoded.timestamp = item.ftTimeStampItem;
        stream->items.push_back(std::move(decoded));
    }
}

}  // namespace

bool ParseDataStream(StreamBlock block, bool withTimestamps, DataStream* stream) {
    const BlockReader reader(block);
    stream->items.clear();
    if (!reader.Read(0, &stream->header))
        return false;
    if (withTimestamps)
        ReadItems<opc::OPCITEMHEADER1>(reader, stream->header, stream);
    else
        ReadItems<opc::OPCITEMHEADER2>(reader, stream->header, stream);
    return true;
}

bool ParseWriteCompleteStream(StreamBlock block, WriteCompleteStream* stream) {
    const BlockReader reader(block);
    stream->records.clear();
    if (!reader.Read(0, &stream->header))
        return false;
    for (std::size_t i = 0; i < stream->header.dwItemCount; ++i) {
        opc::OPCITEMHEADERWRITE record;
        if (!reader.Read(sizeof(opc::OPCGROUPHEADERWRITE) + i * sizeof(record), &record))
            break;
        stream->records.push_back(record);
    }
    return true;
}

}  // namespace torvik::opcclient
