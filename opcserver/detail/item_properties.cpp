/*
 * Lists the standard properties of an item and produces their values. Most values come straight
 * from the item description or the caller's scan rate, while value, quality and timestamp need a
 * read from the address space. The list and the switch must stay in step: an id offered by
 * AvailableProperties has to be answered by PropertyValue in the type listed for it.
 */
#include "opcserver/detail/item_properties.h"

#include "platform/com/safearray.h"
#include "platform/opc/opc_constants.h"

namespace torvik::opcserver::detail {

using namespace com;
using namespace opc;

namespace {

// FILETIME ticks per day, and days from 1601-01-01 to 1899-12-30.
constexpr double kTicksPerDay = 864000000000.0;
constexpr double kDaysFromFileTimeToDateEpoch = 109205.0;

// The low limit is element 0 and the high limit element 1. Running out of memory is thrown, so
// PropertyValue can throw as well as return an error.
Variant EuRange(const ItemDescription& item) {
    SAFEARRAY* range = SafeArrayCreateVector(VT_R8, 0, 2);
    if (range == nullptr)
        throw std::bad_alloc();
    static_cast<double*>(range->pvData)[0] = item.euLow;
    static_cast<double*>(range->pvData)[1] = item.euHigh;
    return Variant::FromArray(range);
}

}  // namespace

// Whole days end up before the decimal point and the time of day after it. The Unix epoch,
// 116444736000000000 ticks, is 134774 days; less 109205 that gives 25569, the DATE of 1970-01-01.
DATE FileTimeToDate(const FILETIME& time) {
    return static_cast<double>(FileTimeToUInt64(time)) / kTicksPerDay -
           kDaysFromFileTimeToDateEpoch;
}

std::vector<PropertyInfo> AvailableProperties(const ItemDescription& item) {
    std::vector<PropertyInfo> list{
        {OPC_PROP_CDT, OPC_PROP_DESC_CDT, VT_I2},
        {OPC_PROP_VALUE, OPC_PROP_DESC_VALUE, item.canonicalType},
        {OPC_PROP_QUALITY, OPC_PROP_DESC_QUALITY, VT_I2},
        {OPC_PROP_TIME, OPC_PROP_DESC_TIME, VT_DATE},
        {OPC_PROP_RIGHTS, OPC_PROP_DESC_RIGHTS, VT_I4},
        {OPC_PROP_SCANRATE, OPC_PROP_DESC_SCANRATE, VT_R4},
        {OPC_PROP_EUTYPE, OPC_PROP_DESC_EUTYPE, VT_I4},
    };
    // PropertyValue applies the same test, so these three are listed exactly for the items that
    // can answer them.
    if (item.euType == OPC_ANALOG) {
        list.push_back({OPC_PROP_EUINFO, OPC_PROP_DESC_EUINFO, VT_ARRAY | VT_R8});
        list.push_back({OPC_PROP_HIEU, OPC_PROP_DESC_HIEU, VT_R8});
        list.push_back({OPC_PROP_LOEU, OPC_PROP_DESC_LOEU, VT_R8});
    }
    return list;
}

// On an error `*value` is left as it was.
HRESULT PropertyValue(IAddressSpace& space, const ItemDescription& item, DWORD scanRate, DWORD id,
                      Variant* value) {
    const bool analog = item.euType == OPC_ANALOG;
    switch (id) {
        case OPC_PROP_CDT:
            *value = Variant(static_cast<std::int16_t>(item.canonicalType));
            return S_OK;
        case OPC_PROP_RIGHTS:
            *value = Variant(static_cast<std::int32_t>(item.accessRights));
            return S_OK;
        case OPC_PROP_SCANRATE:
            *value = Variant(static_cast<float>(scanRate));
            return S_OK;
        case OPC_PROP_EUTYPE:
            *value = Variant(static_cast<std::int32_t>(item.euType));
            return S_OK;
        case OPC_PROP_EUINFO:
            if (!analog)
                return OPC_E_INVALID_PID;
            *value = EuRange(item);
            return S_OK;
        case OPC_PROP_HIEU:
        case OPC_PROP_LOEU:
            if (!analog)
                return OPC_E_INVALID_PID;
            *value = Variant(id == OPC_PROP_HIEU ? item.euHigh : item.euLow);
            return S_OK;
        case OPC_PROP_VALUE:
        case OPC_PROP_QUALITY:
        case OPC_PROP_TIME: {
            // Each of the three ids makes its own cache read, so values asked for one after
            // another may stem from different samples.
            ItemSample sample;
            const HRESULT hr = space.ReadItem(item.key, OPC_DS_CACHE, &sample);
            // Attached before the result is checked, so that the sample's value is released on
            // every way out, also when only the quality or the time is wanted.
            Variant read = Variant::Attach(&sample.value);
            if (FAILED(hr))
                return hr;
            if (id == OPC_PROP_VALUE)
                *value = std::move(read);
            else if (id == OPC_PROP_QUALITY)
                *value = Variant(static_cast<std::int16_t>(sample.quality));
            else
                *value = Variant::FromDate(FileTimeToDate(sample.timestamp));
            return S_OK;
        }
        default:
            return OPC_E_INVALID_PID;
    }
}

}  // namespace torvik::opcserver::detail
