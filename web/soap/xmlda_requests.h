// File: web/soap/xmlda_requests.h
//
// The request parts that Read, Write and Subscribe share: the Options element and the items
// of the "ItemList" element (children named "Options" and "ItemList" ignoring case), and the
// writing of an item-result list. Used only by the service's operations.
#pragma once

#include <string>
#include <vector>

#include "web/soap/xmlda_conventions.h"
#include "web/soap/xmlda_message.h"

namespace torvik::web::soap {

struct RequestItem {
    std::wstring itemName;
    std::wstring clientItemHandle;
    std::wstring value;  // Write only: the text of the item's "Value" element
};

struct ItemListRequest {
    CVRequestOptions options;
    std::vector<RequestItem> items;
};

// Walks the operation's children for "Options" and "ItemList"; with `withValues` each item's
// "Value" text is read too. Attributes without effect in this hub are not read.
ItemListRequest ReadItemListRequest(CVRequestReader& request, bool withValues);

// Adds "RItemList" (with `attributes`) holding one "Items" element per result.
void WriteItemList(CVReplyWriter& reply, const std::vector<CVItemValue>& results,
                   const std::vector<std::pair<std::wstring_view, std::wstring>>& attributes = {});

}  // namespace torvik::web::soap
