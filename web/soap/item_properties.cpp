/*
 * Builds the property list of one item from a fixed table of rows. ItemProperties picks the rows,
 * MakeProperty copies a row's texts, and FillValue adds the value when a state was read. The state
 * is read at most once per call, so value, quality and timestamp in one reply describe the same
 * moment. Names without a row still produce an entry, carrying a result ID instead of a value.
 */
#include "web/soap/item_properties.h"

#include <array>
#include <optional>

#include "app/group.h"
#include "web/soap/hub_items.h"
#include "web/soap/xmlda_conventions.h"

namespace torvik::web::soap {

namespace {

// The number selects the case in FillValue and is not copied into CVItemProperty; a new property
// needs an entry here, a table row and a case.
enum class PropertyId {
    kDataType = 1,
    kValue = 2,
    kQuality = 3,
    kTimestamp = 4,
    kAccessRights = 5,
    kScanRate = 6,
    kDescription = 101,
};

struct PropertyRow {
    PropertyId id;
    std::wstring_view name;
    std::wstring_view description;
};

// The served rows of the property table, in the order "all properties" returns them.
constexpr std::array<PropertyRow, 7> kProperties = {{
    {PropertyId::kDataType, L"dataType", L"Item Canonical Data Type"},
    {PropertyId::kValue, L"value", L"Item Value"},
    {PropertyId::kQuality, L"quality", L"Item Quality"},
    {PropertyId::kTimestamp, L"timestamp", L"Item Timestamp"},
    {PropertyId::kAccessRights, L"accessRights", L"Item Access Rights"},
    {PropertyId::kScanRate, L"scanRate", L"Server Scan Rate"},
    {PropertyId::kDescription, L"description", L"Item Description"},
}};

const PropertyRow* FindProperty(std::wstring_view name) {
    for (const PropertyRow& row : kProperties) {
        if (NamesEqualIgnoringCase(row.name, name)) {
            return &row;
        }
    }
    return nullptr;
}

// Leaves the property without a value when the item has none to give, which the caller does not
// treat as an error. Quality goes into its own field, not into `value`.
void FillValue(CVItemProperty& property, PropertyId id, const app::CVItem& item,
               const HubItemState& state, ArrayForm form) {
    switch (id) {
        case PropertyId::kDataType:
            // This is the type of the current value, not the configured one, so an item whose type
            // has no schema name gets no dataType value.
            if (std::wstring type = SchemaTypeName(state.value.Type(), form, TypeColumn::kProperty);
                !type.empty()) {
                property.value = ScalarContent(L"xsd:QName", std::move(type));
            }
            break;
        case PropertyId::kValue:
            property.value = HubValueContent(item, state, form, TypeColumn::kProperty);
            break;
        case PropertyId::kQuality:
            property.quality = state.quality;
            break;
        case PropertyId::kTimestamp:
            if (std::wstring timestamp = ResultTimestamp(state); !timestamp.empty()) {
                property.value = ScalarContent(L"xsd:dateTime", std::move(timestamp));
            }
            break;
        case PropertyId::kAccessRights:
            property.value = ScalarContent(
                L"xsd:string",
                item.AccessRights() == app::kAccessReadable ? L"readable" : L"readWritable");
            break;
        case PropertyId::kScanRate:
            // The rate belongs to the group, so an item outside a group has no scan rate to
            // report.
            if (item.Group() != nullptr) {
                property.value =
                    ScalarContent(L"xsd:unsignedInt", std::to_wstring(item.Group()->UpdateRate()));
            }
            break;
        case PropertyId::kDescription:
            property.value = ScalarContent(L"xsd:string", item.Description());
            break;
    }
}

CVItemProperty MakeProperty(const PropertyRow& row, std::wstring_view name, const app::CVItem& item,
                            std::wstring_view itemName, const std::optional<HubItemState>& state,
                            ArrayForm form) {
    CVItemProperty property;
    property.name = name;
    property.description = row.description;
    property.itemName = itemName;
    // Without a state the property still carries its name and description; even values that do not
    // depend on the state, such as the access rights, are then left out.
    if (state) {
        FillValue(property, row.id, item, *state, form);
    }
    return property;
}

}  // namespace

std::wstring_view PropertyNameWithoutPrefix(std::wstring_view requested) {
    const std::size_t colon = requested.rfind(L':');
    // The search runs from the end, so "a:b:scanRate" gives "scanRate". A text whose only colon
    // comes first, such as ":scanRate", has no prefix to remove and is returned whole.
    if (colon == std::wstring_view::npos || colon == 0) {
        return requested;
    }
    return requested.substr(colon + 1);
}

std::vector<CVItemProperty> ItemProperties(const app::CVItem& item, std::wstring_view itemName,
                                           const PropertyRequest& request, ArrayForm form) {
    std::vector<CVItemProperty> properties;
    // Returning here avoids reading the item's state when no property was asked for.
    if (!request.returnAllProperties && request.propertyNames.empty()) {
        return properties;
    }
    std::optional<HubItemState> state;
    if (request.returnPropertyValues) {
        state = item.ReadState();
    }
    if (request.returnAllProperties) {
        for (const PropertyRow& row : kProperties) {
            properties.push_back(MakeProperty(row, row.name, item, itemName, state, form));
        }
        return properties;
    }
    for (const std::wstring& requested : request.propertyNames) {
        const std::wstring_view name = PropertyNameWithoutPrefix(requested);
        if (const PropertyRow* row = FindProperty(name)) {
            // The reply repeats the requested spelling without its prefix, not the table's:
            // "ns:SCANRATE" is answered as "SCANRATE". A name requested twice yields two entries,
            // which keeps the reply in step with the request.
            properties.push_back(MakeProperty(*row, name, item, itemName, state, form));
        } else {
            CVItemProperty invalid;
            invalid.name = name;
            invalid.itemName = itemName;
            invalid.resultId = kResultInvalidPropertyId;
            properties.push_back(std::move(invalid));
        }
    }
    return properties;
}

}  // namespace torvik::web::soap
