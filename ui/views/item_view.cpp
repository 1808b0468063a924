/*
 * Shows the items of one group as a virtual list: the control holds a row count, and a cell's text
 * is read from the record behind its row when it is drawn. Document hints fill, extend or clear
 * m_rows; after new rows arrive, the row count is set and Resort puts them in order. Drawing notes
 * in m_shown what the visible rows were given, and a timer tick compares those notes with the
 * records and invalidates the cells that differ. The rows are pointers into the document, so they
 * have to be cleared before their records are deleted. Commands work on the document's current
 * group and the rows selected here.
 */
#include "ui/views/item_view.h"

#include <wx/utils.h>

#include <algorithm>
#include <unordered_set>

#include "opcclient/group_connection.h"
#include "platform/system/string_table.h"
#include "ui/core/clipboard_records.h"
#include "ui/core/command_enabling.h"
#include "ui/core/command_ids.h"
#include "ui/core/view_menus.h"
#include "ui/views/context_menu.h"
#include "ui/views/desktop_clipboard.h"
#include "ui/views/view_images.h"
#include "ui/views/view_messages.h"

namespace torvik::ui {
namespace {

// String table numbers indexed by column; the texts are loaded when the columns are made or
// retitled, so a language change needs no new table.
constexpr unsigned kColumnTitles[kItemColumnCount] = {10000, 10061, 10001, 10003,
                                                      10002, 10004, 10039};
// Used when the profile holds no width for a column, or a negative one.
constexpr int kDefaultColumnWidth = 120;
// The widths a language change falls back to.
constexpr int kRetitleWidths[kItemColumnCount] = {120, 120, 80, 100, 80, 80, 120};
// A cell whose text comes this close to its width is (nearly) cut off: it gets a tooltip.
constexpr int kTooltipMargin = 20;
constexpr std::size_t kMaxTooltipLength = 79;
// Cells are numbered row * kTooltipRowStride + column for the tooltip.
constexpr long kTooltipRowStride = 1024;

// The constructor binds exactly these commands and HandleCommand turns away the rest, so a new
// command needs an entry here as well as a case in the switch.
constexpr int kItemCommands[] = {
    kCmdNewItem,
    kCmdProperties,
    kCmdDelete,
    kCmdEditCopy,
    kCmdEditCut,
    kCmdEditPaste,
    kCmdItemUpdateInterval,
    kCmdSetActive,
    kCmdSetInactive,
    kCmdSyncCacheRead,
    kCmdSyncDeviceRead,
    kCmdAsync10CacheRead,
    kCmdAsync10DeviceRead,
    kCmdAsync10CacheRefresh,
    kCmdAsync10DeviceRefresh,
    kCmdAsync20Read,
    kCmdAsync20CacheRefresh,
    kCmdAsync20DeviceRefresh,
    kCmdSyncWrite,
    kCmdAsync10Write,
    kCmdAsync20Write,
    kCmdExportCsv,
    kCmdImportCsv,
};

bool IsItemCommand(int commandId) {
    return std::find(std::begin(kItemCommands), std::end(kItemCommands), commandId) !=
           std::end(kItemCommands);
}

// Widths are stored by column position, column 2 under the key "2", so reordering the columns
// would give stored widths to the wrong ones.
std::wstring WidthKey(int column) {
    return std::to_wstring(column);
}

}  // namespace

// The document reference is taken from m_services, not from the parameter, which has been moved
// from by then; m_services must therefore stay declared before m_document. The view joins the
// document last, when columns, sort and handlers are ready for the first hint.
CVItemView::CVItemView(wxWindow* parent, ViewServices services)
    : wxListCtrl(
          parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
          wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES | wxLC_VRULES | wxBORDER_SUNKEN | wxWANTS_CHARS),
      m_services(std::move(services)),
      m_document(*m_services.document),
      m_timer(this) {
    // The control takes ownership of the image list. ItemRowImage's results are indexes into it,
    // so the order in MakeItemImages matters.
    AssignImageList(MakeItemImages(), wxIMAGE_LIST_SMALL);
    CreateColumns();
    system::IProfile& profile = *m_services.profile;
    // A stored column outside the table is pulled to the nearest end: -3 becomes 0, and a number
    // too large becomes the last column.
    m_sort.column =
        std::clamp(profile.GetInt(kItemViewSection, kSortColumnKey, 0), 0, kItemColumnCount - 1);
    // Anything but 1 counts as 0, because OnColumnClick flips the order with 1 - order and needs
    // one of these two values.
    m_sort.order = profile.GetInt(kItemViewSection, kSortOrderKey, 0) == 1 ? 1 : 0;
    // Read as a signed number and tested before the cast: a stored -1 would otherwise turn into a
    // huge unsigned value and end up at the maximum. So 0 or -1 gives 250 ms, and 5000000 is cut
    // to 1800000.
    const int interval = profile.GetInt(kItemViewSection, kUpdateIntervalKey,
                                        static_cast<int>(kDefaultUpdateIntervalMs));
    m_interval = interval > 0 ? std::min(static_cast<unsigned>(interval), kMaxUpdateIntervalMs)
                              : kDefaultUpdateIntervalMs;
    Bind(wxEVT_TIMER, &CVItemView::OnTimer, this);
    Bind(wxEVT_LIST_COL_CLICK, &CVItemView::OnColumnClick, this);
    Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { Properties(); });
    // Mouse and key events do not travel up to the parent window, so they are bound on the window
    // that receives them.
    wxWindow* body = ListBody();
    body->Bind(wxEVT_RIGHT_DOWN, &CVItemView::OnRightDown, this);
    body->Bind(wxEVT_CHAR, &CVItemView::OnChar, this);
    body->Bind(wxEVT_MOTION, &CVItemView::OnMotion, this);
    BindViewCommands(*this, kItemCommands, [this](int command) { HandleCommand(command); });
    m_timer.Start(static_cast<int>(m_interval));
    m_document.AddView(this);
}

// Leaving the document first keeps hints away from a view that is being torn down. The settings
// are stored here in the body because the widths are read from the control, which is gone once the
// base destructor has run.
CVItemView::~CVItemView() {
    m_document.RemoveView(this);
    m_timer.Stop();
    StoreSettings();
}

// The window that shows the rows (below the header); it gets the mouse and the keys. The
// generic control keeps it in a public member of an undeclared type, so it is found among
// the children by address.
wxWindow* CVItemView::ListBody() const {
    for (wxWindow* child : GetChildren()) {
        if (static_cast<const void*>(child) == static_cast<const void*>(m_mainWin))
            return child;
    }
    // With no matching child the control itself stands in, so callers need no null check.
    return const_cast<CVItemView*>(this);
}

void CVItemView::CreateColumns() {
    for (int column = 0; column < kItemColumnCount; ++column) {
        int width =
            m_services.profile->GetInt(kItemViewSection, WidthKey(column), kDefaultColumnWidth);
        // wxListCtrl reads negative widths as requests to size the column automatically, so they
        // are not passed on.
        if (width < 0)
            width = kDefaultColumnWidth;
        InsertColumn(column, wxString(system::LoadString(kColumnTitles[column])),
                     wxLIST_FORMAT_LEFT, width);
    }
}

// Replaces titles in place, without touching rows or selection. The mask names the text alone,
// which leaves the column's alignment as it was; widths are taken from the profile, not from the
// screen.
void CVItemView::RetitleItemColumns() {
    for (int column = 0; column < kItemColumnCount; ++column) {
        wxListItem heading;
        heading.SetMask(wxLIST_MASK_TEXT);
        heading.SetText(wxString(system::LoadString(kColumnTitles[column])));
        SetColumn(column, heading);
        SetColumnWidth(column, m_services.profile->GetInt(kItemViewSection, WidthKey(column),
                                                          kRetitleWidths[column]));
    }
}

void CVItemView::StoreSettings() {
    system::IProfile& profile = *m_services.profile;
    for (int column = 0; column < kItemColumnCount; ++column)
        profile.WriteInt(kItemViewSection, WidthKey(column), GetColumnWidth(column));
    profile.WriteInt(kItemViewSection, kSortColumnKey, m_sort.column);
    profile.WriteInt(kItemViewSection, kSortOrderKey, m_sort.order);
    profile.WriteInt(kItemViewSection, kUpdateIntervalKey, static_cast<int>(m_interval));
}

// --- display

wxString CVItemView::OnGetItemText(long item, long column) const {
    // The control calls this while drawing, through a const method, yet taking the lock needs a
    // non-const object. The lock is held until the text has been copied out of the record.
    auto& rows = const_cast<ItemRows&>(m_rows);
    std::lock_guard lock(rows.Lock());
    const app::CVItem* record = rows.At(static_cast<std::size_t>(item));
    std::wstring text =
        record != nullptr ? ItemCellText(*record, static_cast<int>(column)) : std::wstring();
    // Notes what is being drawn so that the next tick can compare against it. The ItemID has no
    // slot, so the others move down by one: column 3 is kept in texts[2].
    if (ShownRow* shown = ShownEntry(item, record); shown != nullptr && column > kItemIdColumn)
        shown->texts[static_cast<std::size_t>(column - 1)] = text;
    return wxString(text);
}

int CVItemView::OnGetItemImage(long item) const {
    auto& rows = const_cast<ItemRows&>(m_rows);
    std::lock_guard lock(rows.Lock());
    const app::CVItem* record = rows.At(static_cast<std::size_t>(item));
    // With no record behind the row, -1 tells the control to draw no image.
    const int image = record != nullptr ? ItemRowImage(*record) : -1;
    if (ShownRow* shown = ShownEntry(item, record))
        shown->image = image;
    return image;
}

// The entry of a visible row, emptied when it now shows another item; null outside the
// rows the last tick looked at.
CVItemView::ShownRow* CVItemView::ShownEntry(long row, const app::CVItem* item) const {
    // With m_shownTop at 40 and 25 entries, rows 40 to 64 have one; row 65 gives 65 - 40 = 25,
    // which is past the end. Before the first tick m_shownTop is -1 and no row has an entry.
    if (m_shownTop < 0 || row < m_shownTop || row - m_shownTop >= static_cast<long>(m_shown.size()))
        return nullptr;
    ShownRow& shown = m_shown[static_cast<std::size_t>(row - m_shownTop)];
    // Emptying the entry keeps the texts of the previous item from passing as this one's. The
    // stored pointer is only compared, never followed, so it may outlive its item.
    if (shown.item != item)
        shown = ShownRow{.item = item, .image = {}, .texts = {}};
    return &shown;
}

// The row must lie within m_shown, which RefreshVisibleRows ensures. An entry for another item, or
// one not yet filled by drawing, leads to a repaint of the whole row.
void CVItemView::RefreshChangedCells(long row, const app::CVItem* item) {
    const ShownRow& shown = m_shown[static_cast<std::size_t>(row - m_shownTop)];
    if (item == nullptr || shown.item != item) {
        RefreshItem(row);
        return;
    }
    wxWindow* body = ListBody();
    const auto refreshCell = [&](int column) {
        wxRect cell;
        if (GetSubItemRect(row, column, cell)) {
            cell.Offset(-body->GetPosition());  // from the control's coordinates to the body's
            body->RefreshRect(cell, false);
        }
    };
    // An image or text not yet noted is an empty optional, which differs from every real value, so
    // such a cell is repainted as well.
    if (shown.image != ItemRowImage(*item))
        refreshCell(kItemIdColumn);
    for (int column = kItemIdColumn + 1; column < kItemColumnCount; ++column) {
        if (shown.texts[static_cast<std::size_t>(column - 1)] != ItemCellText(*item, column))
            refreshCell(column);
    }
}

// Leaves early while the list is empty or hidden, so ticks cost next to nothing then.
void CVItemView::RefreshVisibleRows() {
    const long count = GetItemCount();
    if (count == 0 || !IsShownOnScreen())
        return;
    const long top = GetTopItem();
    // GetCountPerPage counts fully visible rows; the inclusive bottom adds one for a row that is
    // partly cut off. With 100 rows, top 40 and 20 per page this gives rows 40 to 60, 21 entries;
    // with top 85 it stops at row 99, 15 entries.
    const long bottom = std::min(count - 1, top + GetCountPerPage());
    const auto visible = static_cast<std::size_t>(bottom - top + 1);
    if (top != m_shownTop || m_shown.size() != visible) {
        // Scrolled or resized: the control repaints what moved; the entries fill again as
        // it draws.
        m_shown.assign(visible, {});
        m_shownTop = top;
    }
    // The calls in the loop only mark areas for painting. The drawing, which takes this lock
    // itself in OnGetItemText, follows after it has been released.
    std::lock_guard lock(m_rows.Lock());
    for (long row = top; row <= bottom; ++row) {
        RefreshChangedCells(row, m_rows.At(static_cast<std::size_t>(row)));
    }
}

void CVItemView::OnTimer(wxTimerEvent&) {
    RefreshVisibleRows();
}

// --- hints

void CVItemView::OnUpdate(const app::UpdateHint& hint) {
    // Hints that remove records must arrive while those records still exist, because ShowsRecord
    // follows m_group to its server. A hint with a number not listed here redraws the whole list.
    wxBusyCursor wait;
    switch (hint.number) {
        case app::kHintServerSelected:
        case app::kHintProjectEmptying:
            Clear();
            break;
        case app::kHintServerRemoving:
        case app::kHintGroupRemoving:
            // The rows point into the records about to go.
            if (ShowsRecord(hint))
                Clear();
            break;
        // Without a group in the hint the list stays as it is.
        case app::kHintGroupItemsChanged:
            if (hint.group != nullptr)
                Fill(*hint.group);
            break;
        case app::kHintItemsAdded:
            AppendItems(hint.items);
            break;
        case app::kHintItemChanged:
            RefreshVisibleRows();
            break;
        // Repaints at once, not at the next idle moment, and without erasing the background first.
        case app::kHintRedrawItems:
            Refresh(false);
            Update();
            break;
        default:
            Refresh();
            break;
    }
}

bool CVItemView::ShowsRecord(const app::UpdateHint& hint) const {
    // Needed before the comparison: with an empty list, a hint that carries no group would
    // otherwise match, null being equal to null.
    if (m_group == nullptr)
        return false;
    return hint.group == m_group || (hint.server != nullptr && hint.server == m_group->Server());
}

// Drops the row pointers before touching the control, so that a draw set off by the calls below
// cannot reach a record about to be deleted.
void CVItemView::Clear() {
    m_group = nullptr;
    {
        std::lock_guard lock(m_rows.Lock());
        m_rows.Clear();
    }
    // An already empty list is left without a repaint.
    if (GetItemCount() == 0)
        return;
    DeselectAll();
    SetItemCount(0);
    Refresh();
    Update();
}

// Frozen throughout, so the empty and the unsorted stages never show. Clear resets m_group, so the
// new group is set after it.
void CVItemView::Fill(app::CVGroup& group) {
    Freeze();
    Clear();
    m_group = &group;
    std::vector<app::CVItem*> items;
    items.reserve(static_cast<std::size_t>(group.ItemCount()));
    for (app::CVItem* item = group.FirstItem(); item != nullptr; item = item->Next())
        items.push_back(item);
    {
        std::lock_guard lock(m_rows.Lock());
        m_rows.Append(items);
    }
    // The control must know the new count before Resort, which sets selection and focus by row
    // number.
    SetItemCount(static_cast<long>(m_rows.Count()));
    Resort();
    Thaw();
}

// Adds to the rows already shown and keeps the selection through Resort. A list without a group
// adopts that of the first new item, so that later removal hints can be matched with its rows.
void CVItemView::AppendItems(std::span<app::CVItem* const> items) {
    if (items.empty())
        return;
    Freeze();
    if (m_group == nullptr)
        m_group = items.front()->Group();
    {
        std::lock_guard lock(m_rows.Lock());
        m_rows.Append(items);
    }
    SetItemCount(static_cast<long>(m_rows.Count()));
    Resort();
    Thaw();
}

// --- sorting and selection

void CVItemView::OnColumnClick(wxListEvent& event) {
    const int column = event.GetColumn();
    // A click beside the last column can come without a valid column number.
    if (column < 0 || column >= kItemColumnCount)
        return;
    // A second click on the same column turns the order round, 0 to 1 or 1 to 0; a click on
    // another column keeps the current order.
    if (column == m_sort.column)
        m_sort.order = 1 - m_sort.order;
    else
        m_sort.column = column;
    wxBusyCursor wait;
    Resort();
}

std::vector<app::CVItem*> CVItemView::SelectedItems() const {
    std::vector<app::CVItem*> items;
    // Starting from -1 makes the search include row 0, since GetNextItem looks at the rows after
    // the one given.
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        if (app::CVItem* item = m_rows.At(static_cast<std::size_t>(row)))
            items.push_back(item);
    }
    return items;
}

void CVItemView::DeselectAll() {
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        SetItemState(row, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    // The focus can sit on a row that is not selected, which the loop above passes by.
    const long focused = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (focused != -1)
        SetItemState(focused, 0, wxLIST_STATE_FOCUSED);
}

void CVItemView::SelectOnly(long row) {
    DeselectAll();
    SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                 wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}

// The control keeps selection and focus by row number, so they would stay in place while the items
// move: with row 2 selected and its item sorted to row 7, another item would appear selected. The
// records are therefore remembered before the sort and looked up again after it.
void CVItemView::Resort() {
    if (m_rows.Count() == 0)
        return;
    const std::vector<app::CVItem*> selected = SelectedItems();
    const long focusedRow = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    // Without a focused row, focusedRow is -1 and the cast makes it the largest possible index;
    // the code counts on At to give null for it.
    app::CVItem* focused = m_rows.At(static_cast<std::size_t>(focusedRow));
    DeselectAll();
    {
        std::lock_guard lock(m_rows.Lock());
        m_rows.Sort(m_sort);
    }
    if (!selected.empty() || focused != nullptr) {
        // A set lets one pass over the rows restore a large selection, without a search through
        // the rows for each selected item.
        const std::unordered_set<app::CVItem*> wanted(selected.begin(), selected.end());
        const std::vector<app::CVItem*>& rows = m_rows.Items();
        for (std::size_t row = 0; row < rows.size(); ++row) {
            const long index = static_cast<long>(row);
            if (wanted.contains(rows[row]))
                SetItemState(index, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
            if (rows[row] == focused) {
                // The state mask names the focus alone, so a selection set just above is kept.
                SetItemState(index, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
                EnsureVisible(index);
            }
        }
    }
    Refresh();
}

// --- mouse and keys

void CVItemView::OnRightDown(wxMouseEvent& event) {
    int flags = 0;
    const long row = HitTest(event.GetPosition(), flags);
    if (row != wxNOT_FOUND && (flags & wxLIST_HITTEST_ONITEM) != 0) {
        if (GetItemState(row, wxLIST_STATE_SELECTED) == 0)
            SelectOnly(row);
    } else {
        DeselectAll();
    }
    SetFocus();
    // The event's position is relative to the body, the menu's to the control. With the body at
    // (0, 24), a click at (50, 10) opens the menu at (50, 34).
    ShowContextMenu(ListBody()->GetPosition() + event.GetPosition());
}

void CVItemView::ShowContextMenu(const wxPoint& point) {
    const bool selected = HasSelection();
    // With rows selected the clipboard is not queried at all, and the menu state reports no items
    // on it.
    const ItemMenuState state{
        .currentGroup = m_document.CurrentGroup() != nullptr,
        .rowsSelected = selected,
        .itemsOnClipboard = !selected && ClipboardHolds(kItemFormatName),
        .abilities = m_group != nullptr ? GroupAbilitiesOf(*m_group) : GroupAbilities{}};
    ContextMenu menu(ItemMenuEntries(state));
    // PopupMenu returns only when the menu has closed, so the local menu lives long enough.
    if (!menu.Empty())
        PopupMenu(&menu.Menu(), point);
}

void CVItemView::OnChar(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
        case WXK_TAB:
            if (m_services.nextPane)
                m_services.nextPane(this);
            break;
        case WXK_SPACE:
            if (const long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
                row != -1) {
                // Scrolling comes first, because the rectangle read next depends on the scroll
                // position. The menu then opens at the middle of the first selected row's label.
                EnsureVisible(row);
                wxRect label;
                GetItemRect(row, label, wxLIST_RECT_LABEL);
                ShowContextMenu(label.GetPosition() + label.GetSize() / 2);
            }
            break;
        default:
            // Other keys go on to the control, which moves the selection with them.
            event.Skip();
            break;
    }
}

void CVItemView::OnMotion(wxMouseEvent& event) {
    // Skipped first, so the control still sees the movement on whichever path this method leaves.
    event.Skip();
    int flags = 0;
    const long row = HitTest(event.GetPosition(), flags);
    // Cell rectangles are in the control's coordinates, the event in the body's.
    const wxPoint point = event.GetPosition() + ListBody()->GetPosition();
    long cell = -1;
    wxString text;
    if (row != wxNOT_FOUND) {
        for (int column = 0; column < kItemColumnCount && cell == -1; ++column) {
            wxRect rect;
            if (!GetSubItemRect(row, column, rect) || !rect.Contains(point))
                continue;
            {
                std::lock_guard lock(m_rows.Lock());
                text = wxString(m_rows.CellText(static_cast<std::size_t>(row), column));
            }
            // In a column 120 wide, a text of 100 or more gets a tooltip. The stride exceeds the
            // number of columns, so each cell has its own number: row 3, column 2 gives 3 * 1024 +
            // 2 = 3074.
            if (GetTextExtent(text).x >= rect.width - kTooltipMargin)
                cell = row * kTooltipRowStride + column;
        }
    }
    // Movement within the same cell ends here, so the tooltip is not set again with every mouse
    // event.
    if (cell == m_tipCell)
        return;
    m_tipCell = cell;
    wxWindow* body = ListBody();
    if (cell == -1)
        body->UnsetToolTip();
    else
        body->SetToolTip(text.Left(kMaxTooltipLength));
}

// --- commands

bool CVItemView::HandleCommand(int commandId) {
    // True means that the command belongs to the list, not that it had an effect: with no current
    // group it is still reported as handled.
    if (!IsItemCommand(commandId))
        return false;
    ViewDialogs& dialogs = m_services.dialogs;
    app::CVGroup* group = m_document.CurrentGroup();
    // Comes before the group check because the interval belongs to the view and can be changed
    // without a group.
    if (commandId == kCmdItemUpdateInterval) {
        ChangeInterval();
        return true;
    }
    if (group == nullptr)
        return true;
    const std::vector<app::CVItem*> selected = SelectedItems();
    // Made on demand, so that commands such as copy or export create no connection object.
    auto connection = [&] { return opcclient::GroupConnection(*group, m_services.client); };
    wxBusyCursor wait;
    switch (commandId) {
        case kCmdNewItem:
            if (dialogs.addItems)
                m_document.NewItems(dialogs.addItems(this, *group));
            break;
        case kCmdProperties:
            Properties();
            break;
        case kCmdDelete:
            m_document.RemoveItems(selected);
            break;
        case kCmdEditCopy:
            Copy();
            break;
        case kCmdEditCut:
            // Items are removed only once they have reached the clipboard, so a failed copy loses
            // nothing.
            if (Copy())
                m_document.RemoveItems(selected);
            break;
        case kCmdEditPaste:
            Paste();
            break;
        case kCmdSetActive:
        case kCmdSetInactive:
            SetActiveState(commandId == kCmdSetActive);
            break;
        case kCmdSyncCacheRead:
        case kCmdSyncDeviceRead:
            connection().ReadSync(selected, commandId == kCmdSyncDeviceRead);
            break;
        case kCmdAsync10CacheRead:
        case kCmdAsync10DeviceRead:
            connection().ReadAsync10(selected, commandId == kCmdAsync10DeviceRead);
            break;
        case kCmdAsync10CacheRefresh:
        case kCmdAsync10DeviceRefresh:
            // A refresh takes no items: it concerns the group, whatever is selected.
            connection().RefreshAsync10(commandId == kCmdAsync10DeviceRefresh);
            break;
        case kCmdAsync20Read:
            connection().ReadAsync20(selected);
            break;
        case kCmdAsync20CacheRefresh:
        case kCmdAsync20DeviceRefresh:
            connection().RefreshAsync20(commandId == kCmdAsync20DeviceRefresh);
            break;
        case kCmdSyncWrite:
        case kCmdAsync10Write:
        case kCmdAsync20Write:
            if (dialogs.writeValues && !selected.empty())
                dialogs.writeValues(this, *group, selected,
                                    commandId == kCmdSyncWrite      ? WriteMode::kSync
                                    : commandId == kCmdAsync10Write ? WriteMode::kAsync10
                                                                    : WriteMode::kAsync20);
            break;
        case kCmdExportCsv:
            if (dialogs.exportItems) {
                // Every row is exported, selected or not, in the order the list is sorted in. The
                // copy is needed because a vector of pointers does not convert to one of pointers
                // to const.
                const std::vector<const app::CVItem*> rows(m_rows.Items().begin(),
                                                           m_rows.Items().end());
                dialogs.exportItems(this, *group, rows);
            }
            break;
        case kCmdImportCsv:
            if (dialogs.importItems)
                dialogs.importItems(this);
            break;
        default:
            break;
    }
    return true;
}

// Also runs when a row is activated in the list, which bypasses HandleCommand, so it checks the
// group and the selection itself. The document counts as modified only when the dialog reports a
// change.
void CVItemView::Properties() {
    app::CVGroup* group = m_document.CurrentGroup();
    const std::vector<app::CVItem*> selected = SelectedItems();
    if (group == nullptr || selected.empty() || !m_services.dialogs.itemProperties)
        return;
    wxBusyCursor wait;
    if (m_services.dialogs.itemProperties(this, *group, selected))
        m_document.SetModified(true);
}

bool CVItemView::Copy() {
    std::vector<ItemRecord> records;
    for (const app::CVItem* item : SelectedItems())
        records.push_back(ItemRecordOf(*item));
    // With nothing selected this gives false before the clipboard is touched, so its earlier
    // content stays.
    return !records.empty() && PutOnClipboard(kItemFormatName, WriteItemList(records));
}

void CVItemView::Paste() {
    app::CVGroup* group = m_document.CurrentGroup();
    // Without items on the clipboard the command is not offered; whatever else is there
    // stays.
    const std::optional<std::string> block = TakeFromClipboard(kItemFormatName);
    if (group == nullptr || !block)
        return;
    const std::optional<std::vector<ItemRecord>> records = ReadItemList(*block);
    // A block that cannot be read is refused as a whole; no items are added from it.
    if (!records) {
        RefuseClipboard();
        return;
    }
    m_document.AddItems(NewItemsFrom(*records, group));
}

void CVItemView::ChangeInterval() {
    if (!m_services.dialogs.interval)
        return;
    const std::optional<unsigned> chosen = m_services.dialogs.interval(this, m_interval);
    // A cancelled dialog, the same value or 0 leaves the timer running undisturbed.
    if (!chosen || *chosen == m_interval || *chosen == 0)
        return;
    m_timer.Stop();
    m_interval = std::min(*chosen, kMaxUpdateIntervalMs);
    m_timer.Start(static_cast<int>(m_interval));
}

void CVItemView::SetActiveState(bool active) {
    app::CVGroup* group = m_document.CurrentGroup();
    if (group == nullptr)
        return;
    opcclient::GroupConnection connection(*group, m_services.client);
    if (connection.SetActiveState(SelectedItems(), active))
        m_document.SetModified(true);
    // Shows the new state now; the next tick can be as much as 30 minutes away at the longest
    // interval.
    RefreshVisibleRows();
}

}  // namespace torvik::ui
