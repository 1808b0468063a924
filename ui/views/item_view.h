// File: ui/views/item_view.h
//
// CVItemView: the items of the current group with their live value, quality, timestamp and
// update count. The list is virtual: it holds one pointer per row (ui/core/item_rows.h) and
// asks for a cell's text only when it draws it; a timer at the update interval repaints the
// visible rows, so a value change costs a repaint and nothing else. Rows sort by any column
// in both orders; the column widths, the sort and the interval are kept in the profile
// (section "Item View"). Its commands add, edit, delete, copy, paste, activate, read and
// write the selected items.
//
//   auto* list = new CVItemView(splitter, services);   // attaches itself to the document
//
// User-interface thread only.
#pragma once

#include <array>
#include <optional>
#include <vector>

// Our headers before wx's: GTK defines TRUE and FALSE as macros.
#include "app/update_hint.h"
#include "ui/core/item_rows.h"
#include "ui/views/view_services.h"

#include <wx/listctrl.h>
#include <wx/timer.h>

namespace torvik::ui {

inline constexpr std::wstring_view kItemViewSection = L"Item View";
inline constexpr std::wstring_view kSortColumnKey = L"Sort Column";
inline constexpr std::wstring_view kSortOrderKey = L"Sort Order";
inline constexpr std::wstring_view kUpdateIntervalKey = L"Update Interval";
inline constexpr unsigned kDefaultUpdateIntervalMs = 250;
// The Interval dialog's limit; the view keeps the whole value (no 16-bit cut).
inline constexpr unsigned kMaxUpdateIntervalMs = 1800000;

class CVItemView final : public wxListCtrl, public app::IDocumentView, public IItemSelection {
public:
    CVItemView(wxWindow* parent, ViewServices services);
    // Stores the column widths, the sort and the interval in the profile.
    ~CVItemView() override;

    void OnUpdate(const app::UpdateHint& hint) override;

    // Carries out one of the list's commands on the selected items; false for a command
    // the list does not handle.
    bool HandleCommand(int commandId);

    // The column titles in the current language and the widths from the profile.
    void RetitleItemColumns();

    // The selected rows' items, in row order.
    std::vector<app::CVItem*> SelectedItems() const;
    bool HasSelection() const { return GetSelectedItemCount() > 0; }
    std::size_t SelectedItemCount() const override {
        return static_cast<std::size_t>(GetSelectedItemCount());
    }
    const ItemRows& Rows() const { return m_rows; }
    ItemSort Sort() const { return m_sort; }
    unsigned UpdateInterval() const { return m_interval; }
    // Selects exactly `row` and gives it the focus.
    void SelectOnly(long row);

    // What one refresh tick does: repaint the visible rows whose texts or image changed
    // since they were last shown.
    void RefreshVisibleRows();

protected:
    wxString OnGetItemText(long item, long column) const override;
    int OnGetItemImage(long item) const override;

private:
    wxWindow* ListBody() const;
    void CreateColumns();
    void StoreSettings();

    void Clear();
    void Fill(app::CVGroup& group);
    void AppendItems(std::span<app::CVItem* const> items);
    void Resort();
    void DeselectAll();
    bool ShowsRecord(const app::UpdateHint& hint) const;

    void OnTimer(wxTimerEvent& event);
    void OnColumnClick(wxListEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnMotion(wxMouseEvent& event);
    void ShowContextMenu(const wxPoint& point);

    void Properties();
    bool Copy();
    void Paste();
    void ChangeInterval();
    void SetActiveState(bool active);

    ViewServices m_services;
    app::CVDocument& m_document;
    // The rows, and the group they were filled from (null while empty).
    ItemRows m_rows;
    app::CVGroup* m_group = nullptr;
    ItemSort m_sort;
    unsigned m_interval = kDefaultUpdateIntervalMs;
    wxTimer m_timer;
    long m_tipCell = -1;  // the cell whose tooltip shows: row * 1024 + column, or -1

    // What the visible rows show, from the top row on, as the control last asked for it
    // while drawing: the item, its row image and the texts of every column after the
    // ItemID. A tick repaints only the rows whose item state differs, so that a screen of
    // unchanged values costs no drawing at all.
    struct ShownRow {
        const app::CVItem* item = nullptr;
        std::optional<int> image;
        std::array<std::optional<std::wstring>, kItemColumnCount - 1> texts;
    };
    ShownRow* ShownEntry(long row, const app::CVItem* item) const;
    // Repaints the cells of `row` that show something else than `item` holds now.
    void RefreshChangedCells(long row, const app::CVItem* item);
    mutable std::vector<ShownRow> m_shown;
    mutable long m_shownTop = -1;
};

}  // namespace torvik::ui
