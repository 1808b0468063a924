// The item list's rows: cell texts and images per item state, and the sort by every column
// in both orders with its ItemID tie-break.
#include "ui/core/item_rows.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/group.h"
#include "app/server.h"

namespace torvik::ui {
namespace {

class ItemRowsTest : public ::testing::Test {
protected:
    // An added item with `value`, updated `updates` times.
    app::CVItem* Add(const wchar_t* id, const com::Variant& value, int updates,
                     const wchar_t* description = L"") {
        auto item = std::make_unique<app::CVItem>(&m_group);
        item->SetItemID(id);
        item->SetActive(1);
        item->SetDescription(description);
        item->SetAdded(true);
        for (int i = 0; i < updates; ++i)
            EXPECT_EQ(item->UpdateValue(value, 0xC0), com::S_OK);
        m_items.push_back(std::move(item));
        return m_items.back().get();
    }

    std::vector<std::wstring> Sorted(ItemSort sort) {
        std::vector<app::CVItem*> raw;
        for (const auto& item : m_items)
            raw.push_back(item.get());
        ItemRows rows;
        rows.Append(raw);
        rows.Sort(sort);
        std::vector<std::wstring> ids;
        for (std::size_t row = 0; row < rows.Count(); ++row)
            ids.push_back(rows.CellText(row, kItemIdColumn));
        return ids;
    }

    app::CVServer m_server;
    app::CVGroup m_group{&m_server};
    std::vector<std::unique_ptr<app::CVItem>> m_items;
};

TEST_F(ItemRowsTest, CellTextsAndImagesFollowTheItem) {
    app::CVItem* item = Add(L"Static.Float", com::Variant(1.5f), 3, L"A register");
    const wchar_t* expected[kItemColumnCount] = {L"Static.Float", L"Float", L"1.500000",  L"Good",
                                                 nullptr,         L"3",     L"A register"};
    ItemRows rows;
    rows.Append(std::span<app::CVItem* const>(&item, 1));
    for (int column = 0; column < kItemColumnCount; ++column) {
        if (expected[column] != nullptr) {
            EXPECT_EQ(rows.CellText(0, column), expected[column]) << column;
        }
    }
    EXPECT_EQ(rows.CellText(1, kItemIdColumn), L"");  // beyond the rows: empty, no crash
    EXPECT_EQ(rows.At(1), nullptr);

    EXPECT_EQ(ItemRowImage(*item), kActiveItemImage);
    item->SetActive(0);
    EXPECT_EQ(ItemRowImage(*item), kInactiveItemImage);
    item->Reset();
    EXPECT_EQ(ItemRowImage(*item), kNotAddedItemImage);
    // Without a value the requested type names the data type.
    item->SetDataType(com::VT_R8 | com::VT_ARRAY);
    EXPECT_EQ(ItemCellText(*item, kDataTypeColumn), L"Double Array");
    EXPECT_EQ(ItemCellText(*item, kValueColumn), L"Unknown");
}

TEST_F(ItemRowsTest, SortsEveryColumnBothWaysWithTheItemIdBreakingTies) {
    Add(L"c", com::Variant(std::int32_t{7}), 1, L"beta");
    Add(L"a", com::Variant(std::int32_t{9}), 5, L"alpha");
    Add(L"b", com::Variant(std::int32_t{7}), 2, L"beta");
    Add(L"d", com::Variant(L"text"), 5, L"");
    const struct {
        int column;
        std::vector<std::wstring> ascending;
    } cases[] = {
        {kItemIdColumn, {L"a", L"b", L"c", L"d"}},
        // "Long" before "String"; equal names by ItemID.
        {kDataTypeColumn, {L"a", L"b", L"c", L"d"}},
        // Equal values 7 and 7 in ItemID order.
        {kValueColumn, {L"b", L"c", L"a", L"d"}},
        {kQualityColumn, {L"a", L"b", L"c", L"d"}},
        // The most updated first; 5 and 5 by ItemID.
        {kUpdateCountColumn, {L"a", L"d", L"b", L"c"}},
        {kDescriptionColumn, {L"d", L"a", L"b", L"c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(Sorted({.column = c.column, .order = 0}), c.ascending);
        // Descending negates the whole comparison, tie-break included.
        const std::vector<std::wstring> descending(c.ascending.rbegin(), c.ascending.rend());
        EXPECT_EQ(Sorted({.column = c.column, .order = 1}), descending);
    }
}

}  // namespace
}  // namespace torvik::ui
