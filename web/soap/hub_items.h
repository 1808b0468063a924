// File: web/soap/hub_items.h
//
// The hub items as the XML-DA operations see them: a read of an item's value, quality and
// timestamp, and the item result filled from it. The item offers each of the three under its
// value lock, not the three at once, so an update that lands between them can pair a new
// value with the previous quality for one reply; the next read sees both.
//
// Every function here requires the project lock (the item must stay linked while it is read);
// each read takes the item's value lock itself, so the lock order is kept.
#pragma once

#include <string>

#include "app/item.h"
#include "platform/com/variant.h"
#include "web/soap/xmlda_conventions.h"

namespace torvik::web::soap {

// What an item holds at one moment.
struct HubItemState {
    com::Variant value;
    com::WORD quality = 0;
    com::FILETIME timestamp{};
    bool timestampPresent = false;
};

// Reads `item`'s value, quality and timestamp. A value that cannot be copied (out of memory)
// reads as empty.
HubItemState ReadHubItem(const app::CVItem& item);

// The value text of `state` for `item` ("Unknown" before the server accepted the item).
std::wstring HubValueText(const app::CVItem& item, const HubItemState& state);

// How the type names of a result are chosen.
enum class ResultTypeSource {
    kValueOrConfigured,  // the value's type, the configured type while there is no value
    kValueOnly,          // the value's type; "Native" while there is no value
};

// Fills `result`'s value text, type names and quality code from `state`, and its timestamp
// when `withTime`.
void FillItemResult(CVItemValue& result, const app::CVItem& item, const HubItemState& state,
                    ResultTypeSource typeSource, bool withTime);

}  // namespace torvik::web::soap
