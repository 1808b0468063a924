// File: web/soap/item_properties.h
//
// The item properties the hub serves to Browse and GetProperties: dataType (1), value (2),
// quality (3), timestamp (4), accessRights (5), scanRate (6) and description (101). A
// requested name may carry a namespace prefix ("ns:scanRate"); a name outside these seven
// becomes a property with the result ID "E_INVALIDPID".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/item.h"
#include "web/soap/schema_values.h"

namespace torvik::web::soap {

struct CVItemProperty {
    // The value; none when values are not requested or the item has none for the property
    // (no timestamp, no group, no value yet).
    std::optional<ValueContent> value;
    // The quality property's value, sent as an OPCQuality.
    std::optional<com::WORD> quality;
    std::wstring name;
    std::wstring description;
    std::wstring itemPath;
    std::wstring itemName;
    std::wstring resultId;
};

// What a request asks of an item's properties.
struct PropertyRequest {
    bool returnAllProperties = false;
    bool returnPropertyValues = false;
    std::vector<std::wstring> propertyNames;  // as requested, prefixes included
};

// The text after the last ":" found from the second character on; the whole text without one.
std::wstring_view PropertyNameWithoutPrefix(std::wstring_view requested);

// The properties of `item` (named `itemName` in the reply) as `request` asks: all seven in
// their order, or one per requested name in request order, or none. Requires the project lock.
std::vector<CVItemProperty> ItemProperties(const app::CVItem& item, std::wstring_view itemName,
                                           const PropertyRequest& request, ArrayForm form);

}  // namespace torvik::web::soap
