#include "opcserver/detail/item_io.h"

#include <new>

#include "platform/opc/opc_constants.h"

namespace torvik::opcserver::detail {

using namespace com;
using namespace opc;

ReadResult ReadItem(IAddressSpace& space, const ItemRef& item, OPCDATASOURCE source) {
    ReadResult result;
    result.quality = OPC_QUALITY_BAD;
    if ((item.description.accessRights & OPC_READABLE) == 0) {
        result.error = OPC_E_BADRIGHTS;
        return result;
    }
    ItemSample sample;
    result.error = space.ReadItem(item.description.key, source, &sample);
    Variant value = Variant::Attach(&sample.value);  // owns what the space handed over
    if (FAILED(result.error))
        return result;
    // VT_EMPTY as the delivered type: an item without a type of its own, which the client
    // takes as it comes.
    if (item.deliveredType != VT_EMPTY && value.Type() != item.deliveredType &&
        FAILED(value.ChangeType(item.deliveredType))) {
        result.error = OPC_E_BADTYPE;
        return result;
    }
    result.value = std::move(value);
    result.quality = sample.quality;
    result.timestamp = sample.timestamp;
    return result;
}

HRESULT WriteItem(IAddressSpace& space, const ItemRef& item, const VARIANT& value) {
    if ((item.description.accessRights & OPC_WRITEABLE) == 0)
        return OPC_E_BADRIGHTS;
    // An item without a type of its own (VT_EMPTY) has nothing to convert to: the address
    // space takes the value as written and decides.
    const VARTYPE canonical = item.description.canonicalType;
    if (canonical == VT_EMPTY || value.vt == canonical)
        return space.WriteItem(item.description.key, value);
    Variant converted;
    const HRESULT hr = VariantChangeType(&converted, &value, 0, canonical);
    if (hr == DISP_E_OVERFLOW)
        return OPC_E_RANGE;
    if (FAILED(hr))
        return OPC_E_BADTYPE;
    return space.WriteItem(item.description.key, converted);
}

}  // namespace torvik::opcserver::detail
