/*
 * Turns the operation's children into options and a flat list of items, and writes results back as
 * one list element, with both list writers ending in the same callback-driven loop.
 */
#include "web/soap/xmlda_requests.h"

namespace torvik::web::soap {

using namespace std::string_view_literals;

// A request without the operation element yields default options and no items. Items keep document
// order, which Write relies on to match values and outcomes by index.
ItemListRequest ReadItemListRequest(CVRequestReader& request, bool withValues) {
    ItemListRequest result;
    request.ForEachChild([&](std::wstring_view name) {
        if (NamesEqualIgnoringCase(name, L"Options")) {
            // A second Options element replaces the first one's settings entirely.
            result.options = request.ReadOptions();
        } else if (NamesEqualIgnoringCase(name, L"ItemList")) {
            // Several item lists add up: lists of 2 and 3 items give 5.
            request.ForEachItem([&] {
                RequestItem item;
                item.itemName = request.ItemAttribute(L"ItemName");
                item.clientItemHandle = request.ItemAttribute(L"ClientItemHandle");
                if (withValues) {
                    item.value = request.ItemChildValue(L"Value");
                }
                result.items.push_back(std::move(item));
            });
        }
    });
    return result;
}

namespace {

// About what one item result takes in a reply, so that a long reply grows in one step.
constexpr std::size_t kReplyCharactersPerItem = 192;

}  // namespace

void WriteItemList(CVReplyWriter& reply, const std::vector<CVItemValue>& results,
                   const std::vector<std::pair<std::wstring_view, std::wstring>>& attributes) {
    WriteItemList(
        reply, results.size(), [&](std::size_t i) { reply.AddItemsElement(results[i]); },
        attributes);
}

void WriteItemList(CVReplyWriter& reply, std::size_t count,
                   const std::function<void(std::size_t index)>& writeItem,
                   const std::vector<std::pair<std::wstring_view, std::wstring>>& attributes) {
    reply.AddElement(L"RItemList"sv);
    // Attributes must be set before Enter, while the list is still the current element.
    for (const auto& [name, value] : attributes) {
        reply.SetAttribute(name, value);
    }
    reply.Enter();
    reply.Reserve(count * kReplyCharactersPerItem);
    for (std::size_t i = 0; i < count; ++i) {
        // The callback must return at the level it was called on, or Leave would step out of the
        // wrong element.
        writeItem(i);
    }
    reply.Leave();
}

}  // namespace torvik::web::soap
