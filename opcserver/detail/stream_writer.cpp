/*
 * Lays out item results as one contiguous block in which a reader finds each value by its offset.
 * Both writers build the stream in a byte string, with fixed-size headers in front; a data stream
 * adds the value images behind them. Headers are filled in by offset, since appending may move the
 * string's buffer. Only the finished string is copied to global memory, which is the one step that
 * can return null.
 */
#include "opcserver/detail/stream_writer.h"

#include <cstring>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/opc/opc_constants.h"
#include "platform/opc/opc_stream.h"
#include "platform/text/utf.h"

namespace torvik::opcserver::detail {

using namespace com;
using namespace opc;

namespace {

constexpr std::size_t kValueAlignment = 8;

// Rounds up to the next multiple of 8: 41 becomes 48, and 48 stays 48.
std::size_t AlignUp(std::size_t offset) {
    return (offset + kValueAlignment - 1) / kValueAlignment * kValueAlignment;
}

// A by-reference value is only a pointer into this process, so it cannot travel. For arrays the
// whole type, flags included, is checked.
bool CanStream(const VARIANT& value) {
    return (value.vt & VT_ARRAY) == 0 ? (value.vt & VT_BYREF) == 0 : IsStreamArrayType(value.vt);
}

// The value image of one item: the 16-byte VARIANT and what follows it.
std::string ValueImage(const VARIANT& value) {
    VARIANT head;
    head.vt = value.vt;
    // For a text or an array these eight bytes would be a local pointer, so they stay at their
    // default and the contents follow the head instead. For other types llVal carries the whole
    // value, whatever its size.
    if (value.vt != VT_BSTR && (value.vt & VT_ARRAY) == 0)
        head.llVal = value.llVal;
    std::string image(reinterpret_cast<const char*>(&head), sizeof head);
    if (value.vt == VT_BSTR) {
        const std::u16string text = text::WideToUtf16(BstrView(value.bstrVal));
        const auto count = static_cast<DWORD>(text.size());
        image.append(reinterpret_cast<const char*>(&count), sizeof count);
        // The count leaves out the terminator, but the characters are sent with it: "abc" gives a
        // count of 3 and then 8 bytes. An empty text is the count 0 alone.
        if (count != 0)
            image.append(reinterpret_cast<const char*>(text.c_str()),
                         (text.size() + 1) * sizeof(StreamChar));
    } else if ((value.vt & VT_ARRAY) != 0) {
        const SAFEARRAY& array = *value.parray;
        StreamArrayDescriptor descriptor;
        descriptor.cDims = array.cDims;
        descriptor.fFeatures = array.fFeatures;
        descriptor.cbElements = array.cbElements;
        descriptor.rgsabound[0] = array.rgsabound[0];
        image.append(reinterpret_cast<const char*>(&descriptor), sizeof descriptor);
        // The descriptor has room for the first bound only. An array of two dimensions has its
        // second bound right behind the descriptor, and then the elements.
        for (USHORT d = 1; d < array.cDims; ++d)
            image.append(reinterpret_cast<const char*>(&array.rgsabound[d]),
                         sizeof(SAFEARRAYBOUND));
        const std::size_t dataBytes = SafeArrayElementCount(&array) * array.cbElements;
        if (dataBytes != 0)
            image.append(static_cast<const char*>(array.pvData), dataBytes);
    }
    return image;
}

HGLOBAL CopyToBlock(const std::string& bytes) {
    // The size is never zero, because both writers start with a group header.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (block == nullptr)
        return nullptr;
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

// Overwrites bytes that are already there, so the string must reach past `offset` by the size of
// the value. Copying bytes also avoids any demand on alignment.
template <class T>
void Put(std::string& bytes, std::size_t offset, const T& value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

}  // namespace

HGLOBAL WriteDataStream(bool withTimestamps, OPCHANDLE clientGroup, DWORD transactionId,
                        HRESULT status, const CallbackData& data) {
    const std::size_t headerSize = withTimestamps ? sizeof(OPCITEMHEADER1) : sizeof(OPCITEMHEADER2);
    // Room for every item header is set aside first, so the values can be appended while the
    // headers are filled in.
    std::string bytes(sizeof(OPCGROUPHEADER) + data.Count() * headerSize, '\0');
    // Sent in place of a value that cannot travel; the quality is replaced along with it.
    const VARIANT unstreamable;
    for (DWORD i = 0; i < data.Count(); ++i) {
        const bool streamable = CanStream(data.values[i]);
        const std::string image = ValueImage(streamable ? data.values[i] : unstreamable);
        // Offsets count from the start of the block. A value that ends at 92 is followed by four
        // zero bytes, and the next one starts at 96.
        const std::size_t valueOffset = AlignUp(bytes.size());
        bytes.resize(valueOffset, '\0');
        bytes += image;
        const WORD quality =
            streamable ? data.qualities[i] : OPC_QUALITY_BAD | OPC_QUALITY_CONFIG_ERROR;
        const std::size_t headerOffset = sizeof(OPCGROUPHEADER) + i * headerSize;
        if (withTimestamps) {
            OPCITEMHEADER1 header;
            header.hClient = data.clientHandles[i];
            header.dwValueOffset = static_cast<DWORD>(valueOffset);
            header.wQuality = quality;
            header.ftTimeStampItem = data.timestamps[i];
            Put(bytes, headerOffset, header);
        } else {
            OPCITEMHEADER2 header;
            header.hClient = data.clientHandles[i];
            header.dwValueOffset = static_cast<DWORD>(valueOffset);
            header.wQuality = quality;
            Put(bytes, headerOffset, header);
        }
    }
    OPCGROUPHEADER group;
    // Written last because the size is known only now. The reader needs it, as GlobalAlloc may
    // give a block larger than requested.
    group.dwSize = static_cast<DWORD>(bytes.size());
    group.dwItemCount = data.Count();
    group.hClientGroup = clientGroup;
    group.dwTransactionID = transactionId;
    group.hrStatus = status;
    Put(bytes, 0, group);
    return CopyToBlock(bytes);
}

HGLOBAL WriteWriteCompleteStream(OPCHANDLE clientGroup, DWORD transactionId, HRESULT status,
                                 const std::vector<OPCHANDLE>& clientHandles,
                                 const std::vector<HRESULT>& errors) {
    // The records have a fixed size and no values follow them, so the full length is known at
    // once. `errors` needs an entry for each client handle, in the same order.
    std::string bytes(
        sizeof(OPCGROUPHEADERWRITE) + clientHandles.size() * sizeof(OPCITEMHEADERWRITE), '\0');
    OPCGROUPHEADERWRITE group;
    group.dwItemCount = static_cast<DWORD>(clientHandles.size());
    group.hClientGroup = clientGroup;
    group.dwTransactionID = transactionId;
    group.hrStatus = status;
    Put(bytes, 0, group);
    for (std::size_t i = 0; i < clientHandles.size(); ++i) {
        OPCITEMHEADERWRITE record;
        record.hClient = clientHandles[i];
        record.dwError = errors[i];
        Put(bytes, sizeof(OPCGROUPHEADERWRITE) + i * sizeof(OPCITEMHEADERWRITE), record);
    }
    return CopyToBlock(bytes);
}

}  // namespace torvik::opcserver::detail
