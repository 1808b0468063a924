/*
 * Builds the value, type qualifier, quality and timestamp of an item result from a state that was
 * already read. The overload taking an item gathers its facts and passes them to the one taking
 * HubItemFacts, which does the filling. The value's content and type name come from the schema
 * value functions.
 */
#include "web/soap/hub_items.h"

#include "app/values.h"

namespace torvik::web::soap {

std::optional<ValueContent> HubValueContent(const app::CVItem& item, const HubItemState& state,
                                            ArrayForm form, TypeColumn column) {
    return ValueContentOf(state.value, item.ItemID(), item.Added(), form, column);
}

std::wstring ResultTimestamp(const HubItemState& state) {
    return state.timestampPresent ? app::TimestampText(state.timestamp, true) : std::wstring();
}

void FillItemResult(CVItemValue& result, const HubItemFacts& item, const HubItemState& state,
                    ResultTypeSource typeSource, bool withTime, ArrayForm form) {
    com::VARTYPE type = state.value.Type();
    if (type == com::VT_EMPTY && typeSource == ResultTypeSource::kValueOrConfigured) {
        type = item.configuredType;
    }
    AssignValueTypeQualifier(result.valueTypeQualifier, type, form);
    // An existing value is kept and overwritten, so its strings' storage serves the next item; it
    // is reset below when there is nothing to send.
    if (!result.value) {
        result.value.emplace();
    }
    if (!AssignValueContent(*result.value, state.value, item.itemId, item.accepted, form,
                            TypeColumn::kItemResult)) {
        result.value.reset();
    }
    result.quality = state.quality;
    if (withTime) {
        result.timestamp = ResultTimestamp(state);
    }
}

void FillItemResult(CVItemValue& result, const app::CVItem& item, const HubItemState& state,
                    ResultTypeSource typeSource, bool withTime, ArrayForm form) {
    // HubItemFacts only views the ID, so this local must live until the inner call returns.
    const std::wstring itemId = item.ItemID();
    FillItemResult(result, HubItemFacts{item.DataType(), item.Added(), itemId}, state, typeSource,
                   withTime, form);
}

}  // namespace torvik::web::soap
