/*
 * Builds the main window from bars and nested splitters and directs commands and posted messages
 * to their handlers. A menu, toolbar or shortcut event first has its item id replaced by the
 * command number; the copy is then offered to the active pane, the frame's own handlers and
 * finally the other panes. m_activePane follows the focus and decides which pane is asked first,
 * while m_routing keeps an offered event from being offered again. Posted messages go to pane
 * switching, the tray or the hub.
 */
#include "ui/frame/main_frame.h"

#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/taskbar.h>
#include <wx/toolbar.h>

#include "app/document.h"
#include "app/item_count.h"
#include "platform/system/message_loop.h"
#include "platform/system/string_table.h"
#include "platform/text/format.h"
#include "ui/core/command_ids.h"
#include "ui/eventview/event_view.h"
#include "ui/frame/about_box.h"
#include "ui/frame/frame_menus.h"
#include "ui/frame/frame_strings.h"
#include "ui/frame/tray_icon.h"

namespace torvik::ui {
namespace {

enum StatusPane : int { kMessagePane = 0, kItemCountPane = 1, kFixedPane = 2 };
// Status bar: the message pane stretches; the item count and the fixed line start at these
// widths and are fitted to their texts.
constexpr int kItemCountPaneWidth = 64;
constexpr int kFixedPaneWidth = 400;
// Room around a fitted pane's text for its border.
constexpr int kStatusPaneMargin = 28;

bool IsRoutedCommand(const wxEvent& event) {
    return event.GetEventType() == wxEVT_MENU || event.GetEventType() == wxEVT_UPDATE_UI;
}

// Whether `id` is the id of a menu item, tool or accelerator of a command.
bool IsCommandMenuItem(int id) {
    const int command = CommandOfMenuItem(id);
    return (command >= kCmdNewServer && command <= kCmdWebServer) ||
           (command >= kCmdFileNew && command <= kCmdPreviousPane);
}

// Routes `event`, which carries a menu item's id, as its command through `frame`, and copies
// back what the update handlers decided.
bool RouteAsCommand(wxWindow& frame, wxEvent& event) {
    const int command = CommandOfMenuItem(event.GetId());
    if (event.GetEventType() == wxEVT_UPDATE_UI) {
        auto& update = static_cast<wxUpdateUIEvent&>(event);
        // Handlers work on a copy with the command's id. Just the properties they set are copied
        // back, so an undecided one leaves the menu item as it was.
        wxUpdateUIEvent routed(update);
        routed.SetId(command);
        const bool handled = frame.ProcessWindowEvent(routed);
        if (routed.GetSetEnabled()) {
            update.Enable(routed.GetEnabled());
        }
        if (routed.GetSetChecked()) {
            update.Check(routed.GetChecked());
        }
        if (routed.GetSetText()) {
            update.SetText(routed.GetText());
        }
        return handled;
    }
    // The result is dropped and true returned, so the event with the menu id ends here even when
    // nothing handled the command.
    wxCommandEvent routed(static_cast<wxCommandEvent&>(event));
    routed.SetId(command);
    frame.ProcessWindowEvent(routed);
    return true;
}

}  // namespace

// Members are initialised in declaration order, so m_services has to be declared before
// m_autostart, which reads it. The bars come before the panes because the splitters are sized from
// the client area the bars leave.
CMainFrame::CMainFrame(MainFrameServices services)
    : wxFrame(nullptr, wxID_ANY, LoadText(kApplicationTitle), wxDefaultPosition,
              wxGetDisplaySize() / 2),
      m_services(std::move(services)),
      m_autostart(m_services.autostartFolder.empty() ? XdgAutostart::DefaultFolder()
                                                     : m_services.autostartFolder) {
    m_services.dialogs = WithStandardDialogs(std::move(m_services.dialogs));
    SetIcon(ProgramIcon());
    CreateBars();
    CreatePanes();
    // The handler captures `this`; the destructor replaces it with an empty one so that a later
    // message cannot reach a destroyed frame.
    m_services.loop->SetMessageHandler(
        [this](system::UINT message, system::WPARAM wParam, system::LPARAM lParam) {
            HandleMessage(message, wParam, lParam);
        });
    Bind(wxEVT_CHILD_FOCUS, &CMainFrame::OnChildFocus, this);
    Bind(wxEVT_IDLE, &CMainFrame::OnIdle, this);
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    Bind(wxEVT_ICONIZE, &CMainFrame::OnIconize, this);
    // Started by OnClose when a forced close meets a busy document; it repeats the forced close,
    // which may start the timer again.
    m_closeRetry.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Close(true); });
    BindCommands();
    m_tray = std::make_unique<TrayIcon>(*this, *m_services.loop);
    // OnClose calls this slot without testing it, so it must not stay empty. The default asks
    // afresh at each call and allows for m_tray having been reset.
    if (!m_services.trayAvailable) {
        m_services.trayAvailable = [this] {
            return m_tray != nullptr && m_tray->Shown() && wxTaskBarIcon::IsAvailable();
        };
    }
    UpdateTitle();
}

CMainFrame::~CMainFrame() {
    m_closeRetry.Stop();
    m_tray.reset();
    m_services.loop->SetMessageHandler({});
}

void CMainFrame::CreateBars() {
    SetMenuBar(CreateMainMenuBar());
    SetAcceleratorTable(MainAccelerators());
    CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT | wxTB_TOP, kMainToolbar);

    wxStatusBar* bar = CreateStatusBar(3, wxSTB_DEFAULT_STYLE);
    const int widths[] = {-1, kItemCountPaneWidth, kFixedPaneWidth};
    bar->SetStatusWidths(3, widths);
    const int styles[] = {wxSB_FLAT, wxSB_NORMAL, wxSB_NORMAL};
    bar->SetStatusStyles(3, styles);
    SetStatusBarPane(kMessagePane);
    SetStatusText(LoadText(kReadyText), kMessagePane);
    ShowToolsAndFixedStatusText();
}

void CMainFrame::ShowToolsAndFixedStatusText() {
    wxToolBar* toolbar = GetToolBar();
    // Cleared first so that a repeated call replaces the buttons instead of doubling them; prompts
    // and the fixed text are loaded anew in the current language.
    toolbar->ClearTools();
    AddMainTools(*toolbar);
    FitStatusPane(kFixedPane, LoadText(kFixedStatusText));
}

void CMainFrame::CreatePanes() {
    const wxSize client = GetClientSize();
    m_outerSplitter =
        new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, client, wxSP_3D | wxSP_LIVE_UPDATE);
    m_innerSplitter = new wxSplitterWindow(m_outerSplitter, wxID_ANY, wxDefaultPosition,
                                           wxDefaultSize, wxSP_3D | wxSP_LIVE_UPDATE);
    m_outerSplitter->SetMinimumPaneSize(kMinPaneExtent);
    m_innerSplitter->SetMinimumPaneSize(kMinPaneExtent);

    const PaneContext context{*m_services.document, *m_services.profile, *m_services.loop};
    const auto make = [&](const PaneFactory& factory, const wchar_t* caption) {
        return factory ? factory(m_innerSplitter, context)
                       : MakePlaceholderPane(m_innerSplitter, context, caption);
    };
    m_panes[static_cast<int>(Pane::kTree)] = make(m_services.panes.makeTree, L"Servers and groups");
    m_panes[static_cast<int>(Pane::kItems)] = make(m_services.panes.makeItems, L"Items");
    m_eventView = new CVEventView(m_outerSplitter, {.model = m_services.eventLog,
                                                    .profile = m_services.profile,
                                                    .loop = m_services.loop,
                                                    .runLogFolder = m_services.runLogFolder});
    m_panes[static_cast<int>(Pane::kEvents)] = m_eventView;

    // A client area of 800 by 600 puts the sashes at 400 and 450; RestorePlacement later moves
    // both to the loaded positions.
    m_innerSplitter->SplitVertically(PaneWindow(Pane::kTree), PaneWindow(Pane::kItems),
                                     client.x / 2);
    m_outerSplitter->SplitHorizontally(m_innerSplitter, m_eventView, 3 * client.y / 4);
    // Growing the window grows the upper panes; the event log keeps its height.
    m_outerSplitter->SetSashGravity(1.0);
}

wxWindow* CMainFrame::PaneWindow(Pane pane) const {
    return m_panes[static_cast<int>(pane)];
}

// Climbs from `window` towards the frame, so a control nested in a pane counts as that pane. Null,
// the frame itself and windows outside the panes, such as the toolbar, give none.
std::optional<Pane> CMainFrame::PaneOf(const wxWindow* window) const {
    for (; window != nullptr && window != this; window = window->GetParent()) {
        for (const Pane pane : {Pane::kTree, Pane::kItems, Pane::kEvents}) {
            if (window == PaneWindow(pane)) {
                return pane;
            }
        }
    }
    return std::nullopt;
}

void CMainFrame::ActivatePane(Pane pane) {
    m_activePane = pane;
    PaneWindow(pane)->SetFocus();
}

void CMainFrame::OnChildFocus(wxChildFocusEvent& event) {
    // Focus outside the panes leaves m_activePane alone, so commands still go to the pane used
    // last.
    if (const auto pane = PaneOf(event.GetWindow())) {
        m_activePane = *pane;
    }
    event.Skip();
}

void CMainFrame::HandleMessage(system::UINT message, system::WPARAM wParam, system::LPARAM lParam) {
    switch (message) {
        case kMsgNextPane: {
            const auto* view = reinterpret_cast<const wxWindow*>(lParam);
            if (const auto from = PaneOf(view); from && view == PaneWindow(*from)) {
                ActivatePane(NextPane(*from));
            }
            return;
        }
        case kMsgTrayNotify:
            OnTrayNotify(lParam);
            return;
        default:
            if (m_services.hub != nullptr) {
                m_services.hub->HandleMessage(message, wParam, lParam);
            }
    }
}

bool CMainFrame::OfferToPane(Pane pane, wxEvent& event) {
    wxWindow* window = PaneWindow(pane);
    if (window == nullptr) {
        return false;
    }
    // While this is set, a command event that comes back to the frame is not offered to panes
    // again. Both callers test the flag first, so calls do not nest and resetting it to false is
    // enough.
    m_routing = true;
    const bool handled = window->GetEventHandler()->ProcessEventLocally(event);
    m_routing = false;
    return handled;
}

// For Ctrl+C the first pass sees MenuItemId(kCmdEditCopy) and routes a copy; the second sees
// kCmdEditCopy, checks that it is enabled and offers it to the active pane before the frame's
// handlers. A command number must not itself pass IsCommandMenuItem, or it would be translated
// twice.
bool CMainFrame::TryBefore(wxEvent& event) {
    if (IsRoutedCommand(event) && IsCommandMenuItem(event.GetId())) {
        return RouteAsCommand(*this, event);
    }
    if (IsRoutedCommand(event) && !IsEnabledCommand(event)) {
        // An accelerator fires even when its command is disabled; a disabled command is not
        // carried out.
        return true;
    }
    if (!m_routing && IsRoutedCommand(event) && OfferToPane(m_activePane, event)) {
        return true;
    }
    return wxFrame::TryBefore(event);
}

// Reached when neither the active pane nor the frame's handlers took the event, so the active pane
// is left out here.
bool CMainFrame::TryAfter(wxEvent& event) {
    if (!m_routing && IsRoutedCommand(event)) {
        for (const Pane pane : {Pane::kTree, Pane::kItems, Pane::kEvents}) {
            if (pane != m_activePane && OfferToPane(pane, event)) {
                return true;
            }
        }
    }
    return wxFrame::TryAfter(event);
}

// Update events pass so that handlers can still decide the state; an id for which CommandUiOf
// returns nothing counts as enabled.
bool CMainFrame::IsEnabledCommand(const wxEvent& event) const {
    if (event.GetEventType() != wxEVT_MENU) {
        return true;
    }
    const auto ui = CommandUiOf(event.GetId(), GatherCommandState());
    return !ui || ui->enabled;
}

void CMainFrame::OnIdle(wxIdleEvent& event) {
    ShowItemCount();
    UpdateTitle();
    event.Skip();
}

void CMainFrame::ShowItemCount() {
    const int count = app::GetItemCount();
    if (count == m_shownItemCount || GetStatusBar() == nullptr) {
        return;
    }
    m_shownItemCount = count;
    FitStatusPane(kItemCountPane,
                  wxString(text::Format(system::LoadString(kItemCountText), count)));
}

void CMainFrame::FitStatusPane(int pane, const wxString& text) {
    wxStatusBar* bar = GetStatusBar();
    wxClientDC dc(bar);
    dc.SetFont(bar->GetFont());
    const int width = dc.GetTextExtent(text).x + kStatusPaneMargin;
    // GetStatusWidth returns the width as set, so the stretching pane keeps its -1. From {-1, 64,
    // 400}, a 90-pixel text in the fixed pane gives 90 + 28 = 118 and thus {-1, 64, 118}.
    int widths[3];
    for (int i = 0; i < 3; ++i) {
        widths[i] = bar->GetStatusWidth(i);
    }
    widths[pane] = width;
    bar->SetStatusWidths(3, widths);
    bar->SetStatusText(text, pane);
}

void CMainFrame::UpdateTitle() {
    const std::wstring& document = m_services.document->Title();
    wxString title = LoadText(kApplicationTitle);
    if (!document.empty()) {
        title << " - " << wxString(document);
    }
    // This runs at idle, so the title is set just when it differs. A document titled "Plant" gives
    // "Torvik - Plant".
    if (GetTitle() != title) {
        SetTitle(title);
    }
}

}  // namespace torvik::ui
