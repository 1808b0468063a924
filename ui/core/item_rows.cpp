/*
 * Turns item records into cell texts and row images, and keeps the row array that the list shows.
 * Sorting works on a separate array of keys: each row's text or count is copied out first, the
 * copies are sorted, and the item pointers are then written back in the new order. The array holds
 * plain pointers and deletes none of them. No method here takes the row lock, so the caller must
 * hold it.
 */
#include "ui/core/item_rows.h"

#include <algorithm>
#include <cwchar>

#include "app/data_types.h"

namespace torvik::ui {
namespace {

std::wstring DataTypeText(const app::CVItem& item) {
    // The type of the current value wins; while the value is still VT_EMPTY, the item's DataType()
    // is shown instead.
    const com::VARTYPE valueType = item.ValueType();
    return app::DataTypeName(valueType != com::VT_EMPTY ? valueType : item.DataType());
}

// One row's sort key, taken once before the sort.
struct SortEntry {
    std::wstring text;
    std::uint32_t count = 0;
    app::CVItem* item = nullptr;
};

// The system's locale-aware, case-sensitive comparison.
int Collate(const std::wstring& a, const std::wstring& b) {
    return std::wcscoll(a.c_str(), b.c_str());
}

int CompareEntries(const SortEntry& a, const SortEntry& b, int column) {
    int result = 0;
    if (column == kUpdateCountColumn) {
        // The larger count comes first.
        result = a.count > b.count ? -1 : (a.count < b.count ? 1 : 0);
    } else if (column != kItemIdColumn) {
        // Every column but the count compares as text, so a value "10" sorts before "9".
        result = Collate(a.text, b.text);
    }
    // The ItemID column arrives here with 0, so this tie-break is its whole comparison and its
    // entries need no text.
    if (result == 0)
        result = Collate(a.item->ItemID(), b.item->ItemID());
    return result;
}

}  // namespace

std::wstring ItemCellText(const app::CVItem& item, int column) {
    switch (column) {
        case kItemIdColumn:
            return item.ItemID();
        case kDataTypeColumn:
            return DataTypeText(item);
        case kValueColumn:
            return item.GetValueText();
        case kQualityColumn:
            return item.GetQualityText();
        case kTimestampColumn:
            return item.GetTimestampText();
        case kUpdateCountColumn:
            return std::to_wstring(item.GetUpdateCount());
        case kDescriptionColumn:
            return item.Description();
        default:
            return {};
    }
}

int ItemRowImage(const app::CVItem& item) {
    // Tested first, so the active flag of an item that is not added has no effect on the image.
    if (!item.Added())
        return kNotAddedItemImage;
    return item.Active() != 0 ? kActiveItemImage : kInactiveItemImage;
}

std::wstring ItemRows::CellText(std::size_t row, int column) const {
    const app::CVItem* item = At(row);
    return item != nullptr ? ItemCellText(*item, column) : std::wstring();
}

void ItemRows::Clear() {
    m_items.clear();
}

void ItemRows::Append(std::span<app::CVItem* const> items) {
    const std::size_t needed = m_items.size() + items.size();
    // Rounds the capacity up to whole blocks: 1100 rows give (1100 + 1023) / 1024 = 2 blocks, room
    // for 2048.
    if (needed > m_items.capacity())
        m_items.reserve((needed + kGrowth - 1) / kGrowth * kGrowth);
    m_items.insert(m_items.end(), items.begin(), items.end());
}

void ItemRows::Sort(ItemSort sort) {
    std::vector<SortEntry> entries(m_items.size());
    for (std::size_t row = 0; row < m_items.size(); ++row) {
        SortEntry& entry = entries[row];
        entry.item = m_items[row];
        if (sort.column == kUpdateCountColumn)
            entry.count = entry.item->GetUpdateCount();
        else if (sort.column != kItemIdColumn)
            entry.text = ItemCellText(*entry.item, sort.column);
    }
    // Any order other than 1 sorts ascending.
    const bool descending = sort.order == 1;
    std::sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
        const int result = CompareEntries(a, b, sort.column);
        // Both directions are strict, so equal entries answer false either way, as std::sort
        // requires; negating the ascending test would break that.
        return descending ? result > 0 : result < 0;
    });
    for (std::size_t row = 0; row < entries.size(); ++row)
        m_items[row] = entries[row].item;
}

}  // namespace torvik::ui
