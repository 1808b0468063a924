/*
 * Shows the event log model as a virtual list: a timer tick has the model move its queued events
 * over, then the list is told the new row count and asks back for texts and icons as it draws. The
 * model holds the rows and the errors-only filter, while the view holds the column widths. Both
 * settings are read from the profile in the constructor and written back in the destructor, so
 * model and profile must still exist then.
 */
#include "ui/eventview/event_view.h"

#include <wx/artprov.h>
#include <wx/clipbrd.h>
#include <wx/imaglist.h>
#include <wx/menu.h>

#include "platform/system/message_loop.h"
#include "platform/system/profile.h"
#include "platform/system/string_table.h"
#include "ui/core/command_ids.h"
#include "ui/core/pane.h"

namespace torvik::ui {
namespace {

constexpr int kIconSize = 16;
constexpr unsigned kDateTitle = 10024;
constexpr unsigned kTimeTitle = 10025;
constexpr unsigned kEventTitle = 10005;

struct EventColumnInfo {
    EventColumn column;
    unsigned title;
    const wchar_t* widthKey;
};
// InsertColumns appends in this order, while the other methods use the EventColumn value as the
// list's column index, so the order here must follow the enumeration's values.
constexpr EventColumnInfo kColumns[] = {
    {EventColumn::kDate, kDateTitle, L"0"},
    {EventColumn::kTime, kTimeTitle, L"1"},
    {EventColumn::kText, kEventTitle, L"2"},
};

// A missing entry gives `defaultWidth`, but a negative one gives 120 whatever the default: a
// stored -5 with a default of 80 returns 120. A stored 0 is kept.
int StoredWidth(const system::IProfile& profile, const wchar_t* key, int defaultWidth) {
    const int width = profile.GetInt(kEventViewSection, key, defaultWidth);
    return width < 0 ? kDefaultEventColumnWidth : width;
}

// The context menu borrows its wording from the main menu, so both read the same.
wxString MainMenuText(int command) {
    return wxString(system::LoadString(system::MenuTextId(kMainMenu, command)));
}

}  // namespace

CVEventView::CVEventView(wxWindow* parent, EventViewServices services)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES | wxLC_VRULES | wxBORDER_SUNKEN),
      m_services(std::move(services)) {
    // RowImage returns an index into this list, so the order of the two Add calls matters: 0 is
    // information, 1 is error. SetImageList does not take ownership, which is why a member keeps
    // the images.
    m_images = std::make_unique<wxImageList>(kIconSize, kIconSize, true, 2);
    m_images->Add(
        wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_LIST, wxSize(kIconSize, kIconSize)));
    m_images->Add(wxArtProvider::GetBitmap(wxART_ERROR, wxART_LIST, wxSize(kIconSize, kIconSize)));
    SetImageList(m_images.get(), wxIMAGE_LIST_SMALL);
    InsertColumns();
    m_services.model->LoadErrorsOnly(*m_services.profile);

    Bind(wxEVT_CHAR, &CVEventView::OnChar, this);
    Bind(wxEVT_CONTEXT_MENU, &CVEventView::OnContextMenu, this);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { ClearEvents(); }, kCmdClearMessages);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { ToggleErrorsOnly(); }, kCmdLogErrorsOnly);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { CopySelection(); }, kCmdEditCopy);

    // Skip lets the list do its own sizing first. CallAfter puts the widening off until the size
    // event is finished, so that it measures the new client area.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        CallAfter([this] { WidenTextColumn(); });
    });

    m_displayTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { DisplayPending(); });
    m_displayTimer.Start(static_cast<int>(kEventViewPeriodMs));
}

// The timer stops first so that no tick arrives during the teardown. The window still exists at
// this point, which SaveSettings needs to read the column widths.
CVEventView::~CVEventView() {
    m_displayTimer.Stop();
    if (m_services.runLogFolder) {
        static_cast<void>(m_services.model->WriteRunLog(*m_services.runLogFolder));
    }
    SaveSettings();
}

void CVEventView::InsertColumns() {
    for (const EventColumnInfo& info : kColumns) {
        AppendColumn(wxString(system::LoadString(info.title)), wxLIST_FORMAT_LEFT,
                     StoredWidth(*m_services.profile, info.widthKey, kDefaultEventColumnWidth));
    }
}

// Changes the text alone through the mask, then sets the widths from the profile again. This class
// writes them there only on destruction, so a width dragged in the meantime gives way to the
// stored one.
void CVEventView::RetitleColumns() {
    for (const EventColumnInfo& info : kColumns) {
        const int index = static_cast<int>(info.column);
        wxListItem item;
        item.SetMask(wxLIST_MASK_TEXT);
        item.SetText(wxString(system::LoadString(info.title)));
        SetColumn(index, item);
        const int defaultWidth = info.column == EventColumn::kText ? kRetitledEventColumnWidth
                                                                   : kDefaultEventColumnWidth;
        SetColumnWidth(index, StoredWidth(*m_services.profile, info.widthKey, defaultWidth));
    }
}

// Only ever widens. With a client width of 800 and date and time at 120 each, the room is 560: a
// text column of 120 grows to 560, one of 700 stays and the list scrolls sideways.
void CVEventView::WidenTextColumn() {
    const int text = static_cast<int>(EventColumn::kText);
    const int room = GetClientSize().x - GetColumnWidth(static_cast<int>(EventColumn::kDate)) -
                     GetColumnWidth(static_cast<int>(EventColumn::kTime));
    if (GetColumnWidth(text) < room) {
        SetColumnWidth(text, room);
    }
}

void CVEventView::SaveSettings() {
    for (const EventColumnInfo& info : kColumns) {
        static_cast<void>(m_services.profile->WriteInt(
            kEventViewSection, info.widthKey, GetColumnWidth(static_cast<int>(info.column))));
    }
    static_cast<void>(m_services.model->SaveErrorsOnly(*m_services.profile));
}

// A tick without new rows returns early, sparing the list a repaint and leaving the user's scroll
// position alone.
void CVEventView::DisplayPending() {
    const DisplayChange change = m_services.model->DisplayPending();
    if (change.rowsAppended == 0) {
        return;
    }
    const long count = static_cast<long>(m_services.model->DisplayedCount());
    // The list must know the new count before it can scroll to the last row, count - 1.
    SetItemCount(count);
    EnsureVisible(count - 1);
    WidenTextColumn();
    Refresh();
}

void CVEventView::ClearEvents() {
    static_cast<void>(m_services.model->ClearEvents());
    // Without this the list would go on asking the model for rows it has just dropped.
    SetItemCount(0);
    Refresh();
}

void CVEventView::ToggleErrorsOnly() {
    m_services.model->ToggleErrorsOnly();
}

wxString CVEventView::OnGetItemText(long row, long column) const {
    return wxString(m_services.model->CellText(static_cast<std::size_t>(row),
                                               static_cast<EventColumn>(column)));
}

int CVEventView::OnGetItemImage(long row) const {
    return m_services.model->RowImage(static_cast<std::size_t>(row));
}

wxString CVEventView::SelectedLines() const {
    wxString lines;
    // Starting from -1 includes row 0; each hit is the starting point of the next search, until -1
    // says there are no more.
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        lines << OnGetItemText(row, 0) << ',' << OnGetItemText(row, 1) << ','
              << OnGetItemText(row, 2) << '\n';
    }
    return lines;
}

// With nothing selected the clipboard keeps its content.
void CVEventView::CopySelection() {
    const wxString lines = SelectedLines();
    if (lines.empty() || !wxTheClipboard->Open()) {
        return;
    }
    // The clipboard takes ownership of the data object, so it is not deleted here.
    wxTheClipboard->SetData(new wxTextDataObject(lines));
    wxTheClipboard->Close();
}

// `position` is in this list's client coordinates; it goes through screen coordinates to those of
// the main window, which pops the menu up.
void CVEventView::ShowContextMenu(const wxPoint& position) {
    wxMenu menu;
    if (DisplayedCount() != 0) {
        menu.Append(MenuItemId(kCmdClearMessages), MainMenuText(kCmdClearMessages));
    }
    menu.AppendCheckItem(MenuItemId(kCmdLogErrorsOnly), MainMenuText(kCmdLogErrorsOnly));
    // Shown by the main window, so that its update handler sets the states and the commands
    // take the normal route.
    wxWindow* owner = wxGetTopLevelParent(this);
    owner->PopupMenu(&menu, owner->ScreenToClient(ClientToScreen(position)));
}

void CVEventView::OnContextMenu(wxContextMenuEvent& event) {
    // The right button on the rows (which a child window of the list draws) comes here with
    // its screen position; the keyboard's menu key without one.
    if (event.GetPosition() == wxDefaultPosition) {
        ShowContextMenu(GetClientRect().GetPosition() + GetClientSize() / 2);
    } else {
        ShowContextMenu(ScreenToClient(event.GetPosition()));
    }
}

// Tab and Space are used up here; other keys are skipped on to the list's own handling, such as
// the arrow keys.
void CVEventView::OnChar(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
        case WXK_TAB:
            PostNextPane(*m_services.loop, this);
            return;
        case WXK_SPACE: {
            const long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
            if (row == -1) {
                ShowContextMenu(GetClientRect().GetPosition() + GetClientSize() / 2);
                return;
            }
            // Scrolling comes first, since the rectangle read next depends on where the row then
            // stands.
            EnsureVisible(row);
            wxRect label;
            GetItemRect(row, label, wxLIST_RECT_LABEL);
            ShowContextMenu(label.GetPosition() + label.GetSize() / 2);
            return;
        }
        default:
            event.Skip();
    }
}

}  // namespace torvik::ui
