// File: web/soap/hub_items.h
//
// The hub items as the XML-DA operations see them: the item result filled from a state read
// with CVItem::ReadState (value, quality and timestamp of one moment).
//
// Every function taking an item requires the project lock (the item must stay linked while it
// is read); the state read takes the item's value lock itself, so the lock order is kept.
#pragma once

#include <optional>
#include <string>

#include "app/item.h"
#include "platform/com/variant.h"
#include "web/soap/xmlda_conventions.h"

namespace torvik::web::soap {

using HubItemState = app::ItemState;

// The Value content of `state` for `item`; none when there is nothing to send (before the
// server accepted the item, no value yet, a type without a text).
std::optional<ValueContent> HubValueContent(const app::CVItem& item, const HubItemState& state,
                                            ArrayForm form, TypeColumn column);

// How the type names of a result are chosen.
enum class ResultTypeSource {
    kValueOrConfigured,  // the value's type, the configured type while there is no value
    kValueOnly,          // the value's type; "Native" while there is no value
};

// The item result's timestamp text of `state`: empty (the attribute left out) when the last
// update carried no timestamp.
std::wstring ResultTimestamp(const HubItemState& state);

// What a result needs of its item besides the state, so that a result can also be made after
// the project lock is released from facts copied under it.
struct HubItemFacts {
    com::VARTYPE configuredType = com::VT_EMPTY;
    bool accepted = false;
    std::wstring_view itemId;  // invalid array data is logged under it
};

// Fills `result`'s value, type qualifier and quality from `state`, and its timestamp when
// `withTime`; its texts' storage is reused, so one result may serve item after item.
void FillItemResult(CVItemValue& result, const HubItemFacts& item, const HubItemState& state,
                    ResultTypeSource typeSource, bool withTime, ArrayForm form);
// The same with the facts of `item`.
void FillItemResult(CVItemValue& result, const app::CVItem& item, const HubItemState& state,
                    ResultTypeSource typeSource, bool withTime, ArrayForm form);

}  // namespace torvik::web::soap
