// File: ui/core/item_rows.h
//
// The rows of the item list without its window: one pointer per row to the current group's
// CVItem records, in display order, the cell texts made when a cell is drawn, the row
// images, and the sort by any column in either order. The list control keeps only the row
// count and asks for texts; a value change costs no row update, only a repaint.
//
//   ItemRows rows;
//   { std::lock_guard lock(rows.Lock()); rows.Append(items); rows.Sort({.column = 2}); }
//   std::wstring text = rows.CellText(row, kValueColumn);    // under the lock, at paint time
//
// User-interface thread only. The lock is taken by the view around every fill, clear, sort
// and display read; the item texts take each item's value lock inside it (lock order: this
// lock first, then one item's value lock, never the reverse).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "app/item.h"

namespace torvik::ui {

enum ItemColumn : int {
    kItemIdColumn = 0,
    kDataTypeColumn = 1,
    kValueColumn = 2,
    kQualityColumn = 3,
    kTimestampColumn = 4,
    kUpdateCountColumn = 5,
    kDescriptionColumn = 6,
};
inline constexpr int kItemColumnCount = 7;

// Row images: added to the server and active, added and inactive, not added.
inline constexpr int kActiveItemImage = 0;
inline constexpr int kInactiveItemImage = 1;
inline constexpr int kNotAddedItemImage = 2;

// The sort column and order (0 ascending, 1 descending).
struct ItemSort {
    int column = kItemIdColumn;
    int order = 0;
};

// The text of `column` for `item`; empty for a column outside 0 to 6.
std::wstring ItemCellText(const app::CVItem& item, int column);
int ItemRowImage(const app::CVItem& item);

class ItemRows {
public:
    // Rows grow by this many pointers at a time.
    static constexpr std::size_t kGrowth = 1024;

    // Guards the row array while it is filled, cleared, sorted or read for display.
    std::mutex& Lock() { return m_lock; }

    std::size_t Count() const { return m_items.size(); }
    // The item of `row`; null beyond the rows (the control and the array briefly out of step).
    app::CVItem* At(std::size_t row) const { return row < m_items.size() ? m_items[row] : nullptr; }
    // The text of a cell; empty beyond the rows.
    std::wstring CellText(std::size_t row, int column) const;
    const std::vector<app::CVItem*>& Items() const { return m_items; }

    void Clear();
    void Append(std::span<app::CVItem* const> items);

    // Sorts the rows. The texts are taken once per row before sorting, so that values that
    // change meanwhile cannot upset the order; equal keys fall back to the ItemID, and the
    // descending order reverses the whole comparison, tie-break included.
    void Sort(ItemSort sort);

private:
    std::mutex m_lock;
    std::vector<app::CVItem*> m_items;
};

}  // namespace torvik::ui
