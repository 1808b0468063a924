// File: web/soap/xmlda_requests.h
//
// The request parts that Read, Write and Subscribe share: the Options element and the items
// of the "ItemList" element (children named "Options" and "ItemList" ignoring case), and the
// writing of an item-result list. Used only by the service's operations.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/document.h"

#include "web/soap/xmlda_conventions.h"
#include "web/soap/xmlda_message.h"

namespace torvik::web::soap {

struct RequestItem {
    std::wstring itemName;
    std::wstring clientItemHandle;
    RequestValue value;  // Write only: the item's "Value" element
};

struct ItemListRequest {
    CVRequestOptions options;
    std::vector<RequestItem> items;
};

// Walks the operation's children for "Options" and "ItemList"; with `withValues` each item's
// "Value" element is read too. Attributes without effect in this hub are not read.
ItemListRequest ReadItemListRequest(CVRequestReader& request, bool withValues);

// One result per requested item, in request order, each carrying its client handle. A name
// that finds no item gets the unknown-name error; for the others the result gets the name
// (when the options ask for it) and then whatever `fill(requested, item, result)` adds.
// The caller holds the document's project lock.
template <class Fill>
std::vector<CVItemValue> ResultsForItems(const app::CVDocument& document,
                                         const ItemListRequest& items, CVErrorList& errors,
                                         Fill fill) {
    std::vector<CVItemValue> results;
    results.reserve(items.items.size());
    for (const RequestItem& requested : items.items) {
        CVItemValue& result = results.emplace_back();
        result.clientItemHandle = requested.clientItemHandle;
        app::CVItem* item = document.FindItem(requested.itemName);
        if (item == nullptr) {
            errors.AddItemFailure(result, requested.itemName, kErrorUnknownItemName);
            continue;
        }
        if (items.options.returnItemName) {
            result.itemName = requested.itemName;
        }
        fill(requested, *item, result);
    }
    return results;
}

// Adds "RItemList" (with `attributes`) holding one "Items" element per result.
void WriteItemList(CVReplyWriter& reply, const std::vector<CVItemValue>& results,
                   const std::vector<std::pair<std::wstring_view, std::wstring>>& attributes = {});
// The same for `count` results made as they are written: `writeItem(i)` adds the i-th
// result's "Items" element.
void WriteItemList(CVReplyWriter& reply, std::size_t count,
                   const std::function<void(std::size_t index)>& writeItem,
                   const std::vector<std::pair<std::wstring_view, std::wstring>>& attributes = {});

}  // namespace torvik::web::soap
