#include "web/soap/hub_items.h"

#include "app/values.h"

namespace torvik::web::soap {

std::wstring HubValueText(const app::CVItem& item, const HubItemState& state) {
    return app::ItemValueText(state.value, item.ItemID(), item.Added());
}

void FillItemResult(CVItemValue& result, const app::CVItem& item, const HubItemState& state,
                    ResultTypeSource typeSource, bool withTime) {
    com::VARTYPE type = state.value.Type();
    if (type == com::VT_EMPTY && typeSource == ResultTypeSource::kValueOrConfigured) {
        type = item.DataType();
    }
    ItemValueTypeNames(type, result.valueTypeQualifier, result.type);
    result.value = HubValueText(item, state);
    result.qualityCode = QualityCode(state.quality);
    if (withTime) {
        result.timestamp = app::TimestampText(state.timestamp, state.timestampPresent);
    }
}

}  // namespace torvik::web::soap
